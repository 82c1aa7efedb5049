// tavok: the area of the intersection of two axis-parallel rectangles.
//
// Reads eight integers, x0 y0 x1 y1 x2 y2 x3 y3, from "tavok.inp" in the
// working directory and writes the area that the two rectangles share, as
// bare decimal digits, to "tavok.out". Points 0 and 1 are the first
// rectangle, points 2 and 3 the second. The first point of each is its corner
// with the smaller x and the larger y, the second its corner with the larger x
// and the smaller y; corners are never reordered, so corners given in other
// roles yield an area of 0.
//
// The program is run unattended on input that may be sloppy, so input is
// never reported: whatever cannot be read counts as 0 and an area is written
// all the same. Only a result that cannot be written is reported, with one
// line on standard error and exit status 1, because a caller would otherwise
// take an old or empty "tavok.out" for an answer.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tavok/rules.h"

// On POSIX systems, for _POSIX_VERSION: it says whether getc_unlocked is there.
#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

// Both files are opened before main runs, the input first. So "tavok.out" is
// created or emptied at start-up, even when "tavok.inp" is missing, and a
// caller that finds it empty knows the run has not finished. A file that
// cannot be opened leaves a null stream.
std::FILE* const iF = std::fopen("tavok.inp", "r");
std::FILE* const oF = std::fopen("tavok.out", "w");
// Why "tavok.out" could not be opened, taken at once: any later call may
// overwrite errno before it is reported.
const int oFopenError = oF != nullptr ? 0 : errno;

using namespace tavok;

// x[i], y[i] is point i. Coordinates that reading does not reach stay 0.
int32_t x[4], y[4];

// The next byte of the input. The program has one thread, so the stream
// needs no lock, and without one a long run of separators or zeros goes by
// several times faster: the unlocked read where the platform has one, the
// standard getc elsewhere.
#if defined(_WIN32)
int nextByte(std::FILE* in) { return _getc_nolock(in); }
#elif defined(_POSIX_VERSION) && _POSIX_VERSION >= 200112L
int nextByte(std::FILE* in) { return getc_unlocked(in); }
#else
int nextByte(std::FILE* in) { return std::getc(in); }
#endif

// "tavok.inp" as the reading rules take it, a byte at a time. Its end stays
// seen once reached, so a read after a number that ended the file fails
// without reading on.
struct FileBytes {
    static constexpr bool wide = false;
    std::FILE* in;
    int get() { return nextByte(in); }
    void unget(int c) { std::ungetc(c, in); }
    bool failed() const { return std::ferror(in) != 0; }
};

// Says on standard error, with the system's reason, that the result did not
// reach "tavok.out", and gives the exit status for it.
int cannot(const char* what, int error)
{
    std::fprintf(stderr, "tavok: cannot %s tavok.out: %s\n", what, std::strerror(error));
    return 1;
}

int main()
{
    // The first coordinate that cannot be read ends reading: it and every
    // one after it stay 0, even where valid tokens follow.
    if (iF != nullptr) {
        FileBytes in{iF};
        readPair(in, x, y);
    }
    const uint64_t res = area(x, y);

    if (iF != nullptr)
        std::fclose(iF);
    if (oF == nullptr)
        return cannot("open", oFopenError);
    // The digits wait in the stream's buffer until the flush hands them to
    // the system, which is where a full disk shows. The area counts as
    // written only when the flush succeeded, the stream shows no error and
    // the close succeeded: some C libraries' fclose reports success for a
    // write that failed, and a close can be the first to hear of one.
    char digits[decimalRoom];
    const size_t n = decimal(res, digits);
    const bool written = std::fwrite(digits, 1, n, oF) == n && std::fflush(oF) == 0 &&
                         !std::ferror(oF);
    const int writeError = errno;
    const bool closed = std::fclose(oF) == 0;
    if (!written)
        return cannot("write", writeError);
    if (!closed)
        return cannot("write", errno);
    return 0;
}
