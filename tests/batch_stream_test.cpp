// tavok-batch answers as the input arrives: a program that writes one pair
// into a pipe and waits gets its answer before it writes the next, while the
// pipe stays open; a person at a terminal gets each answer as a line is
// typed, and one end of input (Ctrl-D) ends the run.

#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavok {
namespace {

// Reads from `fd` until `want` bytes have come or a minute has passed.
std::string readFor(int fd, size_t want)
{
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// tavok-batch running in a sandbox with a pipe on each side: its input is
// written to `in`, its answers read from `out`.
struct Piped {
    pid_t pid = -1;
    int in = -1, out = -1;
};

void startPiped(const Sandbox& box, Piped& batch, const std::string& jobs)
{
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Spawn how;
    how.program = target().batch;
    how.args = {jobs};
    how.inputFd = in[0];
    how.outputFd = out[1];
    batch.pid = box.start(how);
    close(in[0]);
    close(out[1]);
    batch.in = in[1];
    batch.out = out[0];
}

// Each test runs on one thread and on four: the answers come out as the
// input arrives, with no more wait on threads than on one.
class Stream : public testing::TestWithParam<std::string> {};

TEST_P(Stream, EachAnswerComesBeforeTheNextPair)
{
    Sandbox box;
    Piped batch;
    ASSERT_NO_FATAL_FAILURE(startPiped(box, batch, GetParam()));

    const struct {
        std::string pair, answer;
    } steps[] = {
        {"0 10 10 0 5 15 15 5\n", "25\n"},
        {"x\n", "0\n"},
        // A pair that comes in two writes is answered once its LF is there.
        {"-100 100 100 -100 ", ""},
        {"-1 2 3 -4\r\n", "24\n"},
        {"\n", "0\n"},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(write(batch.in, step.pair.data(), step.pair.size()),
                  static_cast<ssize_t>(step.pair.size()));
        if (!step.answer.empty()) {
            EXPECT_EQ(readFor(batch.out, step.answer.size()), step.answer)
                << "no answer to " << escaped(step.pair) << " while the pipe stays open";
        }
    }
    // The last record needs no LF: the end of the input ends it.
    ASSERT_EQ(write(batch.in, "0 1 1 0 0 1 1 0", 15), 15);
    close(batch.in);
    EXPECT_EQ(readFor(batch.out, 2), "1\n");
    const Result r = box.finish(batch.pid, 120);
    close(batch.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
}

// A line that comes in two writes, the first a whole pair of the same
// length as the line before it: the program's buffer then holds, just after
// the first piece, the LF of that line, which must not end this one. The
// second piece makes its last number -40, not -4.
TEST_P(Stream, ALineInPiecesEndsOnlyAtItsOwnLineFeed)
{
    Sandbox box;
    Piped batch;
    ASSERT_NO_FATAL_FAILURE(startPiped(box, batch, GetParam()));

    const std::string before = "0 10 10 0 5 15 15 5", piece = "-100 100 100 -100 -1 2 3 -4";
    for (const size_t length : {30, 63, 100}) {
        SCOPED_TRACE("pieces of " + std::to_string(length) + " bytes");
        const std::string line = std::string(length - before.size(), ' ') + before + "\n";
        ASSERT_EQ(write(batch.in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        EXPECT_EQ(readFor(batch.out, 3), "25\n");
        const std::string first = std::string(length - piece.size(), ' ') + piece;
        ASSERT_EQ(write(batch.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(write(batch.in, "0\n", 2), 2);
        EXPECT_EQ(readFor(batch.out, 4), "168\n");
    }
    close(batch.in);
    const Result r = box.finish(batch.pid, 120);
    close(batch.out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
}

// Bytes that end no line may wait already when a read has ended a line:
// that line is answered then, not held back for an LF still to come. A
// socket of packets gives one packet to each read, so that the program
// reads the first line's end, finds more bytes waiting, and reads a part of
// the second line, which waits for its rest.
TEST_P(Stream, ALineIsAnsweredWhilePartOfTheNextWaits)
{
    if (target().windows)
        GTEST_SKIP() << "Windows has no sockets of packets";
    int in[2], out[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, in), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    for (const std::string packet : {"0 10 10 0 5 15 15 5\n-100", " 100 100"})
        ASSERT_EQ(write(in[1], packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    Sandbox box;
    Spawn how;
    how.program = target().batch;
    how.args = {GetParam()};
    how.inputFd = in[0];
    how.outputFd = out[1];
    const pid_t pid = box.start(how);
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(readFor(out[0], 3), "25\n") << "the answer waited for the next line's LF";
    const std::string rest = " -100 -1 2 3 -4\n";
    ASSERT_EQ(write(in[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(readFor(out[0], 3), "24\n");
    close(in[1]);
    const Result r = box.finish(pid, 120);
    close(out[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
}

// The terminal is a pseudo-terminal in its usual line mode: a line goes to
// the program when its LF is typed, and Ctrl-D at the start of a line is the
// end of input. A program that read again after it would wait for another.
TEST_P(Stream, AtATerminalOneEndOfInputEndsTheRun)
{
    if (target().windows)
        GTEST_SKIP() << "a Windows console has no Ctrl-D";
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int typed = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(typed, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(typed, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // what is typed is not shown back
    ASSERT_EQ(tcsetattr(typed, TCSANOW, &mode), 0);

    Sandbox box;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    Spawn how;
    how.program = target().batch;
    how.args = {GetParam()};
    how.inputFd = typed;
    how.outputFd = out[1];
    const pid_t pid = box.start(how);
    close(typed);
    close(out[1]);

    ASSERT_EQ(write(terminal, "0 10 10 0 5 15 15 5\n", 20), 20);
    EXPECT_EQ(readFor(out[0], 3), "25\n");
    // A last line without its LF: the first Ctrl-D sends what was typed,
    // the second is the end of input, which ends that line too.
    const char end = static_cast<char>(mode.c_cc[VEOF]);
    ASSERT_EQ(write(terminal, "0 1 1 0 0 1 1 0", 15), 15);
    ASSERT_EQ(write(terminal, &end, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(write(terminal, &end, 1), 1);
    EXPECT_EQ(readFor(out[0], 2), "1\n");
    const Result r = box.finish(pid, 120);
    close(out[0]);
    close(terminal);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
}

INSTANTIATE_TEST_SUITE_P(Threads, Stream, testing::Values("--jobs=1", "--jobs=4"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "--jobs=1" ? "One" : "Four";
                         });

}  // namespace
}  // namespace tavok
