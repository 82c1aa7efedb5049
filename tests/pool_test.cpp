// The engine's threads on their own, in process: the pool's promises
// (order, bounded jobs, a stop, refused threads), the fork-join's and the
// team's, and the parts that work is cut into for their shares.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/fork_join.h"
#include "engine/parts.h"
#include "engine/pool.h"
#include "engine/team.h"

namespace tavok {
namespace {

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

// Parts of [0, n) for the shares of a fork-join: each index in exactly one
// part, the parts in order and each within one of the others' size, where
// n * k overflows as much as where it is small. A part missed or taken
// twice is a pair lost or answered twice.
TEST(Parts, CoverEveryIndexOnceInPartsOfNearlyEqualSize)
{
    struct Row {
        const char* name;
        size_t n, parts;
    };
    const size_t most = SIZE_MAX;
    for (const Row& row : {Row{"none", 0, 4}, Row{"fewer than the parts", 3, 8}, Row{"one part", 1000, 1},
                           Row{"parts that divide it", 1 << 20, 16}, Row{"parts that do not", 1000003, 7},
                           Row{"2^32 - 1, which times 2 overflows 32 bits", UINT32_MAX, 13},
                           Row{"the most, which times 2 overflows", most, 64}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(partStart(row.n, 0, row.parts), 0u);
        EXPECT_EQ(partStart(row.n, row.parts, row.parts), row.n);
        const size_t least = row.n / row.parts;
        for (size_t k = 0; k < row.parts; ++k) {
            const size_t begin = partStart(row.n, k, row.parts), end = partStart(row.n, k + 1, row.parts);
            ASSERT_LE(begin, end) << "part " << k;
            EXPECT_TRUE(end - begin == least || end - begin == least + 1) << "part " << k << ": " << end - begin;
        }
    }
}

// A team over steps of more shares and of fewer: every share of each step
// runs once, each share that has a thread on that same thread every step
// and share 0 on the caller's, and a thread is asked of the system once,
// none after one is refused. A share that throws reaches the caller once
// its step is done, and the next step runs whole.
TEST(Team, RunsEachStepsSharesOnceOnTheThreadsItKeeps)
{
    struct Row {
        const char* name;
        int given, asked;
    };
    for (const Row& row : {Row{"none given", 0, 1}, Row{"two of seven", 2, 3}, Row{"all seven", 9, 7}}) {
        SCOPED_TRACE(row.name);
        const FewThreads system(row.given);
        Team team(system);
        std::mutex m;
        std::map<int, std::thread::id> threadOf;
        const int kept = std::min(row.given, 7);
        const std::thread::id caller = std::this_thread::get_id();
        for (const int count : {3, 8, 0, 8, 1}) {
            std::vector<std::atomic<int>> runs(8);
            team.forkJoin(count, [&](int k) {
                ++runs[static_cast<size_t>(k)];
                std::lock_guard<std::mutex> lock(m);
                threadOf.emplace(k, std::this_thread::get_id());
                EXPECT_EQ(threadOf[k], std::this_thread::get_id()) << "share " << k << " moved";
                EXPECT_EQ(k == 0 || k > kept, threadOf[k] == caller) << "share " << k;
            });
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ(runs[static_cast<size_t>(k)].load(), k < count ? 1 : 0) << "share " << k << " of " << count;
        }
        EXPECT_EQ(system.asked(), row.asked);
        std::atomic<int> done{0};
        EXPECT_THROW(team.forkJoin(8,
                                   [&done](int k) {
                                       ++done;
                                       if (k == 5)
                                           throw std::runtime_error("share 5");
                                   }),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 8);
        done = 0;
        team.forkJoin(8, [&done](int) { ++done; });
        EXPECT_EQ(done.load(), 8);
    }
}

// Where every share throws, on the caller's thread one after another, as
// where the system gives none: the exception the caller gets is the first.
TEST(Team, GivesTheFirstExceptionThrown)
{
    const FewThreads none(0);
    Team team(none);
    try {
        team.forkJoin(3, [](int k) { throw std::runtime_error("share " + std::to_string(k)); });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "share 0");
    }
}

}  // namespace
}  // namespace tavok
