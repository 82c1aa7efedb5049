// Fuzzes tavok-batch's record loop, the real one, run whole as its main
// runs it (tavok::batch::run): one to three FILEs (or standard input, or a FILE that is missing),
// or one FILE with a --range of the fuzzer's offsets, on one to four
// threads with pieces of the fuzzer's size (the FILEs here are pipes, read
// by the threads in turn), read in pieces of the fuzzer's sizes, with
// EINTR, a read error, short
// writes, a failed write and a failed close of standard output where the
// fuzzer puts them. The program's system calls reach a small world in this
// file, linked in place of the system's (system/system.h); its messages go
// to a stream kept here.
//
// Whatever the world does, the run must keep its contract: each line's
// answer is what the rules give (reference.h); on one thread, the answers
// of all complete lines are out before every read, which may wait; each
// --strict report
// comes after its line's answer; a FILE that cannot be read keeps the
// answers of the lines before the error and is reported once, after them;
// nothing is read from a FILE after its end or its error; a failed write
// stops the run (on threads, a read already begun may still be made), is
// reported once and ends it with status 1; and the exit status is the one
// the contract gives. The world is one, whichever thread calls it.
//
// The input's last bytes are the world's parameters, the rest the FILEs'
// bytes, cut at points the parameters give.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "harness.h"
#include "reference.h"
#include "run.h"
#include "system/system.h"

namespace world {

// One source of bytes: standard input or a FILE, and what has been done to it.
struct Source {
    std::string name;       // as given to the program
    std::string bytes;
    bool exists = true;
    int failAt = -1;        // the read call, from 0, that fails with EIO
    int calls = 0;          // read calls so far
    size_t given = 0;       // bytes handed over
    bool ended = false;     // a read has said the end of the file
    bool failed = false;    // a read has failed
    bool readAfter = false; // read again after its end or its error
    bool seeked = false;    // a seek was made
};

struct State {
    std::vector<Source> sources;  // in the order of the command line
    uint64_t random = 1;
    unsigned readMax = 1, writeMax = 1;  // the largest piece a call moves
    unsigned interrupt = 0;              // one call in this many is interrupted; 0 for none
    int writeFailAt = -1;                // the write call, from 0, that fails with ENOSPC
    bool closeFails = false;
    bool regular = false;  // the FILEs are regular files, read at offsets on threads
    int writes = 0;
    bool writeFailed = false;
    bool wroteAfterFailure = false;
    bool readAfterWriteFailure = false;
    bool woken = false;  // the engine has given its wake
    std::string written;              // standard output, as the program wrote it
    std::FILE* errors = nullptr;      // standard error
    // At each read call: the source, what had been given of it and what
    // had been written. At each write call: how much of standard error had
    // been written when it was made, and standard output after it.
    struct ReadCall { size_t source, given, written; };
    struct WriteCall { long errors; size_t written; };
    std::vector<ReadCall> reads;
    std::vector<WriteCall> writesAt;
};

State state;

// The threads call the world one at a time.
std::recursive_mutex calls;
using Call = std::lock_guard<std::recursive_mutex>;

unsigned next(unsigned below)
{
    state.random ^= state.random << 13;
    state.random ^= state.random >> 7;
    state.random ^= state.random << 17;
    return below == 0 ? 0 : static_cast<unsigned>(state.random % below);
}

bool interrupted() { return state.interrupt != 0 && next(state.interrupt) == 0; }

// Handles: 0 is standard input, 3 and up the FILEs in the order of their
// sources.
Source* sourceOf(int handle)
{
    if (handle == 0) {
        for (Source& s : state.sources)
            if (s.name == "-")
                return &s;
        return nullptr;
    }
    const size_t k = static_cast<size_t>(handle - 3);
    return handle >= 3 && k < state.sources.size() ? &state.sources[k] : nullptr;
}

}  // namespace world

long fakeRead(int handle, void* to, size_t size)
{
    using namespace world;
    const Call call(calls);
    Source* s = sourceOf(handle);
    if (s == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (state.writeFailed)
        state.readAfterWriteFailure = true;
    if (s->ended || s->failed)
        s->readAfter = true;
    if (interrupted()) {
        errno = EINTR;
        return -1;
    }
    state.reads.push_back({static_cast<size_t>(s - state.sources.data()), s->given,
                           state.written.size()});
    if (s->calls++ == s->failAt) {
        s->failed = true;
        errno = EIO;
        return -1;
    }
    const size_t left = s->given < s->bytes.size() ? s->bytes.size() - s->given : 0;
    const size_t n = std::min({size, left, size_t{1} + next(state.readMax)});
    std::memcpy(to, s->bytes.data() + s->given, n);
    s->given += n;
    if (n == 0)
        s->ended = true;
    return static_cast<long>(n);
}

long fakeWrite(int handle, const void* from, size_t size)
{
    using namespace world;
    const Call call(calls);
    if (handle != 1) {
        errno = EBADF;
        return -1;
    }
    if (state.writeFailed)
        state.wroteAfterFailure = true;
    if (interrupted()) {
        errno = EINTR;
        return -1;
    }
    std::fflush(state.errors);
    const long errors = std::ftell(state.errors);
    if (state.writes++ == state.writeFailAt) {
        state.writeFailed = true;
        errno = ENOSPC;
        return -1;
    }
    const size_t n = std::min(size, size_t{1} + next(state.writeMax));
    state.written.append(static_cast<const char*>(from), n);
    state.writesAt.push_back({errors, state.written.size()});
    return static_cast<long>(n);
}

int fakeOpen(const char* name, int)
{
    using namespace world;
    const Call call(world::calls);
    for (size_t k = 0; k < state.sources.size(); ++k)
        if (state.sources[k].name == name && state.sources[k].exists)
            return static_cast<int>(3 + k);
    errno = ENOENT;
    return -1;
}

int fakeClose(int handle)
{
    const world::Call call(world::calls);
    if (handle == 1 && world::state.closeFails) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// A FILE seeks to any offset, past its end too, where reads then give
// nothing: `given` is where the next read begins.
long long fakeLseek(int handle, long long offset)
{
    using namespace world;
    const Call call(calls);
    Source* s = handle >= 3 ? sourceOf(handle) : nullptr;
    if (s == nullptr || offset < 0) {
        errno = s == nullptr ? ESPIPE : EINVAL;
        return -1;
    }
    s->given = static_cast<size_t>(offset);
    s->seeked = true;
    return offset;
}

long fakePread(int handle, void* to, size_t size, uint64_t offset)
{
    using namespace world;
    const Call call(calls);
    Source* s = handle >= 3 ? sourceOf(handle) : nullptr;
    if (s == nullptr || !state.regular) {
        errno = ESPIPE;
        return -1;
    }
    if (state.writeFailed)
        state.readAfterWriteFailure = true;
    if (interrupted()) {
        errno = EINTR;
        return -1;
    }
    const size_t at = static_cast<size_t>(offset);
    const size_t left = at < s->bytes.size() ? s->bytes.size() - at : 0;
    const size_t n = std::min({size, left, size_t{1} + next(state.readMax)});
    std::memcpy(to, s->bytes.data() + at, n);
    s->given = std::max(s->given, at + n);
    if (n == 0)
        s->ended = true;
    return static_cast<long>(n);
}

// The system calls the engine makes, linked in place of the system's: each
// made again while the world interrupts it, as the system's are.
namespace tavok::sys {

template <class Call>
long retried(Call call)
{
    long n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

void binaryStandardStreams() {}
Handle standardInput() { return 0; }
Handle openFile(const char* name) { return fakeOpen(name, 0); }
void closeFile(Handle h) { fakeClose(static_cast<int>(h)); }
long readSome(Handle h, unsigned char* to, size_t size)
{
    return retried([&] { return fakeRead(static_cast<int>(h), to, size); });
}
// Once only: the world's EINTR reaches the caller.
long readOnce(Handle h, unsigned char* to, size_t size)
{
    return fakeRead(static_cast<int>(h), to, size);
}
// The world's reads never wait, but once the wake is given each gives up
// as one that waited would.
Wake openWake() { return Wake(); }
void giveWake(const Wake&)
{
    const world::Call call(world::calls);
    world::state.woken = true;
}
void closeWake(const Wake&) {}
long readOrWake(Handle h, unsigned char* to, size_t size, const Wake&)
{
    const world::Call call(world::calls);
    return world::state.woken ? 0 : readSome(h, to, size);
}
long writeOutput(const char* from, size_t size)
{
    return retried([&] { return fakeWrite(1, from, size); });
}
bool closeOutput() { return fakeClose(1) == 0; }
void writeError(const char* line) { std::fputs(line, world::state.errors); }
bool seekTo(Handle h, uint64_t offset)
{
    return fakeLseek(static_cast<int>(h), static_cast<long long>(offset)) >= 0;
}
// A FILE of the world is a regular file when the world says so, and then
// stands where it was last read or sought.
bool readsAtOffsets(Handle h, uint64_t& origin, uint64_t& size)
{
    const world::Call call(world::calls);
    const world::Source* s = world::sourceOf(static_cast<int>(h));
    if (s == nullptr || !world::state.regular || h < 3 || s->bytes.empty())
        return false;
    origin = s->given;
    size = s->bytes.size();
    return true;
}
long readAt(Handle h, unsigned char* to, size_t size, uint64_t offset)
{
    return retried([&] { return fakePread(static_cast<int>(h), to, size, offset); });
}
void widenPipe(Handle) {}
void adviseHugePages(void*, size_t) {}
bool readable(Handle)
{
    const world::Call call(world::calls);
    return world::next(2) == 0;
}
int processors() { return 1; }

}  // namespace tavok::sys

namespace {

// What standard error holds.
std::string messages(std::FILE* f)
{
    std::fflush(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::getc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

std::FILE* newErrorStream(char** buffer, size_t* size)
{
#if defined(_WIN32)
    (void)buffer, (void)size;
    return std::tmpfile();
#else
    return open_memstream(buffer, size);
#endif
}

// One answer the run must give.
struct Line {
    size_t source;
    size_t lf;  // where its LF is in its source, or npos for a last line without one
    std::string answer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using world::state;
    fuzz::Take take{data, size};

    // The world.
    state = world::State();
    const unsigned shape = take.byte();
    const bool strict = shape & 1;
    const size_t count = shape >> 1 & 3;  // FILEs named; none is standard input
    const bool failAnywhere = shape & 8;
    state.closeFails = (shape & 0x30) == 0x30;
    const bool ranged = (shape & 0xc0) == 0xc0;  // one FILE, "a", and a range of it
    state.random = 1 + take.word() + (uint64_t{take.word()} << 16);
    state.readMax = 1 + take.word();
    state.writeMax = 1 + take.word();
    const unsigned knobs = take.byte();
    state.interrupt = knobs % 6;
    // One to four threads, with pieces of as little as a byte.
    const unsigned jobs = 1 + (knobs >> 6);
    static const size_t sizes[] = {1, 3, 16, 64, 130, 1000, 4096, 65536};
    const size_t pieceSize = sizes[knobs >> 3 & 7];
    if (state.interrupt == 1)
        state.interrupt = 2;  // a call that is always interrupted would never end
#if defined(_WIN32)
    state.interrupt = 0;  // no signal interrupts a call on Windows
#endif
    const unsigned writeFail = take.byte();
    state.writeFailAt = writeFail < 32 ? static_cast<int>(writeFail) : -1;
#if !defined(_WIN32)
    state.regular = writeFail >= 0xc0;  // and then no read fails
#endif
    // The range's offsets, up to a little past the bytes; either may be
    // left out.
    const unsigned startWord = ranged ? take.word() : 0, endWord = ranged ? take.word() : 0;
    const bool startGiven = (startWord & 0x8000) == 0, endGiven = (endWord & 0x8000) == 0;
    const size_t start = startGiven ? (startWord & 0x7fff) % 300 : 0;
    const size_t end = endGiven ? (endWord & 0x7fff) % 300 : std::string::npos;
    bool standard = false;
    for (size_t k = 0; k < (ranged ? 1 : std::max<size_t>(count, 1)); ++k) {
        world::Source s;
        const unsigned kind = count == 0 && !ranged ? 0 : take.byte();
        if (ranged) {
            s.name = "a";
        } else if (kind % 8 == 0 && !standard) {
            s.name = "-";
            standard = true;
        } else if (kind % 8 == 1) {
            s.name = "missing" + std::to_string(k);
            s.exists = false;
        } else {
            s.name = std::string(1, static_cast<char>('a' + k));
        }
        s.failAt = failAnywhere && kind >= 0x80 && !state.regular ? static_cast<int>(kind >> 3 & 15)
                                                                  : -1;
        state.sources.push_back(s);
    }
    // The bytes, cut among the sources that can be read.
    const std::string bytes(reinterpret_cast<const char*>(data), take.size);
    size_t at = 0;
    for (size_t k = 0; k < state.sources.size(); ++k) {
        const size_t left = bytes.size() - at;
        const size_t n = k + 1 == state.sources.size() ? left : take.word() % (left + 1);
        state.sources[k].bytes = bytes.substr(at, n);
        at += n;
    }

    // The run.
    char* buffer = nullptr;
    size_t length = 0;
    state.errors = newErrorStream(&buffer, &length);
    std::vector<std::string> args = {"tavok-batch", "--jobs=" + std::to_string(jobs)};
    if (strict)
        args.push_back("--strict");
    if (ranged)
        args.push_back("--range=" + (startGiven ? std::to_string(start) : std::string()) + ":" +
                       (endGiven ? std::to_string(end) : std::string()));
    if (count > 0 || ranged)
        for (const world::Source& s : state.sources)
            args.push_back(s.name);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int status =
        tavok::batch::run(static_cast<int>(args.size()), argv.data(), pieceSize);
    const std::string said = messages(state.errors);
    std::fclose(state.errors);
    std::free(buffer);

    // What the rules say it should have done, given what the world gave.
    std::vector<Line> lines;
    std::vector<std::string> expected;   // the messages, in order
    std::vector<size_t> after;           // for each, the answers it must follow
    bool unread = false, reported = false;
    for (size_t k = 0; k < state.sources.size(); ++k) {
        const world::Source& s = state.sources[k];
        if (!s.exists || s.failed) {
            unread = true;
        }
        // With a range, `given` is where reading stopped, and the range's
        // first read began at the byte before its start.
        const std::string given = s.bytes.substr(0, std::min(s.given, s.bytes.size()));
        if (ranged && !s.seeked)
            fuzz::fail("a range was read without a seek", data, size);
        size_t begin = 0, number = 0;
        for (;;) {
            const size_t lf = given.find('\n', begin);
            // The last line counts only once the end of the file was read.
            if (lf == std::string::npos && (!s.ended || begin == given.size()))
                break;
            const bool inRange = !ranged || (begin >= start && begin < end);
            if (ranged && begin >= end)
                break;
            const reference::Line r = reference::read(given.substr(begin, lf - begin));
            ++number;
            const std::string where = ranged && start > 0 ? ": line at byte " + std::to_string(begin)
                                                          : ":" + std::to_string(number);
            const std::string report = inRange && strict && !r.verdict.empty()
                                           ? "tavok-batch: " + s.name + where + ": " + r.verdict + "\n"
                                           : "";
            if (!inRange) {
                if (lf == std::string::npos)
                    break;
                begin = lf + 1;
                continue;
            }
            lines.push_back({k, lf, reference::area(r) + "\n"});
            if (!report.empty()) {
                expected.push_back(report);
                after.push_back(lines.size());
                reported = true;
            }
            if (lf == std::string::npos)
                break;
            begin = lf + 1;
        }
        if (!s.exists || s.failed) {
            expected.push_back("tavok-batch: cannot read " + s.name + ": " +
                               std::strerror(s.exists ? EIO : ENOENT) + "\n");
            after.push_back(lines.size());
        }
    }
    std::string answers;
    std::vector<size_t> ends;  // where the answer of each line ends
    for (const Line& l : lines) {
        answers += l.answer;
        ends.push_back(answers.size());
    }
    const auto endOf = [&](size_t n) { return n == 0 ? size_t{0} : ends[n - 1]; };

    const std::string writeMessage =
        std::string("tavok-batch: cannot write standard output: ") +
        std::strerror(state.writeFailed ? ENOSPC : EIO) + "\n";
    const bool outputFailed = state.writeFailed || state.closeFails;
    const int wantStatus = outputFailed || unread ? 1 : reported ? 3 : 0;

    const auto fail = [&](const std::string& what) {
        fuzz::fail(what + "\nstandard output: " + fuzz::shown(state.written) +
                       "\nstandard error: " + fuzz::shown(said) + "\nstatus " +
                       std::to_string(status),
                   data, size);
    };
    if (status != wantStatus)
        fail("exit status " + std::to_string(status) + ", not " + std::to_string(wantStatus));
    for (const world::Source& s : state.sources)
        if (s.readAfter && !state.regular)
            fail("read " + s.name + " again after its end or its error");
    if (state.wroteAfterFailure || (state.readAfterWriteFailure && jobs == 1))
        fail("went on after a write failed");

    if (!state.writeFailed) {
        if (state.written != answers)
            fail("the answers should be " + fuzz::shown(answers));
    } else if (answers.compare(0, state.written.size(), state.written) != 0) {
        fail("the answers written are not the first of " + fuzz::shown(answers));
    }

    // The messages: the expected ones in order, all of them unless a write
    // failed, and then the failure, once, last.
    std::string want;
    size_t m = 0, place = 0;
    for (; m < expected.size(); ++m) {
        if (said.compare(place, expected[m].size(), expected[m]) != 0)
            break;
        place += expected[m].size();
    }
    if (outputFailed) {
        if (said.substr(place) != writeMessage)
            fail("standard error should end with one " + fuzz::shown(writeMessage));
    } else if (m != expected.size() || place != said.size()) {
        for (const std::string& e : expected)
            want += e;
        fail("standard error should be " + fuzz::shown(want));
    }

    // The order: each message after the answers it follows, and at every
    // read, the answers of every line complete so far out, and no more.
    size_t offset = 0;
    for (size_t k = 0; k < m && !state.writeFailed; ++k) {
        size_t before = 0;  // standard output written before the message began
        for (const world::State::WriteCall& w : state.writesAt)
            if (w.errors <= static_cast<long>(offset))
                before = w.written;
        if (before < endOf(after[k]))
            fail("message " + fuzz::shown(expected[k]) + " came before the answers it follows");
        offset += expected[k].size();
    }
    size_t complete = 0;
    for (const world::State::ReadCall& r : state.reads) {
        if (state.writeFailed || jobs > 1)
            break;
        while (complete < lines.size() &&
               (lines[complete].source < r.source ||
                (lines[complete].source == r.source && lines[complete].lf != std::string::npos &&
                 lines[complete].lf < r.given)))
            ++complete;
        if (r.written != endOf(complete))
            fail("a read began with " + std::to_string(r.written) +
                 " bytes of answers out, not " + std::to_string(endOf(complete)));
    }
    return 0;
}
