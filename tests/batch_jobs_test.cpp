// tavok-batch on several threads gives, byte for byte, what it gives on
// one: the same answers in the same order, the same reports after the same
// lines, the same messages and exit status, whatever the input and however
// it arrives. A regular file is read in pieces of a MiB side by side; a
// pipe, in turn, as its bytes come; a line longer than a piece is read
// through by one thread. The inputs here are large enough that lines of
// every kind cross the pieces' ends.

#include "generator.h"
#include "harness.h"

#include <fcntl.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tavok {
namespace {

const size_t mib = 1 << 20;

// Lines of every kind, about `bytes` of them: plain pairs, pairs with text
// or damage, empty lines, CR LF, lines of separators or digits longer than
// a piece, and no final LF when `lastLf` is false.
std::string randomLines(std::mt19937_64& random, size_t bytes, bool lastLf)
{
    const char* const shapes[] = {
        "-100 100 100 -100 -1 2 3 -4", "0 10 10 0 5 15 15 5 and text", "", "\r",
        "0 2147483647 2147483647 0 0 2147483647 2147483647 0", "1-2 3 4 5 6 7+8",
        "x", "-2147483648 2147483647 2147483647 -2147483648 -5 5 5 -5\r",
    };
    std::string s;
    while (s.size() < bytes) {
        const unsigned kind = random() % 1000;
        if (kind == 0) {
            // Longer than a piece: separators, then a pair.
            s += std::string(mib + random() % mib, ' ') + shapes[0];
        } else if (kind == 1) {
            s += "-100 100 100 -100 -1 2 " + std::string(mib / 2 + random() % (2 * mib), '0') +
                 "3 -4";
        } else {
            s += shapes[random() % (sizeof shapes / sizeof shapes[0])];
        }
        s += '\n';
    }
    if (!lastLf)
        s.pop_back();
    return s;
}

// Runs tavok-batch with `args` and the bytes on standard input through a
// pipe, written in pieces of random sizes, with the extra environment `env`.
Result batchThroughPipe(const Sandbox& box, std::vector<std::string> args,
                        const std::string& input, uint64_t seed,
                        const std::vector<std::string>& env = {})
{
    int in[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    Spawn how;
    how.program = target().batch;
    how.args = std::move(args);
    how.env = env;
    how.inputFd = in[0];
    const pid_t pid = box.start(how);
    close(in[0]);
    std::thread writer([&] {
        std::mt19937_64 random(seed);
        for (size_t done = 0; done < input.size();) {
            const size_t n = std::min<size_t>(input.size() - done, 1 + random() % 200000);
            const ssize_t w = write(in[1], input.data() + done, n);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        close(in[1]);
    });
    Result r = box.finish(pid);
    writer.join();
    return r;
}

void expectSameRun(const Result& many, const Result& one, const std::string& what)
{
    EXPECT_EQ(many.status, one.status) << what;
    EXPECT_TRUE(many.stdoutText == one.stdoutText) << what << ": the answers differ";
    EXPECT_EQ(many.stderrText, one.stderrText) << what;
}

TEST(Jobs, GiveTheBytesOfOneThread)
{
    std::mt19937_64 random(seedFromEnvironment());
    for (int round = 0; round < 3; ++round) {
        // The last round starts with a run of empty lines longer than a
        // piece, whose answers take twice their bytes: more than the output
        // holds at once, and the most a piece's answers can take.
        const std::string input = (round == 2 ? std::string(mib + mib / 2, '\n') : "") +
                                  randomLines(random, 3 * mib + random() % mib, round != 1);
        Sandbox box;
        box.put("pairs", input);
        const Result one = box.batch({"--jobs=1", "pairs"});
        ASSERT_EQ(one.status, 0);
        for (const char* jobs : {"2", "3", "8"}) {
            const std::string what = std::string("--jobs ") + jobs + ", round " +
                                     std::to_string(round);
            expectSameRun(box.batch({"--jobs", jobs, "pairs"}), one, what + ", a FILE");
            expectSameRun(box.batch({"-j", jobs}, input), one, what + ", standard input");
            expectSameRun(batchThroughPipe(box, {"-j", jobs}, input, random()), one,
                          what + ", a pipe");
        }
        expectSameRun(batchThroughPipe(box, {"--jobs=1"}, input, random()), one,
                      "--jobs 1, a pipe");
    }
}

// A piece's bytes begin where a line begins, and the reader looks at the
// byte before them, which no read writes: the piece must have set it, to
// anything but a '-', or a line's first number could read as negative.
// Asked to, glibc fills the memory it hands out with a byte of one's choice
// ('-' here, 210 being its complement) and gives a piece's buffer from
// memory it has used, rather than from fresh pages, which are all zeros.
// Elsewhere the setting means nothing, and these are plain runs.
TEST(Jobs, SetTheByteBeforeEachPiece)
{
    const std::vector<std::string> usedMemory = {
        "GLIBC_TUNABLES=glibc.malloc.perturb=210:glibc.malloc.mmap_threshold=33554432"};
    // Each line's answer is 2; with its first number read as -2, 4.
    std::string input, answers;
    for (int i = 0; i < 300000; ++i) {
        input += "2 2 3 0 1 2 3 0\n";
        answers += "2\n";
    }
    Sandbox box;
    box.put("pairs", input);
    std::vector<std::string> wrapper = {"env"};
    wrapper.insert(wrapper.end(), usedMemory.begin(), usedMemory.end());
    for (const char* jobs : {"2", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        expectLines(box.batch({"--jobs", jobs, "pairs"}, "", wrapper), answers, input);
        expectLines(batchThroughPipe(box, {"--jobs", jobs}, input, 7, usedMemory), answers,
                    input);
    }
}

// --strict reports stand after their lines' answers, in the lines' order,
// however many there are in a piece; a FILE that cannot be read is reported
// after the answers before it, once.
TEST(Jobs, KeepReportsAndErrorsInOrder)
{
    std::mt19937_64 random(seedFromEnvironment() + 1);
    Sandbox box;
    box.put("pairs", randomLines(random, 3 * mib, false));
    box.put("more", "0 1 1 0 0 1 1 0\n1 2\n");
    fs::create_directory(box.dir() / "directory");
    const std::vector<std::string> files = {"pairs", "missing", "more", "directory", "pairs"};
    for (const bool together : {false, true}) {
        Spawn how;
        how.program = target().batch;
        how.errorToOutput = together;
        how.args = {"--strict", "--jobs=1"};
        how.args.insert(how.args.end(), files.begin(), files.end());
        const Result one = box.finish(box.start(how));
        ASSERT_EQ(one.status, 1);
        for (const char* jobs : {"--jobs=4", "--jobs=8"}) {
            how.args[1] = jobs;
            expectSameRun(box.finish(box.start(how)), one,
                          std::string(jobs) + (together ? ", 2>&1" : ""));
        }
    }
}

// A piece keeps 64 reports a pass, and the next pass goes on from where
// the last stopped. Here the 64th report is of a FILE's first piece's last
// line, which runs on past the piece's bytes (pieces begin 15/16 MiB apart
// and hold a MiB) and is read on through: the next pass begins after it.
TEST(Jobs, ResumeAPieceAfterTheLineItReadOn)
{
    std::string input;
    for (int k = 0; k < 63; ++k)
        input += "x\n";
    while (input.size() + 1100 < 983040)
        input += "0 1 1 0 0 1 1 0\n";
    input += "x" + std::string(100000, ' ') + "\n";
    for (int k = 0; k < 100; ++k)
        input += "0 1 1 0 0 1 1 0\n";
    Sandbox box;
    box.put("pairs", input);
    expectSameRun(box.batch({"--strict", "--jobs=3", "pairs"}),
                  box.batch({"--strict", "--jobs=1", "pairs"}), "64 reports, the last read on");
}

// Ranges on threads: the lines of each range are those of one thread.
TEST(Jobs, AnswerRangesAsOneThread)
{
    std::mt19937_64 random(seedFromEnvironment() + 2);
    const std::string input = randomLines(random, 4 * mib, true);
    Sandbox box;
    box.put("pairs", input);
    fs::create_directory(box.dir() / "directory");
    expectSameRun(box.batch({"--jobs=3", "--range", "5:", "directory"}),
                  box.batch({"--jobs=1", "--range", "5:", "directory"}), "--range on a directory");
    for (int cut = 0; cut < 6; ++cut) {
        const size_t start = random() % input.size(), end = start + random() % (3 * mib);
        const std::string range = std::to_string(start) + ":" + std::to_string(end);
        const Result one = box.batch({"--strict", "--jobs=1", "--range", range, "pairs"});
        expectSameRun(box.batch({"--strict", "--jobs=3", "--range", range, "pairs"}), one,
                      "--range " + range);
    }
}

// A regular file that says it holds no bytes, as those of /proc do, gives
// them all the same when read: on threads, as on one, every line of it is
// answered. Here it is tavok-batch's own environment, which the test gives
// whole: the lines of its one entry, then a last line of the NUL that ends
// it (and of any sanitizer's options after it).
TEST(Jobs, AnswerAFileThatSaysItIsEmpty)
{
    Sandbox box;
    Spawn how;
    how.program = target().batch;
    how.env = {"PAIRS=\n0 2 2 0 0 2 2 0\n1 5 5 1 1 5 5 1\n"};
    how.envAlone = true;
    how.args = {"--jobs=1", "/proc/self/environ"};
    const Result one = box.finish(box.start(how));
    // An emulator may show a file of its own there, and Windows has none.
    if (target().runner.empty()) {
        EXPECT_EQ(one.stdoutText, "0\n4\n16\n0\n") << "the lines on one thread";
    }
    how.args[0] = "--jobs=3";
    expectSameRun(box.finish(box.start(how)), one, "/proc/self/environ");
}

// A piece read in turn may begin with a line longer than a piece and hold
// more reports after it than one pass over its lines keeps: its answers go
// out in passes, the long line's in the first only. The file is again
// tavok-batch's own environment, whose entries, at most 128 KiB each, make
// a line of more than a MiB, then 100 lines that --strict reports.
TEST(Jobs, AnswerALongLineOnceInAPieceOfManyReports)
{
    Sandbox box;
    Spawn how;
    how.program = target().batch;
    how.envAlone = true;
    for (int k = 0; k < 9; ++k)
        how.env.push_back("LONG" + std::to_string(k) + "=" + std::string(127 * 1024, ' '));
    std::string reported = "REPORTED=\n";
    for (int k = 0; k < 100; ++k)
        reported += "x\n";
    how.env.push_back(reported);
    how.args = {"--strict", "--jobs=1", "/proc/self/environ"};
    const Result one = box.finish(box.start(how));
    how.args[1] = "--jobs=3";
    expectSameRun(box.finish(box.start(how)), one, "/proc/self/environ");
}

// Standard input that is a regular file is read from where its position
// stands, here in the middle of a line, whose rest is then a line of its
// own, and is left at its end, as one thread leaves it, after a larger
// FILE read before it.
TEST(Jobs, ReadStandardInputFromWhereItStands)
{
    Sandbox box;
    std::string larger;
    for (int k = 0; k < 200; ++k)
        larger += "0 1 1 0 0 1 1 0\n";
    box.put("larger", larger);
    const std::string rest = "9999999 0 10 10 0 5 15 15 5\n0 2 2 0 0 2 2 0\n";
    box.put("rest", rest);
    std::string want;
    for (int k = 0; k < 200; ++k)
        want += "1\n";
    want += "25\n4\n";
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
        SCOPED_TRACE(jobs);
        const int fd = open((box.dir() / "rest").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
        Spawn how;
        how.program = target().batch;
        how.args = {jobs, "larger", "-"};
        how.inputFd = fd;
        expectLines(box.finish(box.start(how)), want, "larger, then - from byte 8");
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(rest.size()))
            << "standard input left elsewhere than at its end";
        close(fd);
    }
}

// Where the system gives fewer threads than --jobs asks, or less memory
// for their pieces, the run goes on with what it has, down to one thread,
// and still gives the bytes of one thread: a limit on the address space
// stands for a 32-bit process, which has room for the stacks of only a few
// hundred threads.
TEST(Jobs, MakeDoWithTheThreadsAndMemoryGiven)
{
    if (!target().runner.empty())
        GTEST_SKIP() << "under an emulator the limit would be the emulator's";
    std::mt19937_64 random(seedFromEnvironment() + 4);
    Sandbox box;
    box.put("pairs", randomLines(random, 3 * mib, true));
    int limits = 0;
    for (int size = 8; size <= 512; size += size < 40 ? 2 : size) {
        Spawn how;
        how.program = target().batch;
        how.wrapper = {"prlimit", "--as=" + std::to_string(size << 20)};
        how.args = {"--jobs=1", "pairs"};
        const Result one = box.finish(box.start(how));
        if (one.status != 0)
            continue;  // a build that needs more room than this to start at all
        ++limits;
        how.args[0] = "--jobs=1024";
        expectSameRun(box.finish(box.start(how), 60), one,
                      "--jobs 1024 in " + std::to_string(size) + " MiB");
    }
    if (limits == 0)
        GTEST_SKIP() << "this build cannot run in 512 MiB of address space (a sanitizer's)";
}

// A failed write stops every thread, is reported once, and ends the run,
// with or without --strict reports to write between the answers.
TEST(Jobs, StopOnAFailedWrite)
{
    std::mt19937_64 random(seedFromEnvironment() + 3);
    Sandbox box;
    box.put("pairs", randomLines(random, 4 * mib, true));
    fs::create_symlink("/dev/full", box.dir() / "full");
    const std::vector<std::vector<std::string>> runs = {
        {"--jobs=1"}, {"--jobs=8"}, {"--strict", "--jobs=1"}, {"--strict", "--jobs=8"}};
    for (const std::vector<std::string>& options : runs) {
        const std::string jobs = options.back() + (options.size() > 1 ? " --strict" : "");
        Spawn how;
        how.program = target().batch;
        how.args = options;
        how.args.insert(how.args.end(), {"pairs", "pairs"});
        const int full = open((box.dir() / "full").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        how.outputFd = full;
        const Result r = box.finish(box.start(how), 120);
        close(full);
        EXPECT_EQ(r.status, 1) << jobs;
        const std::string text = consoleText(r.stderrText);
        EXPECT_TRUE(!text.empty() && text.find('\n') == text.size() - 1 &&
                    isReport(text.substr(0, text.size() - 1),
                             "tavok-batch: cannot write standard output: ",
                             "No space left on device"))
            << jobs << ": " << escaped(r.stderrText);
    }
}

// Closes `fd` once `seconds` have passed, or sooner, when it goes: a run
// that waits for its input to end then gets that end, late, rather than
// hang the test. fired() says whether it had to.
class Watchdog {
public:
    Watchdog(int fd, int seconds)
        : thread_([this, fd, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              fired_ = !done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return gone_; });
              close(fd);
          })
    {
    }
    ~Watchdog() { stop(); }
    // Stops the watch, and says whether the time ran out first.
    bool fired()
    {
        stop();
        return fired_;
    }

private:
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            gone_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    bool gone_ = false, fired_ = false;
    std::thread thread_;
};

// A failed write ends the run at once, while the input is a pipe that
// stays open and says nothing more: on threads too, where the thread whose
// turn it is to read waits on it as the answers before are written. The
// failure is reported once, with status 1. The pipe stays open for a
// minute, and only a run that waited for its end sees it closed.
TEST(Jobs, StopOnAFailedWriteWhileAPipeIsSilent)
{
    const struct {
        const char* name;
        const char* jobs;
        bool full;  // standard output is /dev/full, not a pipe with no reader
        const char* reason;
    } rows[] = {
        {"/dev/full, one thread", "--jobs=1", true, "No space left on device"},
        {"/dev/full, threads", "--jobs=3", true, "No space left on device"},
        {"a pipe with no reader, one thread", "--jobs=1", false, "Broken pipe"},
        {"a pipe with no reader, threads", "--jobs=3", false, "Broken pipe"},
    };
    std::string lines;
    for (int k = 0; k < 100; ++k)
        lines += "0 10 10 0 5 15 15 5\n";
    for (const auto& row : rows) {
        // Windows cannot wait on a pipe and on the other threads together,
        // so there the run ends with the input.
        if (target().windows && std::string(row.jobs) != "--jobs=1")
            continue;
        SCOPED_TRACE(row.name);
        int in[2], out[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        if (row.full) {
            out[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(out[1], 0);
        } else {
            ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
            close(out[0]);
        }
        ASSERT_EQ(write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        Sandbox box;
        Spawn how;
        how.program = target().batch;
        how.args = {row.jobs};
        how.inputFd = in[0];
        how.outputFd = out[1];
        how.ignorePipe = true;
        Watchdog dog(in[1], 60);
        const pid_t pid = box.start(how);
        close(in[0]);
        close(out[1]);
        const Result r = box.finish(pid, 120);
        EXPECT_FALSE(dog.fired()) << "the run waited for its input to end";
        EXPECT_EQ(r.status, 1);
        const std::string text = consoleText(r.stderrText);
        EXPECT_TRUE(!text.empty() && text.find('\n') == text.size() - 1 &&
                    isReport(text.substr(0, text.size() - 1),
                             "tavok-batch: cannot write standard output: ", row.reason))
            << escaped(r.stderrText);
    }
}

// Whether a thread of process `pid` waits in a system call on descriptor
// `fd`, as /proc shows it: in a write to a full pipe. The call's first
// argument is the descriptor; the calls the other threads wait in take an
// address there. (The calls' numbers are not looked at: a 32-bit
// program's differ from this one's.)
bool threadWaitsOn(pid_t pid, int fd)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "syscall");
        long number = -1;
        std::string first;
        if (in >> number >> first && std::stoul(first, nullptr, 16) == static_cast<unsigned>(fd))
            return true;
    }
    return false;
}

// A read error that comes while the answers before it wait to be written
// is not reported once their write fails: the run stops on the write and
// says only that. On threads the next read of a pipe or a socket is under
// way while the answers before it are written: here the write waits on a
// full pipe while the socket is reset, and then the pipe's reader goes
// away.
TEST(Jobs, SayNothingOfAReadErrorAfterAFailedWrite)
{
    if (!target().runner.empty())
        GTEST_SKIP() << "an emulated program's threads and calls are the emulator's";
    Sandbox box;
    int s[2], o[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
    ASSERT_EQ(pipe2(o, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    while (write(o[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(fcntl(o[1], F_SETFL, 0), 0);  // the program's writes wait
    const std::string line = "0 1 1 0 0 1 1 0\n";
    ASSERT_EQ(write(s[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    Spawn how;
    how.program = target().batch;
    how.args = {"--jobs=2"};
    how.inputFd = s[0];
    how.outputFd = o[1];
    how.ignorePipe = true;
    const pid_t pid = box.start(how);
    close(o[1]);
    // The line's answer waits to be written.
    bool waiting = false;
    for (int waited = 0; waited < 60000 && !waiting; ++waited) {
        waiting = threadWaitsOn(pid, 1);
        if (!waiting)
            usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the answer never waited";
    // Closing one end with bytes left unread in it resets the other. The
    // reset is given a moment to reach the read before the write fails;
    // were it later, the run would end on the write all the same.
    ASSERT_EQ(write(s[0], "x", 1), 1);
    close(s[1]);
    usleep(500000);
    close(o[0]);
    const Result r = box.finish(pid, 120);
    close(s[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(consoleText(r.stderrText), "tavok-batch: cannot write standard output: Broken pipe\n");
}

}  // namespace
}  // namespace tavok
