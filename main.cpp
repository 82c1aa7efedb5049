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
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// x[i], y[i] is point i. Coordinates that reading does not reach stay 0.
int32_t x[4], y[4];

// Exactly these six bytes separate tokens: not NUL, not 0x1A, no byte of
// 0x80 and above, whatever the locale says.
bool isSeparator(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\r';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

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

// Reads one coordinate: skips separators, then takes an optional sign
// directly followed by decimal digits, up to the first byte that is not a
// digit, which is left for the next read (so "5-3" is 5 and -3). Stores the
// value only if it fits in 32 bits: a token out of range is never clamped or
// wrapped. Returns false, storing nothing, when there is no such token or
// the file cannot be read.
bool readCoordinate(std::FILE* in, int32_t& v)
{
    if (in == nullptr)
        return false;
    int c = nextByte(in);
    while (isSeparator(c))
        c = nextByte(in);
    const bool negative = c == '-';
    if (c == '-' || c == '+')
        c = nextByte(in);
    if (!isDigit(c))
        return false;
    // Leading zeros may run for any length, so the digits are never kept:
    // the magnitude stops growing once it is past the range, which is all
    // the range check needs.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t magnitude = 0;
    while (isDigit(c)) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        c = nextByte(in);
    }
    // The end of the file ends a token like any other byte, and the end of
    // the file stays seen, so the next read fails without reading on. A read
    // error loses the token, as if the file had never been readable.
    if (c == EOF && std::ferror(in))
        return false;
    if (c != EOF)
        std::ungetc(c, in);
    if (magnitude > limit)
        return false;
    v = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                      : static_cast<int64_t>(magnitude));
    return true;
}

int32_t min(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t max(int32_t a, int32_t b) { return a > b ? a : b; }

// The overlap, on one axis, of the interval a..b with the interval c..d,
// where a and c are the lower ends: its length when positive, 0 when they
// meet in a point, minus the gap between them when negative. Two 32-bit ends
// can lie 2^32 - 1 apart, so the difference is taken in 64 bits and is exact.
int64_t dist(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int64_t upper = min(b, d);
    const int64_t lower = max(a, c);
    return upper - lower;
}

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
    for (int i = 0; i < 4; ++i)
        if (!readCoordinate(iF, x[i]) || !readCoordinate(iF, y[i]))
            break;

    // Along x the first point of each rectangle gives the lower end, along y
    // the second point does. Both lengths must be positive: two negative
    // ones, for rectangles apart on both axes, must not make an area.
    uint64_t res = 0;
    const int64_t dx = dist(x[0], x[1], x[2], x[3]);
    const int64_t dy = dist(y[1], y[0], y[3], y[2]);
    if (dx > 0 && dy > 0)
        res = static_cast<uint64_t>(dx) * static_cast<uint64_t>(dy);

    if (iF != nullptr)
        std::fclose(iF);
    if (oF == nullptr)
        return cannot("open", oFopenError);
    // The digits wait in the stream's buffer until the flush hands them to
    // the system, which is where a full disk shows. The area counts as
    // written only when the flush succeeded, the stream shows no error and
    // the close succeeded: some C libraries' fclose reports success for a
    // write that failed, and a close can be the first to hear of one.
    const bool written = std::fprintf(oF, "%" PRIu64, res) >= 0 && std::fflush(oF) == 0 &&
                         !std::ferror(oF);
    const int writeError = errno;
    const bool closed = std::fclose(oF) == 0;
    if (!written)
        return cannot("write", writeError);
    if (!closed)
        return cannot("write", errno);
    return 0;
}
