// The engine and its pool, in process: bytes in memory answered through a
// caller's sink in each form, on one thread and on many, and the pool's own
// promises (order, bounded jobs, a stop).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/caller_sink.h"
#include "engine/engine.h"
#include "engine/fork_join.h"
#include "engine/pool.h"

namespace tavok {
namespace {

// What a caller's sink was given, all of it.
struct Taken {
    std::string text;
    std::vector<uint64_t> areas;
    std::vector<int32_t> pairs;
    std::vector<std::string> reports;
};

// The bytes answered in memory, or, `piped`, as they come down a pipe.
Taken answerBytes(const std::string& bytes, Form form, int jobs, bool strict,
                  size_t pieceSize = 64, bool piped = false)
{
    Taken t;
    CallerSink sink(form, [&t](const Results& r, const Lines& lines) {
        if (r.form == Form::text)
            t.text.append(r.text.get(), r.used);
        t.areas.insert(t.areas.end(), r.areas.begin(), r.areas.end());
        t.pairs.insert(t.pairs.end(), r.pairs.begin(), r.pairs.end());
        for (int k = 0; k < r.reported; ++k)
            t.reports.push_back(lines.name + ":" + std::to_string(lines.before + r.reports[k].line) +
                                ": " + r.reports[k].said);
        return true;
    });
    Settings settings;
    settings.jobs = jobs;
    settings.strict = strict;
    settings.level = chooseLevel(nullptr);
    settings.pieceSize = pieceSize;
    Engine engine(settings, sink);
    if (piped) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        std::thread writer([&bytes, &ends] {
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<size_t>(n);
            }
            close(ends[1]);
        });
        const Answered a = engine.answer(ends[0], "mem");
        EXPECT_EQ(a.error, 0);
        writer.join();
        close(ends[0]);
    } else {
        const Answered a = engine.answer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size(), "mem");
        EXPECT_EQ(a.error, 0);
    }
    engine.end();
    return t;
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

TEST(Engine, BytesInMemoryGiveTheSameInEveryFormOnAnyThreads)
{
    const std::string bytes = manyLines();
    const Taken one = answerBytes(bytes, Form::text, 1, true);
    ASSERT_EQ(one.reports, std::vector<std::string>{"mem:302: text after the 8th number"});
    ASSERT_EQ(one.text.substr(one.text.size() - 21), "18446744065119617025\n");
    for (const int jobs : {1, 2, 5}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        EXPECT_EQ(answerBytes(bytes, Form::text, jobs, true).text, one.text);
        EXPECT_EQ(answerBytes(bytes, Form::text, jobs, true).reports, one.reports);
        const Taken areas = answerBytes(bytes, Form::areas, jobs, false);
        std::string text;
        for (const uint64_t a : areas.areas)
            text += std::to_string(a) + "\n";
        EXPECT_EQ(text, one.text);
        const Taken pairs = answerBytes(bytes, Form::pairs, jobs, false);
        ASSERT_EQ(pairs.pairs.size(), 8 * areas.areas.size());
        EXPECT_EQ(pairs.pairs[8 * 300 + 7], -5);  // the long line's last number
        EXPECT_EQ(pairs.pairs.back(), -2147483648);
    }
}

// Down a pipe on threads, a line longer than a piece is read through before
// the piece's bytes, and its answer and report begin the piece: its eight
// numbers must be its own, and it must be answered once, though its piece
// is used again for later lines, or answered again for its reports.
TEST(Engine, ALineLongerThanAPieceInAPipeIsAnsweredOnceWithItsOwnNumbers)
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
        const Taken one = answerBytes(row.bytes, Form::text, 1, true, row.pieceSize);
        const Taken onePairs = answerBytes(row.bytes, Form::pairs, 1, false, row.pieceSize);
        for (const int jobs : {2, 5}) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            const Taken text = answerBytes(row.bytes, Form::text, jobs, true, row.pieceSize, true);
            EXPECT_EQ(text.text, one.text);
            EXPECT_EQ(text.reports, one.reports);
            EXPECT_EQ(answerBytes(row.bytes, Form::pairs, jobs, false, row.pieceSize, true).pairs,
                      onePairs.pairs);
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
            SCOPED_TRACE(piped ? "piped" : "in memory");
            EXPECT_EQ(answerBytes(bytes, Form::text, 1, false, 64, piped).text, want);
        }
    }
}

// Once the sink has failed, the engine answers nothing more: not the rest
// of that input, nor any input after it.
TEST(Engine, AFailedSinkEndsTheRun)
{
    int takes = 0;
    CallerSink sink(Form::areas, [&takes](const Results&, const Lines&) {
        ++takes;
        return false;
    });
    Settings settings;
    Engine engine(settings, sink);
    const std::string bytes = manyLines();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    engine.answer(p, bytes.size(), "first");
    EXPECT_TRUE(engine.stopped());
    engine.answer(p, bytes.size(), "second");
    engine.end();
    EXPECT_EQ(takes, 1);
}

// Two jobs are threads: the caller's thread alone is for one.
TEST(Engine, TwoJobsAreThreads)
{
    CallerSink sink(Form::areas, [](const Results&, const Lines&) { return true; });
    for (const int jobs : {1, 2}) {
        Settings settings;
        settings.jobs = jobs;
        Engine engine(settings, sink);
        EXPECT_EQ(engine.threaded(), jobs > 1) << jobs << " jobs";
    }
}

TEST(Engine, NoBytesGiveNoLines)
{
    for (const int jobs : {1, 3})
        EXPECT_EQ(answerBytes("", Form::areas, jobs, false).areas.size(), 0u);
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
        answerBytes(manyLines(), Form::areas, jobs, false);
    ASSERT_EQ(pipe(after), 0);
    close(after[0]);
    close(after[1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

// The pool on its own: jobs numbered as they are filled must be finished in
// that order whatever the workers take, no more than `held` exist at once,
// and a finish that says stop ends the filling.
struct Job {
    int number = 0;
};

TEST(Pool, FinishesInTheOrderFilledWithBoundedJobs)
{
    for (const int workers : {1, 2, 8}) {
        int next = 0;
        std::vector<int> finished;
        std::atomic<int> made{0};
        OrderedPool<Job> pool(
            workers, 5,
            [&made] {
                ++made;
                return std::make_unique<Job>();
            },
            [&next](Job& j) {
                if (next == 200)
                    return false;
                j.number = next++;
                return true;
            },
            [](Job& j) { j.number *= 1; },
            [&finished](Job& j) {
                finished.push_back(j.number);
                return true;
            });
        ASSERT_TRUE(pool.running());
        pool.fillAll();
        pool.drain();
        pool.end();
        ASSERT_EQ(finished.size(), 200u);
        for (int k = 0; k < 200; ++k)
            ASSERT_EQ(finished[k], k) << workers << " workers";
        EXPECT_LE(made.load(), 5) << workers << " workers";
    }
}

TEST(Pool, AFinishThatFailsStopsTheFilling)
{
    int next = 0;
    int finished = 0;
    OrderedPool<Job> pool(
        3, 4, [] { return std::make_unique<Job>(); },
        [&next](Job& j) {
            j.number = next++;
            return true;  // for ever, but for the stop
        },
        [](Job&) {},
        [&finished](Job& j) {
            ++finished;
            return j.number < 10;
        });
    pool.fillAll();
    pool.end();
    EXPECT_TRUE(pool.stopped());
    EXPECT_EQ(finished, 11);
}

// With one job and one worker, the job that says stop is the only one: no
// job is pending when the worker sees the stop, and only the worker can wake
// the caller of fillAll then; nothing is filled after the stop.
TEST(Pool, AStopWithNothingPendingEndsTheFillingAtOnce)
{
    int filled = 0;
    OrderedPool<Job> pool(
        1, 1, [] { return std::make_unique<Job>(); },
        [&filled](Job&) {
            ++filled;
            return true;
        },
        [](Job&) {}, [](Job&) { return false; });
    pool.fillAll();
    pool.end();
    EXPECT_TRUE(pool.stopped());
    EXPECT_EQ(filled, 1);
}

// A system that gives the first `gives` threads asked of it, and no more,
// and counts those asked.
class FewThreads final : public ThreadSource {
public:
    explicit FewThreads(int gives) : left_(gives) {}
    bool start(std::vector<std::thread>& into, std::function<void()> loop) const override
    {
        ++asked_;
        if (left_ == 0)
            return false;
        --left_;
        return ThreadSource::start(into, std::move(loop));
    }
    int asked() const { return asked_; }

private:
    mutable int left_;
    mutable int asked_ = 0;
};

// The first thread the pool asks for finishes, the rest fill and work: it
// asks for one and a thread a worker, and none once one is refused.
TEST(Pool, RefusedThreadsLeaveThoseGivenOrNone)
{
    struct Row {
        const char* name;
        int given;
        bool running;
        int asked;
    };
    for (const Row& row :
         {Row{"none at all", 0, false, 1}, Row{"one to finish, none to work", 1, false, 2},
          Row{"one of three workers", 2, true, 3}, Row{"all", 9, true, 4}}) {
        SCOPED_TRACE(row.name);
        const FewThreads system(row.given);
        int next = 0;
        std::vector<int> finished;
        OrderedPool<Job> pool(
            3, 4, [] { return std::make_unique<Job>(); },
            [&next](Job& j) {
                j.number = next++;
                return next <= 50;
            },
            [](Job&) {},
            [&finished](Job& j) {
                finished.push_back(j.number);
                return true;
            },
            system);
        EXPECT_EQ(system.asked(), row.asked);
        ASSERT_EQ(pool.running(), row.running);
        if (!row.running)
            continue;
        pool.fillAll();
        pool.drain();
        pool.end();
        ASSERT_EQ(finished.size(), 50u);
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(finished[k], k);
    }
}

// Every share runs once, on the threads given or on the caller's, and the
// exception of one that throws reaches the caller once all are done.
TEST(ForkJoin, EveryShareRunsOnceOnTheThreadsGiven)
{
    for (const int given : {0, 2, 7}) {
        SCOPED_TRACE(std::to_string(given) + " threads given");
        const FewThreads system(given);
        std::vector<std::atomic<int>> runs(8);
        forkJoin(8, [&runs](int k) { ++runs[static_cast<size_t>(k)]; }, system);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << "share " << k;
        std::atomic<int> done{0};
        EXPECT_THROW(forkJoin(
                         8,
                         [&done](int k) {
                             ++done;
                             if (k == 5)
                                 throw std::runtime_error("share 5");
                         },
                         FewThreads(given)),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 8);
    }
    forkJoin(0, [](int) { FAIL() << "a share of none ran"; });
}

}  // namespace
}  // namespace tavok
