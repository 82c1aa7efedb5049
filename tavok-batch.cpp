// tavok-batch: tavok's answer for many pairs at once, one pair per line.
//
//   tavok-batch [--strict] [FILE]...
//   tavok-batch [--strict] --range START:END FILE
//
// Reads each FILE in turn, or standard input when there is none or a FILE
// is "-", and writes one line to standard output for each line of input:
// the area's digits and LF, exactly what tavok writes to "tavok.out" when
// "tavok.inp" holds that line. Output line N answers input line N, so
// `paste` can join them.
//
// A record is the bytes before an LF; the end of a file also ends its last
// record, and a final LF starts no empty one. Memory stays the same on any
// input: a record passes through one fixed buffer, however long it is.
// Answers come out as the input arrives: before every read that may wait,
// the lines of all complete records so far are written out.
//
// With --range, only the lines of FILE that begin at a byte offset from
// START up to, not including, END are answered, where a line begins at
// offset 0 or just after an LF. However a file is cut into consecutive
// ranges, their answers, one after the other, are the file's: that is what
// lets many processes, or many machines, share one file. A range seeks to
// its start and reads its own lines, and the end of the last one.
//
// Exit status: 0; 1 if a FILE could not be read (the others are still
// answered) or standard output could not be written (which stops the run);
// 2 for a usage error; 3 if --strict reported a line and status 1 does not
// apply.

// Offsets past 2 GiB on 32-bit systems, for files as large as users have.
#define _FILE_OFFSET_BITS 64

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plain_line.h"
#include "tavok.h"

// Reading and writing go straight to the system, a block at a time: a
// read returns what has arrived rather than waiting for a whole buffer, and
// nothing is translated. Where there is no such call the C streams stand in,
// reading up to the end of a line at most, so that an answer still comes out
// before a read that may wait.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// Binary mode, or a 0x1A byte would end the input and every LF written
// would become CR LF.
using Handle = int;
const Handle noHandle = -1;
void binaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
Handle standardInput() { return 0; }
Handle openFile(const char* name) { return _open(name, _O_RDONLY | _O_BINARY); }
long readSome(Handle h, unsigned char* to, size_t size)
{
    return _read(h, to, static_cast<unsigned>(size));
}
long writeSome(const char* from, size_t size)
{
    return _write(1, from, static_cast<unsigned>(size));
}
void closeFile(Handle h) { _close(h); }
bool closeOutput() { return _close(1) == 0; }
// Windows says nothing certain of a seek on a pipe or a console, so only a
// file on disk is taken.
bool seekTo(Handle h, uint64_t offset)
{
    struct _stati64 st;
    if (_fstati64(h, &st) != 0)
        return false;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        errno = ESPIPE;
        return false;
    }
    return _lseeki64(h, static_cast<__int64>(offset), SEEK_SET) >= 0;
}
#elif defined(_POSIX_VERSION)
using Handle = int;
const Handle noHandle = -1;
void binaryStandardStreams() {}
Handle standardInput() { return 0; }
Handle openFile(const char* name) { return open(name, O_RDONLY); }
// A signal may interrupt a call before it has moved a byte; it is retried.
long readSome(Handle h, unsigned char* to, size_t size)
{
    ssize_t n;
    do
        n = read(h, to, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
long writeSome(const char* from, size_t size)
{
    ssize_t n;
    do
        n = write(1, from, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
void closeFile(Handle h) { close(h); }
bool closeOutput() { return close(1) == 0; }
bool seekTo(Handle h, uint64_t offset) { return lseek(h, static_cast<off_t>(offset), SEEK_SET) >= 0; }
#else
using Handle = std::FILE*;
const Handle noHandle = nullptr;
void binaryStandardStreams()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
Handle standardInput() { return stdin; }
Handle openFile(const char* name) { return std::fopen(name, "rb"); }
long readSome(Handle h, unsigned char* to, size_t size)
{
    size_t n = 0;
    int c = 0;
    while (n < size && c != '\n' && (c = std::getc(h)) != EOF)
        to[n++] = static_cast<unsigned char>(c);
    return std::ferror(h) ? -1 : static_cast<long>(n);
}
long writeSome(const char* from, size_t size)
{
    const size_t n = std::fwrite(from, 1, size, stdout);
    return n == 0 && std::ferror(stdout) ? -1 : static_cast<long>(n);
}
void closeFile(Handle h) { std::fclose(h); }
bool closeOutput() { return std::fclose(stdout) == 0; }
bool seekTo(Handle h, uint64_t offset)
{
    return offset <= LONG_MAX && std::fseek(h, static_cast<long>(offset), SEEK_SET) == 0;
}
#endif

const char program[] = "tavok-batch";

// The size of a read, and of the output buffer: large enough that a big
// file goes through in few system calls, small enough to stay in cache.
const size_t block = 1 << 16;

// Standard output: the answers wait in one buffer, which goes out when it is
// full and before every read that may wait. The first failure to write is
// kept; from then on nothing more is written, and the run stops.
class Output {
public:
    void area(uint64_t a)
    {
        if (sizeof buffer_ - used_ < 21)
            flush();
        used_ += decimal(a, buffer_ + used_);
        buffer_[used_++] = '\n';
    }

    // The short texts of --help and --version, which fit in the buffer.
    void text(const char* s)
    {
        const size_t n = std::strlen(s);
        std::memcpy(buffer_ + used_, s, n);
        used_ += n;
    }

    // Hands the buffer to the system; false once any write has failed.
    bool flush()
    {
        for (size_t done = 0; done < used_ && error_ == 0;) {
            const long n = writeSome(buffer_ + done, used_ - done);
            if (n <= 0)
                error_ = n < 0 ? errno : EIO;
            else
                done += static_cast<size_t>(n);
        }
        used_ = 0;
        return error_ == 0;
    }

    // Flushes and closes standard output, as the last step of a run: a
    // close can be the first to hear of a failed write. A descriptor that
    // was closed before the run is an error only if there was something to
    // write to it, and then the write has said so already.
    bool close()
    {
        if (!flush())
            return false;
        if (!closeOutput() && errno != EBADF)
            error_ = errno;
        return error_ == 0;
    }

    int error() const { return error_; }

private:
    char buffer_[block];
    size_t used_ = 0;
    int error_ = 0;
};

Output out;

// What a read fills, with room around it, so that sixteen bytes can be
// looked at before any byte of a block and 128 from it. The byte just before
// a record is never a '-', as the plain-line reader needs: it is an LF, or
// the last byte of the room before the block, which nothing writes. An array
// of its own, so that AddressSanitizer sees a read that goes past the room.
unsigned char room[16 + block + 128];

// One input file, read a block at a time into the room.
class Input {
public:
    // Each file is read to the end of its last block, or to its error, so
    // the next starts with the buffer used up, and reads a block at once.
    // `at` is the offset in the file of the first byte a read will give.
    void start(Handle h, uint64_t at = 0)
    {
        handle_ = h;
        ended_ = false;
        error_ = 0;
        read_ = at;
    }

    // The unread bytes of the buffer; none before the first read.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;

    // Reads the next block once the buffer is used up, after the answers so
    // far have gone out. False at the end of the file, on a read error, and
    // once standard output has failed, when the run must stop.
    bool refill()
    {
        if (ended_ || error_ != 0 || !out.flush())
            return false;
        unsigned char* const buffer = room + 16;
        const long n = readSome(handle_, buffer, block);
        if (n <= 0) {
            ended_ = true;
            error_ = n < 0 ? errno : 0;
            return false;
        }
        next = buffer;
        end = buffer + n;
        read_ += static_cast<uint64_t>(n);
        return true;
    }

    // The offset in the file of the next unread byte.
    uint64_t offset() const { return read_ - static_cast<uint64_t>(end - next); }

    // Whether another record begins: the end of the file does not start one.
    bool more() { return next < end || refill(); }

    // Leaves the rest of the record unread, up to its LF.
    void skipRecord()
    {
        for (;;) {
            const void* lf = std::memchr(next, '\n', static_cast<size_t>(end - next));
            if (lf != nullptr) {
                next = static_cast<const unsigned char*>(lf);
                return;
            }
            next = end;
            if (!refill())
                return;
        }
    }

    // Takes the LF that ends a record, if the end of the file did not.
    void endRecord()
    {
        if (next < end)
            ++next;
    }

    int error() const { return error_; }

private:
    Handle handle_;
    bool ended_;
    int error_;
    uint64_t read_;  // the offset just past the last byte read
};

Input input;

// One record's bytes, as the reading rules take them: the LF that ends the
// record reads as the end of the input, and is left for the next record.
struct RecordBytes {
    static constexpr bool wide = false;
    Input& in;
    int get()
    {
        if (in.next == in.end && !in.refill())
            return EOF;
        if (*in.next == '\n')
            return EOF;
        return *in.next++;
    }
    void unget(int) { --in.next; }
    bool failed() const { return in.error() != 0; }
};

// A record that lies whole in the buffer, up to its LF: the common case,
// read without a check for the buffer's end at every byte.
struct SpanBytes {
    static constexpr bool wide = true;
    const unsigned char* next;
    const unsigned char* end;
    int get() { return next < end ? *next++ : EOF; }
    uint64_t eight(int k) const { return eightBytes(next + k); }
    void skip(int n) { next += n; }
    void unget(int) { --next; }
    bool failed() const { return false; }
};

// For --strict: the bytes of a record as `in` gives them, watched for a
// number that begins directly after the digits of the one before it, as the
// -3 of "5-3" does. The rules read that as two numbers; --strict reports it.
template <class Bytes>
struct Watched {
    static constexpr bool wide = false;
    Bytes& in;
    int last = EOF;    // the byte got most recently
    int numbers = 0;   // runs of digits so far
    int touching = 0;  // the first number, from 1, with no separator before it; 0 for none

    int get()
    {
        const int c = in.get();
        if (isDigit(c) && !isDigit(last))
            ++numbers;
        if ((c == '-' || c == '+') && isDigit(last) && touching == 0)
            touching = numbers + 1;
        last = c;
        return c;
    }
    // The rules put back only a byte that is no digit, and get it again
    // next: what it shows was seen when it was first got.
    void unget(int c) { in.unget(c); }
    bool failed() const { return in.failed(); }
};

// For --strict: reads the record by the rules, and says what keeps it from
// being exactly eight numbers in range with separators between them and
// only separators around them, or "" if nothing does. The first fault in
// the line is the one said. Reads on to the end of the record.
template <class Bytes>
const char* readStrictly(Bytes& bytes, int32_t x[4], int32_t y[4], char* said, size_t size)
{
    Watched<Bytes> in{bytes};
    const Reading r = readPair(in, x, y);
    const int k = r.numbers + 1;
    if (in.touching != 0 && in.touching <= r.numbers) {
        std::snprintf(said, size, "number %d of 8 follows number %d with no separator",
                      in.touching, in.touching - 1);
        return said;
    }
    if (r.numbers == 8) {
        for (int c = in.get(); c != EOF; c = in.get())
            if (!isSeparator(c))
                return "text after the 8th number";
        return "";
    }
    switch (r.stop) {
    case Token::none:
        std::snprintf(said, size, "only %d of 8 numbers", r.numbers);
        break;
    case Token::notANumber:
        std::snprintf(said, size, "number %d of 8: byte 0x%02x where a number should begin", k,
                      static_cast<unsigned>(in.get()));
        break;
    case Token::signAlone: {
        const int c = in.get();
        if (c == EOF)
            std::snprintf(said, size, "number %d of 8: a sign with no digits after it", k);
        else
            std::snprintf(said, size, "number %d of 8: byte 0x%02x after the sign, not a digit", k,
                          static_cast<unsigned>(c));
        break;
    }
    default:
        std::snprintf(said, size, "number %d of 8 is out of range", k);
        break;
    }
    return said;
}

// The lines to answer: those that begin at an offset from `start` up to,
// not including, `end`. A report names a line by its number when the lines
// before it were all read, and by the offset where it begins otherwise.
struct Range {
    uint64_t start = 0;
    uint64_t end = UINT64_MAX;
    bool given = false;
};

// Answers every record of one input that begins before `until`. Returns
// false if the input could not be read that far; a record cut short by the
// error gets no line.
bool answer(Input& in, const char* name, bool strict, bool& reported, uint64_t until, bool byOffset)
{
    for (uint64_t line = 1; in.more() && in.offset() < until; ++line) {
        const uint64_t at = in.offset();
        int32_t x[4] = {}, y[4] = {};
        char said[96];
        const char* wrong = "";
        const size_t plain = readPlainLine(in.next, static_cast<size_t>(in.end - in.next), x, y);
        if (plain != 0) {
            in.next += plain;
        } else {
            // Any other line is read by the rules byte by byte, from its start.
            const void* lf = std::memchr(in.next, '\n', static_cast<size_t>(in.end - in.next));
            if (lf != nullptr) {
                SpanBytes bytes{in.next, static_cast<const unsigned char*>(lf)};
                if (strict)
                    wrong = readStrictly(bytes, x, y, said, sizeof said);
                else
                    readPair(bytes, x, y);
                in.next = bytes.end;
            } else {
                RecordBytes bytes{in};
                if (strict)
                    wrong = readStrictly(bytes, x, y, said, sizeof said);
                else
                    readPair(bytes, x, y);
                in.skipRecord();
            }
        }
        if (in.error() != 0 || out.error() != 0)
            return in.error() == 0;
        out.area(area(x, y));
        // The report follows its line's answer, so that the two, sent to one
        // terminal or file, stand in the order of the lines.
        if (*wrong != '\0' && out.flush()) {
            if (byOffset)
                std::fprintf(stderr, "%s: %s: line at byte %" PRIu64 ": %s\n", program, name, at,
                             wrong);
            else
                std::fprintf(stderr, "%s: %s:%" PRIu64 ": %s\n", program, name, line, wrong);
            reported = true;
        }
        in.endRecord();
    }
    return in.error() == 0;
}

// A FILE's name as messages show it, quoted as GNU tools quote names: as it
// is when every byte is plain, otherwise in single quotes, with a quote
// written '\'' and each control byte written outside the quotes as $'\n'
// or $'\ooo'. So no name can split a message or pass for part of it; a ':'
// is quoted too, since it would run into the line number of a report.
std::string quoted(const char* name)
{
    const auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c >= 0x80 ||
               std::strchr("%+,-./@_", c) != nullptr;
    };
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(name);
    size_t n = 0;
    while (bytes[n] != 0 && plain(bytes[n]))
        ++n;
    if (n > 0 && bytes[n] == 0)
        return name;
    std::string q;
    bool inside = false;  // within single quotes
    for (const unsigned char* p = bytes; *p != 0; ++p) {
        const unsigned char c = *p;
        const bool control = c < 0x20 || c == 0x7f;
        if (inside == (control || c == '\'')) {
            q += '\'';
            inside = !inside;
        }
        if (c == '\'') {
            q += "\\'";
        } else if (control) {
            static const char letters[] = "abtnvfr";
            char escape[8];
            if (c >= '\a' && c <= '\r')
                std::snprintf(escape, sizeof escape, "$'\\%c'", letters[c - '\a']);
            else
                std::snprintf(escape, sizeof escape, "$'\\%03o'", c);
            q += escape;
        } else {
            q += static_cast<char>(c);
        }
    }
    if (inside || q.empty())
        q += inside ? "'" : "''";
    return q;
}

// The answers so far go out first, so that the report follows them as the
// FILE follows the ones before it.
void cannotRead(const std::string& name, int error)
{
    out.flush();
    std::fprintf(stderr, "%s: cannot read %s: %s\n", program, name.c_str(), std::strerror(error));
}

// The last step of every run that gets going: the answers so far go out and
// standard output is closed, and only if all of that succeeded can the run
// end well.
int finish(bool unread, bool reported)
{
    if (!out.close()) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                     std::strerror(out.error()));
        return 1;
    }
    return unread ? 1 : reported ? 3 : 0;
}

const char help[] =
    "Usage: tavok-batch [OPTION]... [FILE]...\n"
    "  or:  tavok-batch [OPTION]... --range START:END FILE\n"
    "Write, for each line of each FILE, the area that the two rectangles on it share:\n"
    "its decimal digits and a line feed. With no FILE, or when FILE is -, read\n"
    "standard input.\n"
    "\n"
    "A line holds eight integers, x0 y0 x1 y1 x2 y2 x3 y3, read by tavok's rules:\n"
    "the first point of each rectangle is its corner with the smaller x and the\n"
    "larger y; the first thing that is not a number in 32-bit range ends reading,\n"
    "and it and the numbers after it count as 0; whatever follows the eighth number\n"
    "is skipped. Each answer is what tavok writes to tavok.out for that line.\n"
    "\n"
    "      --range=START:END  answer only the lines of FILE that begin at a byte\n"
    "                 offset from START up to, not including, END; either may be\n"
    "                 left out. Ranges that cut a file one after the other give,\n"
    "                 one after the other, the answers of the whole file\n"
    "      --strict   also report each line that is not exactly eight numbers in\n"
    "                 range with separators between them and only separators\n"
    "                 around them (it still gets its answer)\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "      --         end the options: every argument after it is a FILE\n"
    "An option may be given by any prefix of its name that names no other.\n"
    "\n"
    "Exit status: 0 if all is well; 1 if a FILE could not be read or standard\n"
    "output could not be written; 2 for a usage error; 3 if --strict reported\n"
    "a line.\n"
    "\n"
    "The manual page has the whole of it: man tavok-batch\n";
static_assert(sizeof help < block, "the help must fit in the output buffer");

const char copyright[] =
    "Copyright (C) 2026 the tavok authors.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Writes what --help or --version asks for; the exit status follows from
// whether it could be written.
int inform(bool helpWanted)
{
    if (helpWanted) {
        out.text(help);
    } else {
        out.text(program);
        out.text(" (tavok) ");
        out.text(tavokVersion);
        out.text("\n");
        out.text(copyright);
    }
    return finish(false, false);
}

// A usage error, said as GNU tools say it.
int usage(const std::string& said)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, said.c_str(),
                 program);
    return 2;
}

// An option's text as a usage error shows it: in single quotes, with its
// control bytes written as in a name.
std::string quotedOption(const std::string& text)
{
    const std::string q = quoted(text.c_str());
    return q.front() == '\'' ? q : "'" + q + "'";
}

// The long options, taken as GNU getopt_long takes them: the whole name or
// any prefix that names no other. Only --range takes a value, as
// "--range=VALUE" or as the argument after it.
enum class Option { strict, help, version, range, wrong };
const char* const optionNames[] = {"strict", "help", "version", "range"};
const int options = 4;

// Which option `arg`, which begins with "--", names, and the value given
// after its "=", if any; one that names none is reported.
Option longOption(const char* arg, const char*& value)
{
    const char* const name = arg + 2;
    const char* const equals = std::strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    Option found = Option::wrong;
    int matches = 0;
    std::string possible;
    for (int k = 0; k < options; ++k) {
        if (std::strncmp(optionNames[k], name, length) != 0)
            continue;
        found = static_cast<Option>(k);
        if (optionNames[k][length] == '\0') {  // the whole name, which no prefix can shadow
            matches = 1;
            break;
        }
        ++matches;
        possible += std::string(" '--") + optionNames[k] + "'";
    }
    if (matches == 0) {
        usage("unrecognized option " + quotedOption(arg));
        return Option::wrong;
    }
    if (matches > 1) {
        usage("option " + quotedOption(arg) + " is ambiguous; possibilities:" + possible);
        return Option::wrong;
    }
    value = equals != nullptr ? equals + 1 : nullptr;
    if (value != nullptr && found != Option::range) {
        usage("option " + quotedOption(std::string("--") + optionNames[static_cast<int>(found)]) +
              " doesn't allow an argument");
        return Option::wrong;
    }
    return found;
}

// An offset of a range: decimal digits, none for `none`, at most 2^63 - 1,
// the largest offset a system can seek to. False for anything else.
bool readOffset(const char* from, const char* to, uint64_t none, uint64_t& offset)
{
    if (from == to) {
        offset = none;
        return true;
    }
    offset = 0;
    for (const char* p = from; p < to; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (!isDigit(static_cast<unsigned char>(*p)) || offset > (INT64_MAX - digit) / 10)
            return false;
        offset = offset * 10 + digit;
    }
    return true;
}

// START:END, either of which may be left out: from the file's start, or to
// its end.
bool readRange(const char* text, Range& range)
{
    const char* const colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    range.given = true;
    return readOffset(text, colon, 0, range.start) &&
           readOffset(colon + 1, colon + std::strlen(colon), UINT64_MAX, range.end);
}

// Moves `in` past the line that holds the byte before a range's start: that
// line begins before the range, unless the byte is its LF, and belongs to
// the range before.
void skipEarlierLine(Input& in)
{
    if (in.more()) {
        in.skipRecord();
        in.endRecord();
    }
}

// How one FILE went.
enum class Outcome { answered, unread, misused };

// Answers one FILE, or standard input for "-", or with a range given, the
// lines of the range in FILE. A failure is reported here.
Outcome answerFile(const char* name, const Range& range, bool strict, bool& reported)
{
    const bool standard = std::strcmp(name, "-") == 0;
    const std::string shown = quoted(name);
    const Handle h = standard ? standardInput() : openFile(name);
    if (h == noHandle) {
        cannotRead(shown, errno);
        return Outcome::unread;
    }
    // A range starts reading at the byte before it, which says whether a
    // line begins at its start. An offset further than the file system lets
    // a file grow is refused as invalid: no line can begin there.
    const uint64_t first = range.start > 0 ? range.start - 1 : 0;
    if (range.given && !seekTo(h, first)) {
        const int error = errno;
        closeFile(h);
        if (error == EINVAL)
            return Outcome::answered;
        if (error == ESPIPE) {
            usage("option '--range' needs a FILE that can seek, and " + shown + " cannot");
            return Outcome::misused;
        }
        cannotRead(shown, error);
        return Outcome::unread;
    }
    input.start(h, first);
    if (range.start > 0)
        skipEarlierLine(input);
    const bool read = answer(input, shown.c_str(), strict, reported, range.end, range.start > 0);
    if (!read)
        cannotRead(shown, input.error());
    if (!standard)
        closeFile(h);
    return read ? Outcome::answered : Outcome::unread;
}

// Whether `arg`, standing before any "--", is an option rather than a FILE:
// "-" alone is standard input.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

int main(int argc, char** argv)
{
    binaryStandardStreams();

    // Options are taken in order and may stand anywhere before "--", after
    // which every argument is a FILE, as GNU tools take them.
    bool strict = false;
    Range range;
    std::vector<const char*> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = nullptr;
        if (optionsEnded || !isOption(a)) {
            files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            optionsEnded = true;
        } else if (a[1] != '-') {
            return usage("invalid option -- " + quotedOption(std::string(1, a[1])));
        } else {
            switch (longOption(a, value)) {
            case Option::strict:
                strict = true;
                break;
            case Option::help:
                return inform(true);
            case Option::version:
                return inform(false);
            case Option::range:
                if (value == nullptr && i + 1 == argc)
                    return usage("option '--range' requires an argument");
                if (value == nullptr)
                    value = argv[++i];
                if (!readRange(value, range))
                    return usage("invalid range " + quotedOption(value) +
                                 " (START:END, in bytes; either may be left out)");
                break;
            case Option::wrong:
                return 2;
            }
        }
    }
    if (range.given && files.size() != 1)
        return usage("option '--range' takes exactly one FILE");
    if (range.given && std::strcmp(files[0], "-") == 0)
        return usage("option '--range' needs a FILE that can seek, not standard input");
    if (files.empty())
        files.push_back("-");

    // A FILE that cannot be read is reported and the run goes on with the
    // next; standard output that cannot be written stops it.
    bool unread = false, reported = false;
    for (size_t k = 0; k < files.size() && out.error() == 0; ++k) {
        switch (answerFile(files[k], range, strict, reported)) {
        case Outcome::answered:
            break;
        case Outcome::unread:
            unread = true;
            break;
        case Outcome::misused:
            return 2;
        }
    }
    return finish(unread, reported);
}
