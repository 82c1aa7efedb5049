// The engine in process: a regular file, read at offsets, and a pipe, read
// in turn, the two ways tavok-batch reads, answered through a sink that
// keeps what it is given, on one thread and on many.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/engine.h"
#include "engine/side_by_side.h"
#include "pipe_size.h"

namespace tavok {
namespace {

// What a sink was given, all of it: the answers, the reports named as
// tavok-batch names them, and each input's lines.
struct Taken {
    std::string text;
    std::vector<std::string> reports;
    std::map<std::string, uint64_t> lines;
    int takes = 0;
};

// A sink that keeps what it is given, and fails its take number `failAt`
// (0: none). Each take must hold lines, and follow the lines of its input
// taken before.
class KeepingSink final : public Sink {
public:
    explicit KeepingSink(int failAt = 0) : failAt_(failAt) {}

    bool take(const Results& r, const Lines& lines) override
    {
        ++taken.takes;
        EXPECT_GT(r.lines, 0u) << "a take of no lines of " << lines.name;
        EXPECT_EQ(lines.before, taken.lines[lines.name]) << "a take of " << lines.name;
        taken.lines[lines.name] += r.lines;
        taken.text.append(r.text.get(), r.used);
        for (int k = 0; k < r.reported; ++k) {
            const Results::Report& report = r.reports[k];
            taken.reports.push_back(
                lines.name + ":" +
                (lines.byOffset ? "byte " + std::to_string(report.at)
                                : std::to_string(lines.before + report.line)) +
                ": " + report.said);
        }
        return taken.takes != failAt_;
    }

    Taken taken;

private:
    int failAt_;
};

// One input as the engine is given it: its bytes, in a regular file or
// coming down a pipe, and the range of them to answer.
struct Given {
    std::string name;
    std::string bytes;
    bool piped = false;
    Range range = Range();
};

// A regular file that holds `bytes`, positioned at its start, and gone once
// closed.
std::FILE* fileOf(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr)
        return nullptr;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::fflush(f), 0);
    EXPECT_EQ(lseek(fileno(f), 0, SEEK_SET), 0);
    return f;
}

// Answers one input, from a file or down a pipe that a thread writes.
Answered answerOne(Engine& engine, const Given& given)
{
    if (!given.piped) {
        std::FILE* f = fileOf(given.bytes);
        if (f == nullptr)
            return {};
        const Answered a = engine.answer(fileno(f), given.name, given.range);
        std::fclose(f);
        return a;
    }
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const std::string& bytes = given.bytes;
    std::thread writer([&bytes, &ends] {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    const Answered a = engine.answer(ends[0], given.name, given.range);
    writer.join();
    close(ends[0]);
    return a;
}

Settings settingsOf(int jobs, bool strict, size_t pieceSize)
{
    Settings settings;
    settings.jobs = jobs;
    settings.strict = strict;
    settings.level = chooseLevel(nullptr);
    settings.pieceSize = pieceSize;
    return settings;
}

// The inputs answered one after another by one engine, which hands on what
// is left as it goes, with no call of end().
Taken answerInputs(const std::vector<Given>& inputs, int jobs, bool strict, size_t pieceSize = 64)
{
    KeepingSink sink;
    {
        Engine engine(settingsOf(jobs, strict, pieceSize), sink);
        for (const Given& given : inputs)
            EXPECT_EQ(answerOne(engine, given).error, 0) << given.name;
    }
    return sink.taken;
}

Taken answerBytes(const std::string& bytes, int jobs, bool strict, size_t pieceSize = 64,
                  bool piped = false)
{
    return answerInputs({Given{"in", bytes, piped}}, jobs, strict, pieceSize);
}

// Many lines, some of them long, one of them reported, the last without LF.
std::string manyLines()
{
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += std::to_string(-i) + " 10 10 0 5 5 15 " + std::to_string(-i % 7) + "\n";
    s += std::string(200, ' ') + "0 10 10 0 5 5 15 -5\n";
    s += "0 10 10 0 5 5 15 -5 x\n";
    s += "-2147483648 2147483647 2147483647 -2147483648 -2147483648 2147483647 2147483647 -2147483648";
    return s;
}

TEST(Engine, AFileAndAPipeGiveTheSameOnAnyThreads)
{
    const std::string bytes = manyLines();
    const Taken one = answerBytes(bytes, 1, true);
    ASSERT_EQ(one.reports, std::vector<std::string>{"in:302: text after the 8th number"});
    ASSERT_EQ(one.text.substr(one.text.size() - 21), "18446744065119617025\n");
    EXPECT_EQ(one.lines.at("in"), 303u);
    for (const bool piped : {false, true}) {
        for (const int jobs : {1, 2, 5}) {
            SCOPED_TRACE(std::string(piped ? "piped" : "a file") + ", jobs " + std::to_string(jobs));
            const Taken t = answerBytes(bytes, jobs, true, 64, piped);
            EXPECT_EQ(t.text, one.text);
            EXPECT_EQ(t.reports, one.reports);
        }
    }
}

// One engine answers its inputs one after another, each of its own kind:
// what one left, read or unread, must not reach the next, which gives its
// own lines however it is read.
TEST(Engine, EachOfSeveralInputsGivesItsOwnLines)
{
    const std::string many = manyLines(), two = "0 2 2 0 1 3 3 1 x\n0 3 3 0 1 3 3 1";
    struct Row {
        const char* name;
        bool firstPiped, nextPiped;
    };
    for (const Row& row : {Row{"a pipe after a pipe", true, true}, Row{"a file after a file", false, false},
                           Row{"a pipe after a file", false, true}, Row{"a file after a pipe", true, false}}) {
        const std::vector<Given> inputs = {Given{"first", many, row.firstPiped},
                                           Given{"next", two, row.nextPiped}};
        for (const int jobs : {1, 2, 5}) {
            SCOPED_TRACE(std::string(row.name) + ", jobs " + std::to_string(jobs));
            const Taken t = answerInputs(inputs, jobs, true);
            EXPECT_EQ(t.lines, (std::map<std::string, uint64_t>{{"first", 303}, {"next", 2}}));
            EXPECT_EQ(t.text.substr(t.text.size() - 4), "1\n4\n");
            EXPECT_EQ(t.reports, (std::vector<std::string>{"first:302: text after the 8th number",
                                                           "next:1: text after the 8th number"}));
        }
    }
}

// Down a pipe on threads, a line longer than a piece is read through before
// the piece's bytes, and its answer and report begin the piece: its answer
// must be its own, and it must be answered once, though its piece is used
// again for later lines, or answered again for its reports.
TEST(Engine, ALineLongerThanAPieceInAPipeIsAnsweredOnce)
{
    struct Row {
        const char* name;
        std::string bytes;
        size_t pieceSize;
    };
    std::string shortLines, reported;
    for (int i = 0; i < 100; ++i)
        shortLines += std::to_string(i) + " 10 10 0 5 5 15 -" + std::to_string(i % 9) + "\n";
    for (int i = 0; i < 80; ++i)
        reported += std::to_string(i) + "\n";
    const std::string longLine = std::string(300, ' ') + "-7 11 13 -17 19 23 29 -31\n";
    for (const Row& row : {Row{"before many lines", shortLines + longLine + shortLines, 64},
                           Row{"before a piece's worth of reports", longLine + reported, 1024}}) {
        SCOPED_TRACE(row.name);
        const Taken one = answerBytes(row.bytes, 1, true, row.pieceSize);
        for (const int jobs : {2, 5}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            const Taken t = answerBytes(row.bytes, jobs, true, row.pieceSize, true);
            EXPECT_EQ(t.text, one.text);
            EXPECT_EQ(t.reports, one.reports);
        }
    }
}

// Empty lines give twice their bytes of text, the most any line gives: a
// block of them, and a long line before it, fill one thread's text between
// two reads, which must hold them (a sanitized build sees it overrun).
TEST(Engine, EmptyLinesGiveTwiceTheirBytesOfText)
{
    // The long line gives the longest answer, and its LF begins a block, the
    // rest of which is empty lines.
    const std::string largest =
        "-2147483648 2147483647 2147483647 -2147483648 -2147483648 2147483647 2147483647 -2147483648";
    struct Row {
        const char* name;
        std::string longLine;
        const char* answer;
    };
    for (const Row& row :
         {Row{"a long line in the middle of a block", "1 2 3 4 5 6 7 8" + std::string(3 * block, ' '), "0\n"},
          Row{"the longest answer, its LF the first byte of a block",
              largest + std::string(3 * block - largest.size(), ' '), "18446744065119617025\n"}}) {
        SCOPED_TRACE(row.name);
        const std::string bytes = row.longLine + "\n" + std::string(3 * block, '\n');
        std::string want = row.answer;
        for (size_t k = 0; k < 3 * block; ++k)
            want += "0\n";
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "piped" : "a file");
            EXPECT_EQ(answerBytes(bytes, 1, false, 64, piped).text, want);
        }
    }
}

// A range's lines are its input's, whatever follows them: what the engine
// holds of them when the range ends goes to the sink under that input's
// name before anything of the next is read, and once the engine has gone
// if nothing follows.
TEST(Engine, ARangesLinesAreItsInputsWhateverFollows)
{
    // Two lines in the range, the first of them reported; after it a
    // reported line, and the next input's first line reported too. Every
    // line has an answer of its own.
    const std::string first =
        "5 6 6 5 5 6 6 5\n0 2 2 0 1 3 3 1 x\n0 3 3 0 1 3 3 1\n0 5 5 0 0 5 5 0 y\n";
    const std::string next = "0 6 6 0 0 3 3 0 z\n0 7 7 0 0 7 7 0\n";
    Range range;
    range.start = 1;
    range.end = first.find("0 5 5 0");
    range.given = true;
    const Given cut{"cut", first, false, range};
    const std::string cutReport = "cut:byte 16: text after the 8th number";
    const std::string nextReport = "next:1: text after the 8th number";
    struct Row {
        const char* name;
        std::vector<Given> inputs;
        std::string text;
        std::vector<std::string> reports;
    };
    for (const Row& row :
         {Row{"a file after it", {cut, Given{"next", next}}, "1\n4\n9\n49\n", {cutReport, nextReport}},
          Row{"a pipe after it", {cut, Given{"next", next, true}}, "1\n4\n9\n49\n",
              {cutReport, nextReport}},
          Row{"nothing after it", {cut}, "1\n4\n", {cutReport}}}) {
        for (const int jobs : {1, 3}) {
            SCOPED_TRACE(std::string(row.name) + ", jobs " + std::to_string(jobs));
            const Taken t = answerInputs(row.inputs, jobs, true);
            EXPECT_EQ(t.text, row.text);
            EXPECT_EQ(t.reports, row.reports);
            EXPECT_EQ(t.lines.at("cut"), 2u);
        }
    }
}

// Once the sink has failed, the engine answers nothing more: not the rest
// of that input, nor any input after it.
TEST(Engine, AFailedSinkEndsTheRun)
{
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        KeepingSink sink(1);
        Engine engine(settingsOf(jobs, true, 64), sink);
        answerOne(engine, Given{"first", manyLines()});
        EXPECT_TRUE(engine.stopped());
        answerOne(engine, Given{"second", manyLines()});
        engine.end();
        EXPECT_EQ(sink.taken.takes, 1);
        EXPECT_EQ(sink.taken.lines.count("second"), 0u);
    }
}

#if defined(F_GETPIPE_SZ)
// A pipe is widened before it is read, on one thread or many, so that the
// program writing into it makes fewer, larger writes: the same answers
// either way, which only the pipe's size shows.
TEST(Engine, WidensAPipeBeforeReadingIt)
{
    if (!givesAWidePipe())
        GTEST_SKIP() << "this system gives no pipe a buffer of 1 MiB";
    for (const int jobs : {1, 3}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        ASSERT_EQ(write(ends[1], "0 10 10 0 5 5 15 -5\n", 20), 20);
        close(ends[1]);
        KeepingSink sink;
        {
            Engine engine(settingsOf(jobs, false, 64), sink);
            EXPECT_EQ(engine.answer(ends[0], "piped", Range()).error, 0);
        }
        EXPECT_EQ(pipeSize(ends[0]), widePipe) << "jobs " << jobs;
        EXPECT_EQ(sink.taken.text, "25\n") << "jobs " << jobs;
        close(ends[0]);
    }
}
#endif

// A range needs an input that can seek: of a pipe, the engine answers
// nothing and says that it could not seek, with no error of a read.
TEST(Engine, ARangeOfAPipeIsRefused)
{
    Range range;
    range.start = 2;
    range.given = true;
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        KeepingSink sink;
        {
            Engine engine(settingsOf(jobs, false, 64), sink);
            const Answered a = answerOne(engine, Given{"piped", manyLines(), true, range});
            EXPECT_TRUE(a.cannotSeek);
            EXPECT_TRUE(a.atSeek);
            EXPECT_EQ(a.error, 0);
        }
        EXPECT_EQ(sink.taken.takes, 0);
    }
}

// Two jobs are threads: the caller's thread alone is for one.
// A file read side by side may have grown since it was opened: its size is
// looked at again once the pieces reach the end it had, and it is read on
// to its new end, but not looked at for every piece before that, which
// would cost a system call each.
TEST(SideBySide, LooksAtAFilesSizeAgainOnlyAtItsEnd)
{
    struct Grown final : AtOffsets {
        mutable int looks = 0;
        long readAt(unsigned char*, size_t, uint64_t) const override { return 0; }
        bool sizeNow(uint64_t& size) const override
        {
            ++looks;
            size = 1000;
            return true;
        }
    } file;
    SideBySide pieces(file, 0, 0, 500, 64);
    pieces.begin("grown", UINT64_MAX, false);
    Piece p(64);
    uint64_t last = 0;
    while (pieces.fill(p))
        last = p.offset;
    EXPECT_GE(last + 64, 1000u) << "the file was not read to its new end";
    EXPECT_LT(last, 1000u);
    EXPECT_EQ(file.looks, 2) << "its size looked at where it was opened and where it grew";
}

TEST(Engine, TwoJobsAreThreads)
{
    KeepingSink sink;
    for (const int jobs : {1, 2}) {
        Settings settings;
        settings.jobs = jobs;
        Engine engine(settings, sink);
        EXPECT_EQ(engine.threaded(), jobs > 1) << jobs << " jobs";
    }
}

TEST(Engine, NoBytesGiveNoLines)
{
    for (const bool piped : {false, true})
        for (const int jobs : {1, 3})
            EXPECT_EQ(answerBytes("", jobs, false, 64, piped).takes, 0)
                << (piped ? "piped" : "a file") << ", jobs " << jobs;
}

// An engine on threads closes what it opened for them: a pipe made after it
// has gone gets the descriptors one made before it got.
TEST(Engine, LeavesNoDescriptorOpen)
{
    int before[2], after[2];
    ASSERT_EQ(pipe(before), 0);
    close(before[0]);
    close(before[1]);
    for (const int jobs : {1, 3})
        answerBytes(manyLines(), jobs, false);
    ASSERT_EQ(pipe(after), 0);
    close(after[0]);
    close(after[1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

}  // namespace
}  // namespace tavok
