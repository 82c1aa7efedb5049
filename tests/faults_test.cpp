// Faults: every system call a run makes on its two files fails in turn,
// injected by strace, and the outcome is the one the program promises.
//
// - On the input side, a failed open or read counts from the coordinate
//   being read on as 0; the area is still written, the exit status is 0 and
//   nothing is printed. A failed close of the input changes nothing.
// - On the output side, a failed open, write or close prints one line
//   naming "tavok.out" and the reason, with exit status 1. When the open
//   fails, the old file keeps its content.
//
// A row whose injection did not happen fails: a call that was never hit
// proves nothing. Where strace cannot trace the program, the rows skip and
// say why, unless TAVOK_FAULTS_REQUIRED is set, when they fail instead.

#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavok {
namespace {

const char* const typical = "0 10 10 0 5 15 15 5\n";  // area 25

// One system call on one file as strace logged it.
struct Call {
    std::string name;    // "read"
    std::string line;    // the call with its arguments
    long long returned;  // its return value
    bool injected;       // whether strace made it fail
};

// A run under strace, which logs (and may fail) only the calls on `file`.
struct Traced {
    Result result;
    std::vector<Call> calls;

    int injected() const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.injected;
        return n;
    }
    std::vector<Call> named(const std::string& name) const
    {
        std::vector<Call> found;
        for (const Call& c : calls)
            if (c.name == name)
                found.push_back(c);
        return found;
    }
};

// Runs a program in the sandbox under strace: tavok, or as `how` says.
// `inject` is strace's SYSCALL:error=ERRNO:when=N, several apart by
// spaces, or empty for a run that only logs.
Traced traced(const Sandbox& box, const std::string& file, const std::string& inject,
              Spawn how = Spawn())
{
    const fs::path log = box.dir().parent_path() / "strace.log";
    // The bare name, as the program opens it: strace then matches the open
    // by its name and the later calls by the descriptor it returned.
    // -f follows tavok-batch's threads; each line of the log then begins
    // with the number of the thread that made the call.
    how.wrapper = {"strace", "-f", "-qq", "-o", log.string(), "-P", file};
    std::istringstream injections(inject);
    for (std::string one; injections >> one;)
        how.wrapper.insert(how.wrapper.end(), {"-e", "inject=" + one});
    Traced t;
    t.result = box.finish(box.start(how));
    // strace says on standard error how it resolved the bare name; that
    // line is no part of the program's console.
    std::istringstream err(t.result.stderrText);
    std::string kept;
    for (std::string line; std::getline(err, line);)
        if (line.rfind("strace: Requested path", 0) != 0)
            kept += line + "\n";
    t.result.stderrText = kept;

    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of("0123456789 "));
        // NAME(ARGUMENTS) = RETURNED, the return value padded to a column.
        const size_t paren = line.find('(');
        const size_t equals = line.rfind(" = ");
        if (paren == std::string::npos || equals == std::string::npos)
            continue;
        Call c{line.substr(0, paren), line.substr(0, line.find_last_not_of(' ', equals) + 1),
               std::atoll(line.c_str() + equals + 3),
               line.find("(INJECTED)") != std::string::npos};
        t.calls.push_back(c);
    }
    return t;
}

// One run of the typical input under strace that only logs: whether strace
// can trace the program here, and with what buffer the program reads.
const Traced& probe()
{
    static const Traced t = [] {
        Sandbox box;
        box.put("tavok.inp", typical);
        return traced(box, "tavok.inp", "");
    }();
    return t;
}

// Why strace cannot fail the program's calls here, or "" when it can.
std::string whyNoTracing()
{
    static const std::string why = [] {
        if (!target().runner.empty()) {
            std::string runner;
            for (const std::string& word : target().runner)
                runner += (runner.empty() ? "" : " ") + word;
            return "faults are injected into the program's own system calls, and under \"" +
                   runner + "\" those are made by the emulator";
        }
        try {
            if (probe().result.status != 0 || probe().named("read").empty())
                return "strace cannot trace the program here: " +
                       escaped(probe().result.stderrText, 200);
        } catch (const std::exception& e) {
            return std::string("strace cannot be started: ") + e.what();
        }
        return std::string();
    }();
    return why;
}

#define SKIP_WITHOUT_TRACING()                                                    \
    do {                                                                          \
        const std::string why = whyNoTracing();                                   \
        if (!why.empty()) {                                                       \
            const char* required = std::getenv("TAVOK_FAULTS_REQUIRED");          \
            if (required != nullptr && *required != '\0')                         \
                FAIL() << why << " (TAVOK_FAULTS_REQUIRED is set)";               \
            GTEST_SKIP() << why;                                                  \
        }                                                                         \
    } while (false)

// Every call but the reads: one call fails once, on the typical input.
enum class Outcome {
    zero,      // as if nothing could be read: the area 0, silently
    unharmed,  // the area 25, silently
    open,      // reported: "cannot open tavok.out", the old file kept
    write,     // reported: "cannot write tavok.out"
};

struct Fault {
    const char* name;    // the call and the error
    const char* file;    // the file whose call fails
    const char* call;    // the system call
    const char* error;   // its errno
    Outcome outcome;
    const char* reason;  // the reason a report gives
};

std::string faultName(const testing::TestParamInfo<Fault>& info) { return info.param.name; }
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Injected : public testing::TestWithParam<Fault> {};

TEST_P(Injected, GivesThePromisedOutcome)
{
    SKIP_WITHOUT_TRACING();
    const Fault& f = GetParam();
    Sandbox box;
    box.put("tavok.inp", typical);
    box.put("tavok.out", "old result");
    const Traced t = traced(box, f.file, std::string(f.call) + ":error=" + f.error + ":when=1");
    ASSERT_EQ(t.injected(), 1) << "the " << f.call << " of " << f.file << " was never failed";
    switch (f.outcome) {
    case Outcome::zero:
        expectArea(t.result, "0", typical);
        break;
    case Outcome::unharmed:
        expectArea(t.result, "25", typical);
        break;
    case Outcome::open:
        expectReported(t.result, "open", f.reason);
        EXPECT_EQ(t.result.out, "old result");
        break;
    case Outcome::write:
        expectReported(t.result, "write", f.reason);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Injected, testing::Values(
    Fault{"OpenInputENOENT", "tavok.inp", "openat", "ENOENT", Outcome::zero, ""},
    Fault{"OpenInputEACCES", "tavok.inp", "openat", "EACCES", Outcome::zero, ""},
    Fault{"OpenInputEMFILE", "tavok.inp", "openat", "EMFILE", Outcome::zero, ""},
    Fault{"CloseInputEIO", "tavok.inp", "close", "EIO", Outcome::unharmed, ""},
    Fault{"CloseInputEINTR", "tavok.inp", "close", "EINTR", Outcome::unharmed, ""},
    Fault{"OpenOutputEACCES", "tavok.out", "openat", "EACCES", Outcome::open,
          "Permission denied"},
    Fault{"OpenOutputEROFS", "tavok.out", "openat", "EROFS", Outcome::open,
          "Read-only file system"},
    Fault{"OpenOutputENOSPC", "tavok.out", "openat", "ENOSPC", Outcome::open,
          "No space left on device"},
    Fault{"OpenOutputEMFILE", "tavok.out", "openat", "EMFILE", Outcome::open,
          "Too many open files"},
    Fault{"WriteOutputEIO", "tavok.out", "write", "EIO", Outcome::write, "Input/output error"},
    Fault{"WriteOutputENOSPC", "tavok.out", "write", "ENOSPC", Outcome::write,
          "No space left on device"},
    Fault{"WriteOutputEDQUOT", "tavok.out", "write", "EDQUOT", Outcome::write,
          "Disk quota exceeded"},
    Fault{"WriteOutputEFBIG", "tavok.out", "write", "EFBIG", Outcome::write, "File too large"},
    Fault{"CloseOutputEIO", "tavok.out", "close", "EIO", Outcome::write, "Input/output error"},
    Fault{"CloseOutputENOSPC", "tavok.out", "close", "ENOSPC", Outcome::write,
          "No space left on device"}),
    faultName);

// The reads: each read of "tavok.inp" that a run makes fails in turn. The
// program has then seen the bytes the reads before it returned, and no
// more. A number counts only if the byte after it was among them, since
// only that byte shows where it ends; so the number that the failing read
// would have ended or begun, and every one after it, count 0.

// The inputs are eight well-formed numbers, laid out around the size of the
// buffer the program reads with.
const std::string first = "-100 100 100 -100 -1 2";  // then x3 = 3 and y3 = -4: area 24

// All of it in one read, and the last number ended only by the end of the
// file, which takes one more read to see.
std::string oneBuffer(size_t) { return first + " 3 -4"; }

// x3, written -0000003, runs over the end of the first buffer.
std::string tokenStraddling(size_t buffer)
{
    return first + std::string(buffer - 4 - first.size(), ' ') + "-0000003 -4\n";
}

// Three buffers of line feeds between y2 and x3.
std::string severalBuffers(size_t buffer) { return first + std::string(3 * buffer, '\n') + "3 -4"; }

struct ReadFault {
    const char* name;  // the input and the error
    std::string (*input)(size_t buffer);
    const char* error;
};

std::string readFaultName(const testing::TestParamInfo<ReadFault>& info) { return info.param.name; }
void PrintTo(const ReadFault& f, std::ostream* os) { *os << f.name; }

// The coordinates a run has when it has seen only the first `seen` bytes.
std::vector<int64_t> coordinatesFrom(const std::string& input, size_t seen)
{
    std::vector<int64_t> c;
    std::istringstream numbers(input);
    for (int64_t v; c.size() < 8 && numbers >> v;) {
        const auto end = numbers.eof() ? input.size() : static_cast<size_t>(numbers.tellg());
        if (end >= seen)
            break;
        c.push_back(v);
    }
    c.resize(8, 0);
    return c;
}

// The size of the buffer the program reads "tavok.inp" with, as its first
// read asks for it: read(FD, BUFFER, SIZE).
size_t readBuffer()
{
    const std::string call = probe().named("read").at(0).line;
    return std::stoul(call.substr(call.rfind(", ") + 2));
}

class ReadInjected : public testing::TestWithParam<ReadFault> {};

TEST_P(ReadInjected, EachReadFailsInTurn)
{
    SKIP_WITHOUT_TRACING();
    const ReadFault& f = GetParam();
    const size_t buffer = readBuffer();
    ASSERT_GT(buffer, 64u) << "the program reads with a buffer too small for these inputs";
    const std::string input = f.input(buffer);
    Sandbox box;
    box.put("tavok.inp", input);
    // The reads this input takes, counted from a run that only logs.
    const std::vector<Call> reads = traced(box, "tavok.inp", "").named("read");
    ASSERT_GE(reads.size(), 2u);
    size_t seen = 0;
    for (size_t n = 1; n <= reads.size(); ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads.size()) +
                     ", after " + std::to_string(seen) + " bytes, fails with " + f.error);
        const Traced t = traced(box, "tavok.inp",
                                "read:error=" + std::string(f.error) + ":when=" + std::to_string(n));
        ASSERT_EQ(t.injected(), 1) << "that read was never failed";
        expectArea(t.result, std::to_string(area(coordinatesFrom(input, seen))), input);
        seen += static_cast<size_t>(reads[n - 1].returned);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadInjected, testing::Values(
    ReadFault{"ReadOfOneBufferEIO", oneBuffer, "EIO"},
    ReadFault{"ReadOfOneBufferEINTR", oneBuffer, "EINTR"},
    ReadFault{"ReadOfTokenStraddlingBuffersEIO", tokenStraddling, "EIO"},
    ReadFault{"ReadOfTokenStraddlingBuffersEINTR", tokenStraddling, "EINTR"},
    ReadFault{"ReadOfSeveralBuffersEIO", severalBuffers, "EIO"},
    ReadFault{"ReadOfSeveralBuffersEINTR", severalBuffers, "EINTR"}),
    readFaultName);

// tavok-batch: its calls on a FILE, "pairs", read before another, "more",
// and on standard output fail in turn. A FILE that cannot be opened or read
// is reported and the run goes on with the next; standard output that
// cannot be written is reported and ends the run; an interrupted call is
// made again; a failed close of a FILE changes nothing.

const std::string morePairs = "0 1 1 0 0 1 1 0\n";  // area 1

// The batch run under strace: "pairs" with the given bytes, then "more",
// on as many threads as the program takes, or on `jobs`.
Traced tracedBatch(const Sandbox& box, const std::string& file, const std::string& inject,
                   const std::string& jobs = "")
{
    Spawn how;
    how.program = target().batch;
    how.args = {"pairs", "more"};
    if (!jobs.empty())
        how.args.insert(how.args.begin(), "--jobs=" + jobs);
    return traced(box, file, inject, how);
}

std::string standardOutput(const Sandbox& box) { return (box.dir().parent_path() / "stdout").string(); }

enum class BatchOutcome {
    unharmed,  // every line, exit status 0
    unread,    // "pairs" reported as unread, the lines of "more" only, status 1
    unwritten, // standard output reported, status 1
};

struct BatchFault {
    const char* name;
    bool output;         // the call is on standard output, not on "pairs"
    const char* call;
    const char* error;
    BatchOutcome outcome;
    const char* reason;
};

std::string batchFaultName(const testing::TestParamInfo<BatchFault>& info) { return info.param.name; }
void PrintTo(const BatchFault& f, std::ostream* os) { *os << f.name; }

class BatchInjected : public testing::TestWithParam<BatchFault> {};

TEST_P(BatchInjected, GivesThePromisedOutcome)
{
    SKIP_WITHOUT_TRACING();
    const BatchFault& f = GetParam();
    Sandbox box;
    box.put("pairs", typical);
    box.put("more", morePairs);
    const std::string file = f.output ? standardOutput(box) : "pairs";
    const Traced t = tracedBatch(box, file, std::string(f.call) + ":error=" + f.error + ":when=1");
    ASSERT_EQ(t.injected(), 1) << "the " << f.call << " of " << file << " was never failed";
    const Result& r = t.result;
    switch (f.outcome) {
    case BatchOutcome::unharmed:
        expectLines(r, "25\n1\n", typical);
        break;
    case BatchOutcome::unread:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stdoutText, "1\n");
        EXPECT_EQ(r.stderrText, "tavok-batch: cannot read pairs: " + std::string(f.reason) + "\n");
        break;
    case BatchOutcome::unwritten:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stderrText,
                  "tavok-batch: cannot write standard output: " + std::string(f.reason) + "\n");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BatchInjected, testing::Values(
    BatchFault{"OpenFileENOENT", false, "openat", "ENOENT", BatchOutcome::unread,
               "No such file or directory"},
    BatchFault{"OpenFileEACCES", false, "openat", "EACCES", BatchOutcome::unread,
               "Permission denied"},
    BatchFault{"OpenFileEMFILE", false, "openat", "EMFILE", BatchOutcome::unread,
               "Too many open files"},
    BatchFault{"ReadFileEIO", false, "read,pread64", "EIO", BatchOutcome::unread, "Input/output error"},
    BatchFault{"ReadFileEINTR", false, "read,pread64", "EINTR", BatchOutcome::unharmed, ""},
    BatchFault{"CloseFileEIO", false, "close", "EIO", BatchOutcome::unharmed, ""},
    BatchFault{"WriteOutputEIO", true, "write", "EIO", BatchOutcome::unwritten,
               "Input/output error"},
    BatchFault{"WriteOutputENOSPC", true, "write", "ENOSPC", BatchOutcome::unwritten,
               "No space left on device"},
    BatchFault{"WriteOutputEPIPE", true, "write", "EPIPE", BatchOutcome::unwritten,
               "Broken pipe"},
    BatchFault{"WriteOutputEINTR", true, "write", "EINTR", BatchOutcome::unharmed, ""},
    BatchFault{"CloseOutputEIO", true, "close", "EIO", BatchOutcome::unwritten,
               "Input/output error"}),
    batchFaultName);

// With --range, the seek to the range's start and the reads after it fail
// in turn: a FILE that cannot seek is a usage error, and any other failure
// a FILE that cannot be read. 32-bit systems seek by _llseek.
struct RangeFault {
    const char* name;
    const char* call;
    const char* error;
    int status;
    const char* out;
    const char* err;
};

std::string rangeFaultName(const testing::TestParamInfo<RangeFault>& info) { return info.param.name; }
void PrintTo(const RangeFault& f, std::ostream* os) { *os << f.name; }

class RangeInjected : public testing::TestWithParam<RangeFault> {};

TEST_P(RangeInjected, GivesThePromisedOutcome)
{
    SKIP_WITHOUT_TRACING();
    const RangeFault& f = GetParam();
    Sandbox box;
    box.put("pairs", std::string(typical) + morePairs);
    Spawn how;
    how.program = target().batch;
    how.args = {"--range", "5:", "pairs"};
    const Traced t = traced(box, "pairs", std::string(f.call) + ":error=" + f.error + ":when=1", how);
    ASSERT_EQ(t.injected(), 1) << "the " << f.call << " of pairs was never failed";
    EXPECT_EQ(t.result.status, f.status);
    EXPECT_EQ(t.result.stdoutText, f.out);
    EXPECT_EQ(t.result.stderrText, f.err);
}

INSTANTIATE_TEST_SUITE_P(Faults, RangeInjected, testing::Values(
    RangeFault{"SeekEIO", "lseek,_llseek", "EIO", 1, "",
               "tavok-batch: cannot read pairs: Input/output error\n"},
    RangeFault{"SeekESPIPE", "lseek,_llseek", "ESPIPE", 2, "",
               "tavok-batch: option '--range' needs a FILE that can seek, and pairs cannot\n"
               "Try 'tavok-batch --help' for more information.\n"},
    RangeFault{"ReadEIO", "read,pread64", "EIO", 1, "",
               "tavok-batch: cannot read pairs: Input/output error\n"},
    RangeFault{"ReadEINTR", "read,pread64", "EINTR", 0, "1\n", ""}),
    rangeFaultName);

// Records of many lengths, over several of the program's reads and writes.
std::string manyPairs()
{
    std::string s;
    for (int i = 0; i < 30000; ++i)
        s += i % 4 == 0 ? "-100 100 100 -100 -1 2 3 -4\n"
             : i % 4 == 1 ? "0 2147483647 2147483647 0 0 2147483647 2147483647 0\n"
             : i % 4 == 2 ? "\n"
                          : "0 10 10 0 5 15 15 5 and text after it\r\n";
    return s;
}

// Each read of "pairs" fails in turn, on one thread: the records whose LF
// came before the failed read keep their lines, the one it cuts gets none,
// and "more" is still answered.
TEST(BatchFaults, EachReadFailsInTurn)
{
    SKIP_WITHOUT_TRACING();
    const std::string input = manyPairs();
    Sandbox box;
    box.put("pairs", input);
    box.put("more", morePairs);
    const Traced plain = tracedBatch(box, "pairs", "", "1");
    const std::vector<Call> reads = plain.named("read");
    ASSERT_GE(reads.size(), 3u);
    // About one a block; a program that reads in crumbs fails here, rather
    // than after a run for each of its reads.
    ASSERT_LE(reads.size(), 64u) << "far more reads than blocks of the input";
    const std::string all = plain.result.stdoutText;
    size_t seen = 0;
    for (size_t n = 1; n <= reads.size(); ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads.size()) +
                     ", after " + std::to_string(seen) + " bytes");
        const Traced t =
            tracedBatch(box, "pairs", "read:error=EIO:when=" + std::to_string(n), "1");
        ASSERT_EQ(t.injected(), 1) << "that read was never failed";
        // One answer for each LF among the bytes the program saw.
        const auto ended = std::count(input.begin(), input.begin() + static_cast<ptrdiff_t>(seen), '\n');
        size_t lines = 0;
        for (auto i = ended; i > 0; --i)
            lines = all.find('\n', lines) + 1;
        EXPECT_EQ(t.result.status, 1);
        EXPECT_TRUE(t.result.stdoutText == all.substr(0, lines) + "1\n") << "the lines differ";
        EXPECT_EQ(t.result.stderrText, "tavok-batch: cannot read pairs: Input/output error\n");
        seen += static_cast<size_t>(reads[n - 1].returned);
    }
}

// On four threads, each read of a larger "pairs", each at its piece's
// offset, fails in turn while other pieces are being read and answered:
// the answers written are those of the lines before some line, the FILE is
// reported once, after them, and "more" is still answered. It has about
// eight pieces, so that pieces after one that failed are read, and must
// not be answered; each line's answer is its number, so that no piece's
// answers pass for another's. The last line of each piece is 100 KB long
// and runs past the piece's bytes, so that its piece reads on through it,
// and those reads fail in turn too.
TEST(BatchFaults, EachReadOfAPieceFailsInTurn)
{
    SKIP_WITHOUT_TRACING();
    std::string input;
    int i = 1;
    const auto line = [&](const std::string& gap) {
        input += "0 1 " + std::to_string(i) + " 0" + gap + "0 1 " + std::to_string(i) + " 0\n";
        ++i;
    };
    // Pieces begin 15/16 MiB apart.
    for (size_t next = 983040; input.size() < 7500000; next += 983040) {
        while (input.size() + 1100 < next)
            line("  ");
        line(std::string(100000, ' '));
    }
    Sandbox box;
    box.put("pairs", input);
    box.put("more", morePairs);
    const Traced plain = tracedBatch(box, "pairs", "", "4");
    ASSERT_GE(plain.named("pread64").size(), 4u);
    const std::string all = plain.result.stdoutText;
    // strace counts each thread's calls apart: the n-th read of every
    // thread that makes that many fails, until none does.
    for (size_t n = 1;; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " of each thread");
        const Traced t =
            tracedBatch(box, "pairs", "pread64:error=EIO:when=" + std::to_string(n), "4");
        if (t.injected() == 0) {
            EXPECT_GT(n, 2u) << "too few reads were failed";
            break;
        }
        ASSERT_LE(n, 64u) << "far more reads than pieces of the input";
        EXPECT_EQ(t.result.status, 1);
        const std::string& out = t.result.stdoutText;
        ASSERT_GE(out.size(), 2u);
        const std::string answered = out.substr(0, out.size() - 2);
        EXPECT_TRUE(out.compare(out.size() - 2, 2, "1\n") == 0 &&
                    all.compare(0, answered.size(), answered) == 0 &&
                    (answered.empty() || answered.back() == '\n'))
            << "not the answers of the lines before some line, then those of \"more\"";
        EXPECT_EQ(t.result.stderrText, "tavok-batch: cannot read pairs: Input/output error\n");
    }
}

// Each write of standard output fails in turn, on one thread and on four:
// what the writes before it took stays, and the run ends there with a
// report.
TEST(BatchFaults, EachWriteFailsInTurn)
{
    SKIP_WITHOUT_TRACING();
    Sandbox box;
    box.put("pairs", manyPairs());
    box.put("more", morePairs);
    for (const char* jobs : {"1", "4"}) {
        const Traced plain = tracedBatch(box, standardOutput(box), "", jobs);
        const std::vector<Call> writes = plain.named("write");
        ASSERT_GE(writes.size(), jobs[0] == '1' ? 3u : 1u);
        // About one for each block read; a program that writes each answer
        // on its own fails here, rather than after a run for each write.
        ASSERT_LE(writes.size(), 64u) << "far more writes than blocks of the input";
        const std::string all = plain.result.stdoutText;
        size_t written = 0;
        for (size_t n = 1; n <= writes.size(); ++n) {
            SCOPED_TRACE(std::string("--jobs ") + jobs + ", write " + std::to_string(n) + " of " +
                         std::to_string(writes.size()));
            const Traced t = tracedBatch(box, standardOutput(box),
                                         "write:error=EIO:when=" + std::to_string(n), jobs);
            ASSERT_EQ(t.injected(), 1) << "that write was never failed";
            EXPECT_EQ(t.result.status, 1);
            EXPECT_TRUE(t.result.stdoutText == all.substr(0, written)) << "the output differs";
            EXPECT_EQ(t.result.stderrText,
                      "tavok-batch: cannot write standard output: Input/output error\n");
            written += static_cast<size_t>(writes[n - 1].returned);
        }
    }
}

// A read error in a line longer than a piece, on a FILE read in turn (a
// device: /dev/zero, one endless line): the line gets no answer, the FILE
// is reported once, and "more" is still answered, on any number of threads.
// On threads each read waits for the input first, and a wait that fails
// leaves it to the read: the outcome is the same.
TEST(BatchFaults, AReadErrorInALineLongerThanAPiece)
{
    SKIP_WITHOUT_TRACING();
    Sandbox box;
    box.put("more", morePairs);
    const struct {
        const char* name;
        const char* jobs;
        std::string inject;
        int injected;
    } rows[] = {
        {"one thread", "--jobs=1", "read:error=EIO:when=3", 1},
        {"four threads", "--jobs=4", "read:error=EIO:when=3", 1},
        {"four threads, the first wait failed", "--jobs=4",
         "read:error=EIO:when=3 poll,ppoll:error=ENOMEM:when=1", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Spawn how;
        how.program = target().batch;
        how.args = {row.jobs, "/dev/zero", "more"};
        const Traced t = traced(box, "/dev/zero", row.inject, how);
        ASSERT_EQ(t.injected(), row.injected) << "not every call of " << row.inject << " was failed";
        EXPECT_EQ(t.result.status, 1);
        EXPECT_EQ(t.result.stdoutText, "1\n");
        EXPECT_EQ(t.result.stderrText, "tavok-batch: cannot read /dev/zero: Input/output error\n");
    }
}

// How much of a FILE read side by side the threads read, as strace logs
// their reads at offsets: `past` of them at or past its end, and `bytes`
// in all. Each thread's calls go to a log of their own (-ff), so that no
// call is split in two by another's.
struct OffsetReads {
    long long bytes = 0;
    int past = 0;
};

OffsetReads offsetReads(const Sandbox& box, Spawn how, const std::string& file)
{
    const fs::path logs = box.dir().parent_path() / "reads";
    fs::create_directory(logs);
    const fs::path path = box.dir() / file;
    how.wrapper = {"strace", "-ff", "-qq", "-e", "trace=pread64", "-o", (logs / "t").string(),
                   "-P", path.string()};
    const Result r = box.finish(box.start(how));
    EXPECT_EQ(r.status, 0) << escaped(r.stderrText, 200);
    const auto size = static_cast<long long>(fs::file_size(path));
    OffsetReads reads;
    for (const auto& log : fs::directory_iterator(logs)) {
        std::ifstream in(log.path());
        // pread64(FD, "BYTES"..., COUNT, OFFSET) = RETURNED, the return
        // value padded to a column.
        for (std::string line; std::getline(in, line);) {
            const size_t equals = line.rfind(" = ");
            const size_t paren = line.rfind(')', equals);
            const size_t comma = line.rfind(", ", paren);
            if (line.rfind("pread64(", 0) != 0 || equals == std::string::npos ||
                paren == std::string::npos || comma == std::string::npos)
                continue;
            const long long returned = std::atoll(line.c_str() + equals + 3);
            reads.bytes += std::max(returned, 0LL);
            reads.past += std::atoll(line.c_str() + comma + 2) >= size;
        }
    }
    fs::remove_all(logs);
    return reads;
}

// On threads a FILE is read about once, and past its end once, by the
// piece that reaches it. A line across many pieces is read through by the
// piece it begins in, and each of the others looks through only its own
// part of it for where a line begins: twice in all, not once for every
// piece after it. A FILE or a range that ends where the next piece would
// begin has no such piece. A smaller FILE after a larger one (here
// standard input, from its file) is not read past its end for each piece
// the larger had.
TEST(BatchFaults, EachFileIsReadAboutOnce)
{
    SKIP_WITHOUT_TRACING();
    std::string lines;
    for (int k = 0; k < 100; ++k)
        lines += morePairs;
    Sandbox box;
    box.put("long", lines + std::string(8 << 20, ' ') + "\n" + lines);
    box.put("small", lines);
    Spawn how;
    how.program = target().batch;
    how.args = {"--jobs=3", "long"};
    const OffsetReads across = offsetReads(box, how, "long");
    EXPECT_LE(across.bytes, 5 * static_cast<long long>(fs::file_size(box.dir() / "long")) / 2)
        << "the long line read again by every piece after the one it begins in";
    EXPECT_LE(across.past, 1) << "the FILE read past its end more than once";
    // Pieces begin 15/16 MiB apart: here the next would begin at the end.
    std::string steps;
    for (int k = 0; k < 2 * 61440; ++k)
        steps += morePairs;
    box.put("steps", steps);
    how.args = {"--jobs=3", "steps"};
    EXPECT_LE(offsetReads(box, how, "steps").past, 1)
        << "a FILE of two pieces' steps read past its end by a third piece";
    box.put("twice", steps + steps);
    how.args = {"--jobs=3", "--range", "0:" + std::to_string(steps.size()), "twice"};
    EXPECT_LE(offsetReads(box, how, "twice").bytes, 5 * static_cast<long long>(steps.size()) / 4)
        << "a range of two pieces' steps read on by a third piece";
    how.args = {"--jobs=3", "long", "-"};
    how.input = (box.dir() / "small").string();
    EXPECT_LE(offsetReads(box, how, "small").past, 1)
        << "the smaller FILE read past its end for each piece of the larger";
}

}  // namespace
}  // namespace tavok
