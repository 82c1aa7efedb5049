// tavok-batch: tavok's answer for many pairs at once, one pair per line.
//
//   tavok-batch [--strict] [--jobs N] [FILE]...
//   tavok-batch [--strict] [--jobs N] --range START:END FILE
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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ordered.h"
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
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sched.h>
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
bool readsAtOffsets(Handle, uint64_t&, uint64_t&) { return false; }
long readAt(Handle, unsigned char*, size_t, uint64_t) { return -1; }
void widenPipe(Handle) {}
bool readable(Handle) { return false; }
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
// A regular file can be read at any offset without moving its position, so
// that threads read their pieces of it side by side: from `origin`, where
// its position stands, and of `size` bytes for now. One that says it holds
// no bytes, as the files of /proc do, may give some all the same when read,
// and is read as it comes.
bool readsAtOffsets(Handle h, uint64_t& origin, uint64_t& size)
{
    struct stat st;
    const off_t at = fstat(h, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                         ? lseek(h, 0, SEEK_CUR)
                         : -1;
    if (at < 0)
        return false;
    origin = static_cast<uint64_t>(at);
    size = static_cast<uint64_t>(st.st_size);
    return true;
}
long readAt(Handle h, unsigned char* to, size_t size, uint64_t offset)
{
    ssize_t n;
    do
        n = pread(h, to, size, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}
// A pipe's buffer is 64 KiB unless its reader asks for more, and then the
// program that writes into it makes a twentieth of the system calls.
void widenPipe(Handle h)
{
#if defined(F_SETPIPE_SZ)
    const int saved = errno;
    fcntl(h, F_SETPIPE_SZ, 1 << 20);
    errno = saved;
#else
    (void)h;
#endif
}
// Whether a read would give bytes without waiting: then they may join the
// piece being filled.
bool readable(Handle h)
{
    pollfd f{h, POLLIN, 0};
    return poll(&f, 1, 0) == 1 && (f.revents & POLLIN) != 0;
}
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
bool readsAtOffsets(Handle, uint64_t&, uint64_t&) { return false; }
long readAt(Handle, unsigned char*, size_t, uint64_t) { return -1; }
void widenPipe(Handle) {}
bool readable(Handle) { return false; }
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
        writeAll(buffer_, used_);
        used_ = 0;
        return error_ == 0;
    }

    // Writes the answers of a piece of input, after what the buffer holds.
    bool put(const char* from, size_t size) { return flush() && writeAll(from, size); }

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
    bool writeAll(const char* from, size_t size)
    {
        for (size_t done = 0; done < size && error_ == 0;) {
            const long n = writeSome(from + done, size - done);
            if (n <= 0)
                error_ = n < 0 ? errno : EIO;
            else
                done += static_cast<size_t>(n);
        }
        return error_ == 0;
    }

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

// Reads what the threads' source of a pipe's bytes has carried from its
// earlier reads, then from the system.
long readSource(unsigned char* to, size_t size);

// One input file, read a block at a time into a buffer: the room, or with
// threads, a piece's. A read that may wait comes after the answers so far
// have gone out, where they are written as they are answered.
class Input {
public:
    Input(unsigned char* buffer, size_t size, bool flushFirst)
        : buffer_(buffer), size_(size), flushFirst_(flushFirst)
    {
    }

    // Each file is read to the end of its last block, or to its error, so
    // the next starts with the buffer used up, and reads a block at once.
    // `at` is the offset in the file of the first byte a read will give.
    // A file read `atOffsets` is read at the offsets of its bytes rather
    // than from its position, which other threads may be reading too.
    void start(Handle h, uint64_t at = 0, bool atOffsets = false)
    {
        atOffsets_ = atOffsets;
        handle_ = h;
        ended_ = false;
        error_ = 0;
        read_ = at;
    }

    // The unread bytes of the buffer; none before the first read.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;
    // Whether the reads go through the threads' source of a pipe's bytes,
    // which gives those it has carried before any more from the system.
    bool fromSource = false;

    // Reads the next block once the buffer is used up, after the answers so
    // far have gone out. False at the end of the file, on a read error, and
    // once standard output has failed, when the run must stop.
    bool refill()
    {
        if (ended_ || error_ != 0 || (flushFirst_ && !out.flush()))
            return false;
        const long n = atOffsets_   ? readAt(handle_, buffer_, size_, read_)
                       : fromSource ? readSource(buffer_, size_)
                                    : readSome(handle_, buffer_, size_);
        if (n <= 0) {
            ended_ = true;
            error_ = n < 0 ? errno : 0;
            return false;
        }
        next = buffer_;
        end = buffer_ + n;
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
    bool ended() const { return ended_; }

private:
    unsigned char* buffer_;
    size_t size_;
    bool flushFirst_;
    bool atOffsets_ = false;
    Handle handle_ = noHandle;
    bool ended_ = false;
    int error_ = 0;
    uint64_t read_ = 0;  // the offset just past the last byte read
};

Input input(room + 16, block, true);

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

// Reads the line at `p` when it is held whole before `end`, up to its LF,
// or up to `end` if `whole` says that the file ends there: with the fast
// reader if it can take the line, by the rules otherwise. Gives where the
// line ends, at its LF or at `end`, or nullptr for a line that goes on past
// `end`, of which nothing is then read. For --strict, `wrong` is what
// readStrictly says of it. Inlined into both loops that call it: a call
// for every line would add a twenty-fifth to the instructions of a line.
[[gnu::always_inline]] inline const unsigned char* readLineAt(const unsigned char* p,
                                                              const unsigned char* end, bool whole,
                                                              bool strict, int32_t x[4],
                                                              int32_t y[4], char* said,
                                                              size_t size, const char*& wrong)
{
    const size_t plain = readPlain(p, static_cast<size_t>(end - p), x, y);
    if (plain != 0)
        return p + plain;
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (lf == nullptr && !whole)
        return nullptr;
    SpanBytes bytes{p, lf != nullptr ? static_cast<const unsigned char*>(lf) : end};
    if (strict)
        wrong = readStrictly(bytes, x, y, said, size);
    else
        readPair(bytes, x, y);
    return bytes.end;
}

// Reads a line that goes on past the buffer, as it comes, to its LF.
const char* readLineOn(Input& in, bool strict, int32_t x[4], int32_t y[4], char* said, size_t size)
{
    RecordBytes bytes{in};
    const char* wrong = "";
    if (strict)
        wrong = readStrictly(bytes, x, y, said, size);
    else
        readPair(bytes, x, y);
    in.skipRecord();
    return wrong;
}

// A --strict report on a line, written after the line's answer: by its
// number, or where the lines before it were not all read, by its offset.
void report(const char* name, bool byOffset, uint64_t at, uint64_t line, const char* wrong)
{
    if (byOffset)
        std::fprintf(stderr, "%s: %s: line at byte %" PRIu64 ": %s\n", program, name, at, wrong);
    else
        std::fprintf(stderr, "%s: %s:%" PRIu64 ": %s\n", program, name, line, wrong);
}

// The lines to answer: those that begin at an offset from `start` up to,
// not including, `end`. A report names a line by its number when the lines
// before it were all read, and by the offset where it begins otherwise.
struct Range {
    uint64_t start = 0;
    uint64_t end = UINT64_MAX;
    bool given = false;
};

// Answers every record of one input that begins before `until`, the first
// of them line number `line`. Gives 0, or the error that stopped the
// reading; a record cut short by it gets no line.
int answer(Input& in, const char* name, bool strict, bool& reported, uint64_t until, bool byOffset,
           uint64_t line)
{
    for (; in.more() && in.offset() < until; ++line) {
        const uint64_t at = in.offset();
        int32_t x[4] = {}, y[4] = {};
        char said[96];
        const char* wrong = "";
        const unsigned char* const held =
            readLineAt(in.next, in.end, false, strict, x, y, said, sizeof said, wrong);
        if (held != nullptr)
            in.next = held;
        else
            wrong = readLineOn(in, strict, x, y, said, sizeof said);
        if (in.error() != 0 || out.error() != 0)
            break;
        out.area(area(x, y));
        // The report follows its line's answer, so that the two, sent to one
        // terminal or file, stand in the order of the lines.
        if (*wrong != '\0' && out.flush()) {
            report(name, byOffset, at, line, wrong);
            reported = true;
        }
        in.endRecord();
    }
    return in.error();
}

// With --jobs above 1, the input is cut into pieces of whole lines, each
// answered on its own by one of the threads; their answers are written in
// the order of the input, by one thread, as each piece is done.
//
// A regular file is cut at fixed offsets, and each thread reads its piece
// there, side by side with the others: the piece owns the lines that begin
// in it, and reads from the byte before it, which says whether a line
// begins at its first byte, and on past its end, where its last line ends.
//
// Any other input, a pipe or a terminal, is read in turn by the threads,
// each into a piece of its own, which it then answers while the next reads:
// a piece holds a read's bytes as they came, up to its last LF, so that the
// lines are answered as soon as they arrive. A line longer than a piece is
// read through as it comes by the thread whose turn it is, and its answer
// begins that piece.
size_t pieceSize = 1 << 20;  // a piece's bytes, at most

// How far apart the pieces of a regular file begin: the rest of a piece
// is for the end of its last line.
size_t pieceStep() { return pieceSize - pieceSize / 16; }

// The reports that one pass over a piece keeps; a piece with more has the
// rest of its lines answered as its answers are written.
const int piecesReports = 64;

struct Piece {
    // The bytes, with room around them as readPlainLine needs. The buffers
    // are left as the system gives them, so that the memory a piece takes
    // is the part of them it uses.
    Piece() : room(new unsigned char[16 + pieceSize + 128]), answers(new char[2 * pieceSize + 64])
    {
        std::memset(room.get(), 0, 16);
        std::memset(room.get() + 16 + pieceSize, 0, 128);
    }
    std::unique_ptr<unsigned char[]> room;
    unsigned char* data() { return room.get() + 16; }
    size_t size = 0;
    std::string name;     // its FILE's, as messages show it
    uint64_t offset = 0;  // of its first byte in its FILE
    uint64_t until = 0;   // the offset from which no line is answered
    bool first = false;   // its FILE's first lines
    bool strict = false, byOffset = false;

    // For a piece of a regular file, read by the thread that answers it.
    bool atOffsets = false;
    bool loaded = false;   // its bytes have been read
    Handle handle = noHandle;
    uint64_t origin = 0;   // where the FILE's first line begins
    bool atEnd = false;    // its bytes reach the end of the FILE
    int error = 0;         // the error that stopped its reading

    // A line longer than a piece, read before the bytes: its answer, and
    // what --strict says of it, come first.
    struct Long {
        bool read = false;
        uint64_t area = 0;
        uint64_t at = 0;
        char said[96];
        const char* wrong = "";
    } longLine;

    // What a pass over its lines, from the one at `resume`, gives: an
    // answer for each line, at most 2 bytes for each byte and 21 for each
    // of the long line and the last, and the reports.
    size_t resume = 0;
    std::unique_ptr<char[]> answers;
    size_t used = 0;
    uint64_t lines = 0;
    struct Report {
        size_t answered;  // the end of the line's answer in `answers`
        uint64_t line;    // the line's number in this pass, from 1
        uint64_t at;      // the offset where it begins in its FILE
        char said[96];
    } reports[piecesReports];
    int reported = 0;

    void answerLine(uint64_t a, uint64_t at, const char* wrong)
    {
        used += decimal(a, answers.get() + used);
        answers[used++] = '\n';
        ++lines;
        if (*wrong != '\0') {
            Report& r = reports[reported++];
            if (wrong != r.said)
                std::snprintf(r.said, sizeof r.said, "%s", wrong);
            r.answered = used;
            r.line = lines;
            r.at = at;
        }
    }
};

// Reads into the piece, at `at` in its buffer, the bytes of its FILE from
// `offset` up to the buffer's end, or up to `stop` bytes of them; gives how
// many, having noted the end of the FILE or an error.
size_t readPiece(Piece& p, size_t at, uint64_t offset, size_t stop = SIZE_MAX)
{
    size_t got = 0;
    while (at + got < pieceSize && got < stop) {
        const long n = readAt(p.handle, p.data() + at + got,
                              std::min(pieceSize - at - got, stop - got), offset + got);
        if (n <= 0) {
            p.error = n < 0 ? errno : 0;
            p.atEnd = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// Reads a piece of a regular file at its offset, from its first line up to
// as far as its buffer holds. Where that line begins is found first, from
// the byte before the piece, a block at a time, so that a piece that lies
// inside one long line uses no more than a block of its buffer.
void loadPiece(Piece& p)
{
    p.loaded = true;
    p.resume = 0;
    p.size = 0;
    if (p.offset > p.origin) {
        uint64_t at = p.offset - 1;
        for (;;) {
            if (at >= p.until)
                return;  // no line begins in the piece
            const size_t got = readPiece(p, 0, at, block);
            const void* lf = std::memchr(p.data(), '\n', got);
            if (lf != nullptr) {
                const size_t lineAt = static_cast<size_t>(
                                          static_cast<const unsigned char*>(lf) - p.data()) + 1;
                p.size = got - lineAt;
                std::memmove(p.data(), p.data() + lineAt, p.size);
                p.offset = at + lineAt;
                break;
            }
            if (p.error != 0 || p.atEnd)
                return;
            at += got;
        }
    }
    if (p.error == 0 && !p.atEnd)
        p.size += readPiece(p, p.size, p.offset + p.size);
    if (p.error != 0)
        p.size = 0;
}

// Answers the lines of a piece from `resume`, until there is no room for
// another report.
void answerPiece(Piece& p)
{
    p.used = 0;
    p.lines = 0;
    p.reported = 0;
    if (!p.loaded)
        loadPiece(p);
    if (p.longLine.read) {
        p.longLine.read = false;
        p.answerLine(p.longLine.area, p.longLine.at, p.longLine.wrong);
    }
    const unsigned char* const begin = p.data();
    const unsigned char* const end = begin + p.size;
    // The byte after a file's last line, which the rules may look at as
    // they look at the LF after any other, must be no digit either.
    p.data()[p.size] = '\n';
    const unsigned char* next = begin + p.resume;
    while (next < end && p.offset + static_cast<uint64_t>(next - begin) < p.until &&
           p.reported < piecesReports) {
        int32_t x[4] = {}, y[4] = {};
        char* const said = p.reports[p.reported].said;
        const char* wrong = "";
        const uint64_t at = p.offset + static_cast<uint64_t>(next - begin);
        const unsigned char* const lf = readLineAt(next, end, !p.atOffsets || p.atEnd, p.strict, x,
                                                   y, said, sizeof p.reports[0].said, wrong);
        if (lf == nullptr) {
            // The piece's last line, which goes on past its bytes: read on
            // through it, with the piece's buffer, now used up, as the
            // block.
            Input in(p.data(), pieceSize, false);
            in.start(p.handle, p.offset + p.size, true);
            in.next = next;
            in.end = end;
            wrong = readLineOn(in, p.strict, x, y, said, sizeof p.reports[0].said);
            p.error = in.error();
            if (p.error == 0)
                p.answerLine(area(x, y), at, wrong);
            next = end;
            break;
        }
        p.answerLine(area(x, y), at, wrong);
        next = lf < end ? lf + 1 : end;
    }
    p.resume = static_cast<size_t>(next - begin);
}

// What the writing thread keeps between pieces: the lines of the FILE so
// far, and whether a line was reported.
struct Written {
    uint64_t lines = 0;
    bool reported = false;
    bool failed = false;  // a piece of the FILE could not be read
} written;

// What the threads read: one FILE, and how far they have read it.
struct Source {
    Handle handle = noHandle;
    std::string name;
    uint64_t until = 0;
    bool strict = false, byOffset = false;
    bool first = false;  // nothing of the FILE is in a piece yet

    // A regular file, read side by side: the offset of the next piece, and
    // the FILE's size as last seen. The error of the first piece that
    // could not be read ends it.
    bool atOffsets = false;
    uint64_t origin = 0, size = 0;
    std::atomic<int> failure{0};

    // Any other input, read in turn: what the last piece left after its
    // last LF starts the next, read as if it came from the system.
    std::vector<unsigned char> carried;
    size_t delivered = 0;  // the bytes of it already in a piece
    uint64_t offset = 0;   // of the first byte carried, or of the next piece
    bool ended = false;
    int error = 0;
} source;

// Writes a piece's answers, each report after its line's answer; false
// once standard output has failed. The lines of a regular file after a
// piece that could not be read are not written.
bool writePiece(Piece& p)
{
    if (p.first) {
        written.lines = 0;
        written.failed = false;
    }
    if (written.failed)
        return true;
    for (;;) {
        size_t done = 0;
        for (int k = 0; k < p.reported; ++k) {
            const Piece::Report& r = p.reports[k];
            if (!out.put(p.answers.get() + done, r.answered - done))
                return false;
            done = r.answered;
            report(p.name.c_str(), p.byOffset, r.at, written.lines + r.line, r.said);
            written.reported = true;
        }
        if (!out.put(p.answers.get() + done, p.used - done))
            return false;
        written.lines += p.lines;
        if (p.error != 0) {
            written.failed = true;
            source.failure = p.error;
            return true;
        }
        if (p.reported < piecesReports)
            return true;
        answerPiece(p);
    }
}

// The bytes just past the last LF among those of `p` from `from`, or 0.
size_t wholeLines(Piece& p, size_t from)
{
    for (size_t k = p.size; k > from; --k)
        if (p.data()[k - 1] == '\n')
            return k;
    return 0;
}

// Reads on through the line that fills the piece, as it comes, with the
// piece as its buffer; the bytes after it are left in the piece. False if
// it could not be read to its end.
bool readLongLine(Piece& p)
{
    Input in(p.data(), pieceSize, false);
    in.start(source.handle, p.offset + p.size);
    in.next = p.data();
    in.end = p.data() + p.size;
    in.fromSource = true;
    int32_t x[4] = {}, y[4] = {};
    p.longLine.wrong = readLineOn(in, source.strict, x, y, p.longLine.said, sizeof p.longLine.said);
    // The piece then ends the FILE's filling, and nothing of it is kept.
    if (in.error() != 0) {
        source.error = in.error();
        return false;
    }
    in.endRecord();
    p.longLine.read = true;
    p.longLine.area = area(x, y);
    p.longLine.at = p.offset;
    source.ended = in.ended();
    p.size = static_cast<size_t>(in.end - in.next);
    std::memmove(p.data(), in.next, p.size);
    p.offset = in.offset();
    return true;
}

long readSource(unsigned char* to, size_t size)
{
    const size_t left = source.carried.size() - source.delivered;
    if (left == 0)
        return readSome(source.handle, to, size);
    const size_t n = std::min(left, size);
    std::memcpy(to, source.carried.data() + source.delivered, n);
    source.delivered += n;
    return static_cast<long>(n);
}

// Whether a read of the source would give bytes at once.
bool moreWaiting()
{
    return source.delivered < source.carried.size() || readable(source.handle);
}

// Fills a piece with the source's next whole lines, reading as it must;
// false once the source has no more.
bool fillPiece(Piece& p)
{
    p.name = source.name;
    p.strict = source.strict;
    p.byOffset = source.byOffset;
    p.longLine.read = false;
    p.atOffsets = source.atOffsets;
    p.error = 0;
    if (source.atOffsets) {
        // A regular file: the piece is read where it is answered. The FILE
        // may have grown since it was opened, so its end is looked at once
        // more when it is reached.
        uint64_t origin = 0;
        if (source.failure != 0 || source.offset >= source.until ||
            (source.offset >= source.size &&
             !(readsAtOffsets(source.handle, origin, source.size) && source.offset < source.size)))
            return false;
        p.loaded = false;
        p.atEnd = false;
        p.handle = source.handle;
        p.origin = source.origin;
        p.offset = source.offset;
        p.until = std::min<uint64_t>(source.until, source.offset + pieceStep());
        p.first = source.first;
        source.first = false;
        source.offset += pieceStep();
        return true;
    }
    if (source.ended && source.delivered == source.carried.size())
        return false;
    p.loaded = true;
    p.size = 0;
    p.offset = source.offset;
    p.until = source.until;
    p.first = source.first;
    source.first = false;
    p.resume = 0;
    size_t searched = 0;  // the bytes before this hold no LF
    size_t whole = 0;
    for (;;) {
        const long n =
            (!source.ended || source.delivered < source.carried.size()) && p.offset < source.until
                ? readSource(p.data() + p.size, pieceSize - p.size)
                : 0;
        if (n <= 0) {
            // At the end of the file its last line is whole; a line cut
            // short by an error gets no answer.
            source.ended = true;
            source.error = n < 0 ? errno : 0;
            if (n == 0)
                whole = p.size;
            break;
        }
        p.size += static_cast<size_t>(n);
        const size_t lines = wholeLines(p, searched);
        searched = p.size;
        if (lines > 0)
            whole = lines;
        // Whole lines are handed on at once, unless more bytes have come
        // already, which then join them in the piece.
        if (whole > 0 && (p.size == pieceSize || !moreWaiting()))
            break;
        if (p.size == pieceSize) {
            if (!readLongLine(p))
                break;
            whole = wholeLines(p, 0);
            break;
        }
    }
    // What follows the last whole line, and what was carried and is not
    // yet in a piece, starts the next; after an error, nothing does.
    std::vector<unsigned char> rest;
    if (source.error == 0) {
        rest.assign(p.data() + whole, p.data() + p.size);
        rest.insert(rest.end(), source.carried.begin() + static_cast<ptrdiff_t>(source.delivered),
                    source.carried.end());
    }
    source.carried.swap(rest);
    source.delivered = 0;
    source.offset = p.offset + whole;
    p.size = whole;
    return whole > 0 || p.longLine.read;
}

Ordered<Piece>* pieces = nullptr;  // the threads, with --jobs above 1

// Answers, on the threads, the lines of a FILE that begin before `until`,
// from what `in` holds unread on. Gives 0, or the error that stopped the
// reading; a line cut short by it gets no answer.
int answerInPieces(Input& in, Handle h, const std::string& name, bool strict, uint64_t until,
                   bool byOffset)
{
    if (in.error() != 0)
        return in.error();
    source.handle = h;
    source.name = name;
    source.until = until;
    source.strict = strict;
    source.byOffset = byOffset;
    source.carried.assign(in.next, in.end);
    source.delivered = 0;
    source.offset = in.offset();
    source.first = true;
    source.ended = in.ended();
    source.error = 0;
    source.atOffsets = false;
    pieces->fillAll();
    return source.error;
}

// Answers, on the threads, the lines of a regular file that begin from
// `start` up to `until`, its pieces read side by side; its first line
// begins at `origin`. Gives 0, or the error of the first piece that could
// not be read, after the answers of the lines before it.
int answerSideBySide(Handle h, const std::string& name, bool strict, uint64_t origin,
                     uint64_t start, uint64_t size, uint64_t until, bool byOffset)
{
    source.handle = h;
    source.name = name;
    source.until = until;
    source.strict = strict;
    source.byOffset = byOffset;
    source.first = true;
    source.atOffsets = true;
    source.origin = origin;
    source.offset = start;
    source.size = size;
    source.failure = 0;
    pieces->fillAll();
    pieces->drain();
    // Where reading it through would have left it: at its end, for a
    // standard input that is named again.
    if (source.failure == 0)
        seekTo(h, source.size);
    return source.failure;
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
// FILE follows the ones before it. Once standard output has failed, the run
// stops, and only that is said.
void cannotRead(const std::string& name, int error)
{
    if (pieces != nullptr) {
        pieces->drain();
        if (pieces->stopped())
            return;
    }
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
    "  -j, --jobs=N   answer on N threads, the answers still in the order of the\n"
    "                 lines (default: one for each processor this may run on)\n"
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
// any prefix that names no other. --range and --jobs take a value, as
// "--range=VALUE" or as the argument after it.
enum class Option { strict, help, version, range, jobs, wrong };
const char* const optionNames[] = {"strict", "help", "version", "range", "jobs"};
const int options = 5;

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
    if (value != nullptr && found != Option::range && found != Option::jobs) {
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
    widenPipe(h);
    // With threads, a regular file is read side by side, from its position
    // or from the range's start.
    uint64_t origin = 0, size = 0;
    const bool sideBySide = pieces != nullptr && readsAtOffsets(h, origin, size);
    const bool byOffset = range.start > 0;
    input.start(h, first);
    if (byOffset && !sideBySide)
        skipEarlierLine(input);
    const int error =
        sideBySide ? answerSideBySide(h, shown, strict, range.given ? 0 : origin,
                                      range.given ? range.start : origin, size, range.end, byOffset)
        : pieces != nullptr ? answerInPieces(input, h, shown, strict, range.end, byOffset)
                            : answer(input, shown.c_str(), strict, reported, range.end, byOffset, 1);
    const bool read = error == 0;
    if (!read)
        cannotRead(shown, error);
    if (!standard)
        closeFile(h);
    return read ? Outcome::answered : Outcome::unread;
}

// The most threads --jobs takes: far more than any machine's processors.
const int mostJobs = 1024;

// The number of --jobs: decimal digits, from 1 to mostJobs.
bool readJobs(const char* text, int& jobs)
{
    jobs = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigit(static_cast<unsigned char>(*p)) || jobs > mostJobs / 10)
            return false;
        jobs = jobs * 10 + (*p - '0');
    }
    return jobs >= 1 && jobs <= mostJobs;
}

// How many processors this process may run on: those of its affinity mask
// where the system has one, not all the machine's.
int processors()
{
    int n = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
#endif
#if TAVOK_THREADS
    n = n > 0 ? n : static_cast<int>(std::thread::hardware_concurrency());
#endif
    return n > 0 ? n : 1;
}

// The threads for --jobs above 1, with a piece for each and as many again
// being read and written. The system may give fewer threads, or less
// memory for pieces, than asked: the run then goes on with what it gave,
// and with no thread or no piece at all, on this thread alone, as with
// --jobs 1, rather than fail.
std::unique_ptr<Ordered<Piece>> startThreads(int jobs)
{
    if (!TAVOK_THREADS || jobs == 1)
        return nullptr;
    std::unique_ptr<Ordered<Piece>> threads;
    try {
        threads = std::make_unique<Ordered<Piece>>(jobs, 2 * static_cast<size_t>(jobs) + 2,
                                                   fillPiece, answerPiece, writePiece);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!threads->running())
        return nullptr;
    return threads;
}

// Whether standard output has failed, which stops the run.
bool outputFailed() { return pieces != nullptr ? pieces->stopped() : out.error() != 0; }

// Whether `arg`, standing before any "--", is an option rather than a FILE:
// "-" alone is standard input.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

int main(int argc, char** argv)
{
    binaryStandardStreams();
    plainLevel = chooseLevel(std::getenv("TAVOK_BATCH_SIMD"));

    // Options are taken in order and may stand anywhere before "--", after
    // which every argument is a FILE, as GNU tools take them.
    bool strict = false;
    int jobs = processors();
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
        } else if (a[1] == 'j') {  // -j N, or -jN
            value = a[2] != '\0' ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
            if (value == nullptr)
                return usage("option requires an argument -- 'j'");
            if (!readJobs(value, jobs))
                return usage("invalid number of jobs " + quotedOption(value) + " (1 to 1024)");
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
            case Option::jobs:
                if (value == nullptr && i + 1 == argc)
                    return usage("option '--jobs' requires an argument");
                if (value == nullptr)
                    value = argv[++i];
                if (!readJobs(value, jobs))
                    return usage("invalid number of jobs " + quotedOption(value) + " (1 to 1024)");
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

    std::unique_ptr<Ordered<Piece>> threads = startThreads(jobs);
    pieces = threads.get();

    // A FILE that cannot be read is reported and the run goes on with the
    // next; standard output that cannot be written stops it.
    bool unread = false, reported = false;
    for (size_t k = 0; k < files.size() && !outputFailed(); ++k) {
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
    if (threads != nullptr)
        threads->end();
    return finish(unread, reported || written.reported);
}
