// Text read into rows in process: in memory and from a file, on one thread
// and on several, against each line read alone by the rules; a file that
// shrinks, grows or is rewritten while it is read; lines longer than any
// buffer; a read stopped; and a FIFO whose open and reads a signal
// interrupts.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rows/out.h"
#include "rows/rows.h"
#include "read/strict.h"
#include "tavok/rules.h"

namespace tavok::rows {
namespace {

namespace fs = std::filesystem;

// The rows and reports, owned here.
struct Read {
    std::vector<int32_t> rows;
    std::vector<std::string> reports;
    int error = 0;
    bool changed = false;
};

Read own(Rows&& r)
{
    Read got;
    got.rows.assign(r.data, r.data + 8 * r.count);
    std::free(r.data);
    for (const Report& each : r.reports)
        got.reports.push_back(std::to_string(each.line) + ": " + each.text);
    got.error = r.error;
    got.changed = r.changed;
    return got;
}

// Each line alone, by the rules a byte at a time: what every way of
// reading must give.
struct Bytes {
    static constexpr bool wide = false;
    const char* next;
    const char* end;
    int get() { return next < end ? static_cast<unsigned char>(*next++) : EOF; }
    void unget(int) { --next; }
    bool failed() const { return false; }
};

Read alone(const std::string& text)
{
    Read want;
    char said[sayingSize];
    uint64_t line = 1;
    for (size_t at = 0; at < text.size(); ++line) {
        size_t lf = text.find('\n', at);
        lf = lf == std::string::npos ? text.size() : lf;
        Bytes bytes{text.data() + at, text.data() + lf};
        int32_t x[4] = {}, y[4] = {};
        const std::string wrong = parseLine(bytes, true, x, y, said);
        for (int i = 0; i < 4; ++i) {
            want.rows.push_back(x[i]);
            want.rows.push_back(y[i]);
        }
        if (!wrong.empty())
            want.reports.push_back(std::to_string(line) + ": " + wrong);
        at = lf + 1;
    }
    return want;
}

// A directory of its own for each test, removed after it.
class RowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tavok-rows-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& bytes, const char* name = "pairs.txt")
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

const std::string pair = "0 10 10 0 5 15 15 5";

std::string times(const std::string& line, size_t n)
{
    std::string s;
    for (size_t k = 0; k < n; ++k)
        s += line;
    return s;
}

// A line longer than any buffer (those of a file's blocks are 256 KiB):
// its numbers first, then spaces and then text that --strict reports.
const std::string longLine = pair + std::string(700000, ' ') + "x";

struct Text {
    const char* name;
    std::string bytes;
};

// Rows that fail where a piece, a block or an end of the text is handled
// wrongly; each from 1 to 2 MiB or more where threads matter.
const Text texts[] = {
    {"Empty", ""},
    {"OneLineNoFinalLf", pair},
    {"FinalLfStartsNoLine", pair + "\n"},
    {"OnlyEmptyLines", "\n\n\n"},
    {"CrLfAndDamage", pair + "\r\n1,5\n+-3\n" + pair + " 9\n99999999999 1\n"},
    {"LastLineShortAfterManyLines", times(pair + "\n", 150000) + "1 2 3"},
    {"LongFirstLine", longLine + "\n" + times(pair + "\n", 100000)},
    {"LongLastLineNoLf", times(pair + "\n", 100000) + longLine},
    {"LongLineOfSeparatorsToTheEnd", pair + "\n" + pair + std::string(700000, ' ')},
    {"LongLineOfSeparatorsToItsLf", std::string(700000, '\t') + "\n" + pair},
    {"NumbersFarIntoALongLine", std::string(700000, ' ') + pair + "\n" + pair},
    {"LongLinesAcrossPieces", times(pair + "\n" + longLine + "\n", 6)},
    {"ManyPiecesOfMixedLines", times(pair + "\n\n1 2 3 4 5 6 7 8 9\n-1 -2 -3 -4\r\n", 200000)},
    {"LineEndsAtEveryByteOfABlock", [] {
         std::string s;
         for (size_t k = 0; s.size() < (size_t{3} << 20); ++k)
             s += std::string(k % 97, ' ') + pair + "\n";
         return s;
     }()},
};

class EveryWay : public RowsTest, public testing::WithParamInterface<Text> {};

TEST_P(EveryWay, ReadsEachLineAsTheRulesReadItAlone)
{
    const std::string& text = GetParam().bytes;
    const Read want = alone(text);
    const std::string path = file(text);
    Watch watch;
    for (int threads : {1, 3, 8}) {
        const Read memory = own(readMemory(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), threads, true, watch));
        const Read fromFile = own(readFile(path.c_str(), threads, true, watch));
        for (const Read* got : {&memory, &fromFile}) {
            const char* way = got == &memory ? "memory" : "file";
            EXPECT_EQ(got->error, 0) << way << ", " << threads << " threads";
            EXPECT_FALSE(got->changed) << way << ", " << threads << " threads";
            EXPECT_TRUE(got->rows == want.rows) << way << ", " << threads << " threads";
            EXPECT_EQ(got->reports, want.reports) << way << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EveryWay, testing::ValuesIn(texts),
                         [](const testing::TestParamInfo<Text>& t) { return t.param.name; });

// A watch that does something to the file once: at the first block's read
// (after its size was taken), or between the counting and the reading of
// the pieces.
struct Meddler final : Watch {
    std::function<void()> act;
    bool atFirstBlock;
    std::atomic<bool> done{false};
    Meddler(std::function<void()> act, bool atFirstBlock) : act(std::move(act)), atFirstBlock(atFirstBlock) {}
    void once()
    {
        if (!done.exchange(true))
            act();
    }
    bool goOn() override
    {
        if (atFirstBlock)
            once();
        return true;
    }
    bool goOnNow() override
    {
        if (!atFirstBlock)
            once();
        return true;
    }
};

const std::string fourMiB = times(pair + "\n", (size_t{4} << 20) / 20);

// The rows of a read of a file that changed: none where it says so, else
// the first rows of `before` (the last may be of a line cut short).
void expectRowsOfBytesSeen(const Read& got, const std::string& before)
{
    if (got.changed)
        return;
    ASSERT_EQ(got.error, 0);
    const Read all = alone(before);
    ASSERT_LE(got.rows.size(), all.rows.size());
    const size_t whole = got.rows.size() >= 8 ? got.rows.size() - 8 : 0;
    EXPECT_TRUE(std::equal(got.rows.begin(), got.rows.begin() + static_cast<long>(whole), all.rows.begin()));
}

TEST_F(RowsTest, FileTruncatedWhileReadGivesTheBytesSeenOrSaysItChanged)
{
    // (threads, cut at the first block's read rather than between the
    // counting and the reading)
    for (const auto& [threads, atFirstBlock] : {std::pair{1, true}, {4, true}, {4, false}}) {
        const std::string path = file(fourMiB);
        Meddler cut([&] { fs::resize_file(path, fourMiB.size() / 3 + 7); }, atFirstBlock);
        const Read got = own(readFile(path.c_str(), threads, false, cut));
        ASSERT_TRUE(cut.done);
        expectRowsOfBytesSeen(got, fourMiB);
        if (threads > 1)
            EXPECT_TRUE(got.changed) << "cut at the first block: " << atFirstBlock;
        else
            EXPECT_EQ(got.rows.size(), alone(fourMiB.substr(0, fourMiB.size() / 3 + 7)).rows.size());
    }
}

TEST_F(RowsTest, FileThatGrowsWhileReadGivesTheLinesItHadWhenOpened)
{
    for (int threads : {1, 4}) {
        const std::string path = file(fourMiB);
        Meddler grow([&] { std::ofstream(path, std::ios::binary | std::ios::app) << times("1 2 3 4 5 6 7 8\n", 99999); },
                     true);
        const Read got = own(readFile(path.c_str(), threads, false, grow));
        EXPECT_TRUE(grow.done);
        EXPECT_FALSE(got.changed);
        EXPECT_TRUE(got.rows == alone(fourMiB).rows) << threads << " threads";
    }
}

TEST_F(RowsTest, FileRewrittenBetweenCountAndReadSaysItChanged)
{
    // Lines moved, not cut: the same size, more lines in every piece.
    const std::string path = file(fourMiB);
    std::string denser = times("1 2\n", fourMiB.size() / 4);
    Meddler rewrite([&] { std::ofstream(path, std::ios::binary) << denser; }, false);
    const Read got = own(readFile(path.c_str(), 4, false, rewrite));
    EXPECT_TRUE(rewrite.done);
    EXPECT_TRUE(got.changed);
}

TEST_F(RowsTest, UnreadableFilesGiveTheirErrors)
{
    Watch watch;
    EXPECT_EQ(own(readFile((dir / "missing").string().c_str(), 1, false, watch)).error, ENOENT);
    EXPECT_EQ(own(readFile(dir.string().c_str(), 4, false, watch)).error, EISDIR);
    const Read none = own(readFile("/dev/null", 4, false, watch));
    EXPECT_EQ(none.error, 0);
    EXPECT_TRUE(none.rows.empty());
}

// Says stop from the first time it is asked.
struct Stop final : Watch {
    std::atomic<int> asked{0};
    bool goOn() override { return ++asked, false; }
    bool goOnNow() override { return ++asked, false; }
};

TEST_F(RowsTest, AStoppedReadEndsWithoutItsRows)
{
    const std::string text = times(fourMiB, 2);
    const std::string path = file(text);
    for (int threads : {1, 4}) {
        Stop stop;
        const Read fromFile = own(readFile(path.c_str(), threads, false, stop));
        EXPECT_GT(stop.asked, 0);
        EXPECT_EQ(fromFile.error, 0);
        Stop again;
        const Read memory = own(readMemory(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size(), threads, false, again));
        EXPECT_GT(again.asked, 0);
        EXPECT_LT(memory.rows.size(), alone(text).rows.size() * (threads == 1 ? 1 : 2));
    }
}

// Counts the calls that a signal interrupted.
struct Interrupted final : Watch {
    std::atomic<int> now{0};
    bool goOnNow() override { return ++now, true; }
};

void nothing(int) {}

// SIGUSR1 handled, while it lives, without SA_RESTART, as Python's handlers
// are: a call that waits when it comes gives EINTR.
struct Interrupting {
    struct sigaction was = {};
    bool installed = false;
    Interrupting()
    {
        struct sigaction act = {};
        act.sa_handler = nothing;
        sigemptyset(&act.sa_mask);
        installed = sigaction(SIGUSR1, &act, &was) == 0;
    }
    ~Interrupting()
    {
        if (installed)
            sigaction(SIGUSR1, &was, nullptr);
    }
};

TEST_F(RowsTest, AFifoReadOnAfterSignalsInterruptItsOpenAndItsRead)
{
    const std::string path = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const Interrupting handler;
    ASSERT_TRUE(handler.installed);
    Interrupted watch;
    const pthread_t reader = pthread_self();
    // Signals the reader until a call of its has given EINTR: it waits in
    // the open until the writer opens, and in the read until it writes.
    const auto interruptUntil = [&](int calls) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (watch.now < calls && std::chrono::steady_clock::now() < until) {
            pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    std::thread writer([&] {
        interruptUntil(1);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("1 2 3 4 5 6 7 8\n", f);
        std::fflush(f);
        interruptUntil(2);
        std::fputs("8 7 6 5 4 3 2 1\n", f);
        std::fclose(f);
    });
    const Read got = own(readFile(path.c_str(), 4, false, watch));
    writer.join();
    EXPECT_GE(watch.now, 2);
    EXPECT_EQ(got.error, 0);
    EXPECT_TRUE(got.rows == alone("1 2 3 4 5 6 7 8\n8 7 6 5 4 3 2 1\n").rows);
}

// Goes on between blocks, but stops once a signal has interrupted a call:
// Ctrl-C.
struct CtrlC final : Watch {
    std::atomic<int> asked{0};
    bool goOnNow() override { return ++asked, false; }
};

TEST_F(RowsTest, ASignalThatStopsAFifoReadEndsItWhereverItWaits)
{
    for (bool opened : {false, true}) {
        const std::string path = (dir / (opened ? "fifo-opened" : "fifo")).string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // A writer that never writes, or no writer at all: the read waits, or
        // the open does.
        const int writer = opened ? open(path.c_str(), O_RDWR) : -1;
        const Interrupting handler;
        ASSERT_TRUE(handler.installed);
        CtrlC stop;
        const pthread_t reader = pthread_self();
        std::atomic<bool> over{false};
        std::thread signaller([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!over && std::chrono::steady_clock::now() < until) {
                pthread_kill(reader, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const Read got = own(readFile(path.c_str(), 1, false, stop));
        over = true;
        signaller.join();
        if (writer >= 0)
            close(writer);
        EXPECT_GT(stop.asked, 0);
        EXPECT_TRUE(got.rows.empty());
    }
}

TEST(Growing, RowsBeyondAnyMemoryThrowRatherThanGiveNoRoom)
{
    Growing rows;
    EXPECT_THROW(rows.reserve(SIZE_MAX / 64), std::bad_alloc);
}

}  // namespace
}  // namespace tavok::rows
