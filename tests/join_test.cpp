// The overlap join in process, against the dense answer: every pair's area
// worked out plainly, for sets small enough to hold N x M of them. Each row
// of the table makes sets of one shape that a sweep can get wrong, and every
// set is joined with itself and against a second, on 1 to 16 threads. The
// seed is fixed; TAVOK_SEED picks another and TAVOK_RUNS sets the number of
// sets each row makes.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <random>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator.h"
#include "held_memory.h"
#include "join/join.h"
#include "join/radix.h"
#include "join/starts.h"
#include "join/strip.h"
#include "join/strips.h"

namespace tavok {
namespace {

using Coordinates = std::vector<int32_t>;

// One pair of the answer.
struct Pair {
    int64_t i, j;
    uint64_t area;
    bool operator==(const Pair& o) const { return i == o.i && j == o.j && area == o.area; }
};

std::ostream& operator<<(std::ostream& os, const Pair& p)
{
    return os << "(" << p.i << ", " << p.j << ", " << p.area << ")";
}

// The area two boxes (x0, y0, x1, y1) share, written out plainly.
uint64_t denseArea(const int32_t* a, const int32_t* b)
{
    const int64_t width = std::min<int64_t>(a[2], b[2]) - std::max<int64_t>(a[0], b[0]);
    const int64_t height = std::min<int64_t>(a[1], b[1]) - std::max<int64_t>(a[3], b[3]);
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// Every pair with a positive area, in order; with `b` null, i < j within a.
std::vector<Pair> dense(const Coordinates& a, const Coordinates* b)
{
    std::vector<Pair> pairs;
    const Coordinates& second = b != nullptr ? *b : a;
    for (size_t i = 0; i < a.size() / 4; ++i)
        for (size_t j = b != nullptr ? 0 : i + 1; j < second.size() / 4; ++j)
            if (const uint64_t s = denseArea(&a[4 * i], &second[4 * j]))
                pairs.push_back({static_cast<int64_t>(i), static_cast<int64_t>(j), s});
    return pairs;
}

std::vector<Pair> joined(const Coordinates& a, const Coordinates* b, int threads,
                         const ThreadSource& source = systemThreads(), size_t stripStarts = 16384)
{
    const join::Boxes first{a.data(), a.size() / 4};
    join::Boxes second;
    if (b != nullptr)
        second = {b->data(), b->size() / 4};
    join::Settings settings;
    settings.threads = threads;
    settings.source = &source;
    settings.stripStarts = stripStarts;
    const join::Overlaps o = join::overlaps(first, b != nullptr ? &second : nullptr, settings);
    std::vector<Pair> pairs;
    for (size_t k = 0; k < o.count; ++k)
        pairs.push_back({o.first[k], o.second[k], o.areas[k]});
    return pairs;
}

// A box in tavok's order from its edges.
void put(Coordinates& c, int64_t left, int64_t bottom, int64_t right, int64_t top)
{
    for (int64_t v : {left, top, right, bottom})
        c.push_back(static_cast<int32_t>(v));
}

// A box of the given size at a random place in [lo, hi) on both axes.
void placed(Generator& g, Coordinates& c, int64_t lo, int64_t hi, int64_t w, int64_t h)
{
    const int64_t x = lo + g.below(std::max<int64_t>(1, hi - lo - w));
    const int64_t y = lo + g.below(std::max<int64_t>(1, hi - lo - h));
    put(c, x, y, x + w, y + h);
}

using Make = std::function<Coordinates(Generator&, int)>;

struct Shape {
    const char* name;
    Make make;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

const Shape shapes[] = {
    {"UniformSmallBoxes",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < n; ++k)
             placed(g, c, 0, 200, 1 + g.below(30), 1 + g.below(30));
         return c;
     }},
    {"AllShareOneXRange",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < n; ++k) {
             const int64_t y = g.below(300);
             put(c, -50, y, 50, y + 1 + g.below(20));
         }
         return c;
     }},
    {"Nested",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < n; ++k) {
             const int64_t d = g.below(n + 1);
             put(c, d, d + g.below(2), 3 * n - d, 3 * n - d - g.below(2));
         }
         return c;
     }},
    {"Identical",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < n; ++k)
             if (g.chance(80))
                 put(c, 5, 5, 9, 9);
             else
                 put(c, 7, 7, 12, 8);
         return c;
     }},
    {"TouchingEdges",
     [](Generator& g, int n) {
         // On a grid of 4, edges meet far more often than boxes overlap.
         Coordinates c;
         for (int k = 0; k < n; ++k) {
             const int64_t x = 4 * g.below(8), y = 4 * g.below(8);
             put(c, x, y, x + 4 * (1 + g.below(2)), y + 4 * (1 + g.below(2)));
         }
         return c;
     }},
    {"InvalidCornerOrders",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < 4 * n; ++k)
             c.push_back(static_cast<int32_t>(g.below(40)));
         return c;
     }},
    {"ThirtyTwoBitExtremes",
     [](Generator& g, int n) {
         const int64_t lo = INT32_MIN, hi = INT32_MAX;
         const int64_t ends[] = {lo, lo + 1, -1, 0, 1, hi - 1, hi};
         Coordinates c;
         for (int k = 0; k < n; ++k) {
             int64_t e[4];
             for (int64_t& v : e)
                 v = g.chance(70) ? ends[g.below(7)] : lo + g.below(hi - lo + 1);
             put(c, std::min(e[0], e[1]), std::min(e[2], e[3]), std::max(e[0], e[1]),
                 std::max(e[2], e[3]));
         }
         return c;
     }},
    {"FewHugeAmongManySmall",
     [](Generator& g, int n) {
         Coordinates c;
         for (int k = 0; k < n; ++k)
             if (g.chance(5))
                 placed(g, c, 0, 100000, 20000 + g.below(80000), 20000 + g.below(80000));
             else
                 placed(g, c, 0, 100000, 1 + g.below(3000), 1 + g.below(3000));
         return c;
     }},
};

class Join : public testing::TestWithParam<Shape> {};

std::string described(const Coordinates& c)
{
    std::ostringstream os;
    for (size_t k = 0; k < c.size(); ++k)
        os << (k % 4 == 0 ? (k ? "; " : "") : " ") << c[k];
    return os.str();
}

TEST_P(Join, AgreesWithTheDenseAreasOnEveryThreadCount)
{
    const uint64_t seed = seedFromEnvironment();
    Generator g(seed);
    const int runs = runsInShare(30, 4);
    for (int run = 0; run < runs; ++run) {
        const Coordinates a = GetParam().make(g, static_cast<int>(g.below(70)));
        const Coordinates b = GetParam().make(g, static_cast<int>(g.below(70)));
        const std::vector<Pair> alone = dense(a, nullptr), against = dense(a, &b);
        // Strips of one thread's share, and strips of a few starts each.
        for (size_t strip : {size_t{16384}, size_t{3}})
            for (int threads : {1, 2, 3, 7, 16}) {
                ASSERT_EQ(joined(a, nullptr, threads, systemThreads(), strip), alone)
                    << "TAVOK_SEED=" << seed << ", run " << run << ", " << threads << " threads, strips of "
                    << strip << ", one set: " << described(a);
                ASSERT_EQ(joined(a, &b, threads, systemThreads(), strip), against)
                    << "TAVOK_SEED=" << seed << ", run " << run << ", " << threads << " threads, strips of "
                    << strip << ", A: " << described(a) << "; B: " << described(b);
            }
    }
}

std::string shapeName(const testing::TestParamInfo<Shape>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Shapes, Join, testing::ValuesIn(shapes), shapeName);

// Many pairs, so that a strip looks for a stop among them and holds back
// whole runs of one i, on threads that the system refuses past the first.
class RefusesAfter : public ThreadSource {
public:
    explicit RefusesAfter(size_t given) : given(given) {}
#if TAVOK_THREADS
    bool start(std::vector<std::thread>& into, std::function<void()> loop) const override
    {
        return into.size() < given && ThreadSource::start(into, std::move(loop));
    }
#endif
    const size_t given;
};

TEST(JoinAlone, ManyPairsOnTheThreadsGiven)
{
    Coordinates a;
    for (int k = 0; k < 400; ++k)
        put(a, k % 7, k % 5, 100 + k % 3, 100 + k % 11);
    const std::vector<Pair> expected = dense(a, nullptr);
    ASSERT_GT(expected.size(), 65536u);
    EXPECT_EQ(joined(a, nullptr, 1), expected);
    EXPECT_EQ(joined(a, nullptr, 5, RefusesAfter(1)), expected);
}

// More boxes than a plain sort is left to, in a chain along x where each
// overlaps the next by a unit square, given in no order, about x = 0.
TEST(JoinAlone, ALargeSetInAChain)
{
    const int n = 100000;
    std::vector<int> at(n);
    for (int k = 0; k < n; ++k)
        at[k] = k;
    std::shuffle(at.begin(), at.end(), std::mt19937(seedFromEnvironment()));
    Coordinates a(4 * n);
    std::vector<int> indexAt(n);
    for (int k = 0; k < n; ++k) {
        indexAt[at[k]] = k;
        const int32_t x = 2 * at[k] - n;
        a[4 * k] = x, a[4 * k + 1] = 1, a[4 * k + 2] = x + 3, a[4 * k + 3] = 0;
    }
    std::vector<Pair> expected;
    for (int p = 0; p + 1 < n; ++p)
        expected.push_back({std::min(indexAt[p], indexAt[p + 1]), std::max(indexAt[p], indexAt[p + 1]), 1});
    std::sort(expected.begin(), expected.end(),
              [](const Pair& x, const Pair& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
    for (int threads : {1, 4})
        EXPECT_EQ(joined(a, nullptr, threads), expected) << threads << " threads";
}

// The sort of the starts and the ends, on more values than a plain sort is
// left to, each a key above its place in the values as given, as the join's
// are: by the whole 32 bits of the keys, every bit of which a run of random
// ones tells apart from its neighbour's, and keeping the order of equal
// keys, of which a few values make many; on one share and on several.
TEST(JoinAlone, SortsByTheUpperHalvesKeepingTheOrderOfEqualOnes)
{
    std::mt19937_64 random(seedFromEnvironment());
    for (uint64_t keys : {uint64_t{1} << 32, uint64_t{5}}) {
        std::vector<uint64_t> values(100000);
        for (size_t p = 0; p < values.size(); ++p)
            values[p] = random() % keys << 32 | p;
        std::vector<uint64_t> expected = values;
        std::sort(expected.begin(), expected.end());
        for (size_t shares : {1, 3}) {
            std::vector<uint64_t> sorted = values;
            Team team;
            join::sortByUpperHalf(sorted, shares, team);
            EXPECT_TRUE(sorted == expected) << keys << " keys, " << shares << " shares";
        }
    }
}

// Every box in one x range, so that all are active at every strip's edge:
// each strip takes them in a batch at a time, and holds no more than its own
// boxes twice over. On threads that the system refuses, one thread sweeps
// all 16 strips, the last of which begins after all but a sixteenth of the
// boxes; a strip that held them all would hold as much as one strip of the
// whole set.
TEST(JoinAlone, AStripHoldsNoMoreThanItsOwnBoxesTwiceOver)
{
    const int n = 100000;
    Coordinates a;
    for (int k = 0; k < n; ++k)
        put(a, 0, 2 * k, 100, 2 * k + 1);
    const auto peakOf = [&](int threads, const ThreadSource& source) {
        const HeldMemory memory;
        EXPECT_TRUE(joined(a, nullptr, threads, source).empty());
        return memory.peak();
    };
    const size_t whole = peakOf(1, systemThreads());
    const size_t inStrips = peakOf(16, RefusesAfter(0));
    EXPECT_LT(inStrips, whole / 4 * 3) << "in one strip " << whole << " bytes at most";
}

// A tree over 2^20 + 1 slots, in one strip: 2^20 boxes one above the
// other in one x range, then one across all of them, which starts last and
// finds every one, to the last slot, where a walk that cut its run of
// slots a node short at any level (each node of level l stands for 16^l
// slots, and 2^20 + 1 is one past a multiple of each) would lose it.
TEST(JoinAlone, ABoxOverEveryLevelOfALargeTreeFindsEachBox)
{
    const int n = (1 << 20) + 1;
    Coordinates a;
    for (int k = 0; k + 1 < n; ++k)
        put(a, 0, 2 * k, 10, 2 * k + 1);
    put(a, 0, -1, 10, 2 * n);
    std::vector<Pair> expected;
    for (int k = 0; k + 1 < n; ++k)
        expected.push_back({k, n - 1, 10});
    EXPECT_EQ(joined(a, nullptr, 1, systemThreads(), SIZE_MAX), expected);
}

// Settings of no threads, or fewer, are taken as one; strips of no starts
// as strips of one.
TEST(JoinAlone, FewerThanOneThreadOrStartIsOne)
{
    const Coordinates a = {0, 10, 10, 0, 5, 15, 15, 5, 8, 9, 9, 8};
    const std::vector<Pair> expected = dense(a, nullptr);
    ASSERT_EQ(expected.size(), 3u);
    for (int threads : {0, -1, INT32_MIN})
        EXPECT_EQ(joined(a, nullptr, threads), expected) << threads << " threads";
    EXPECT_EQ(joined(a, nullptr, 1, systemThreads(), 0), expected) << "strips of no starts";
}

TEST(JoinAlone, EmptySetsGiveNoPairs)
{
    const Coordinates none, one = {0, 10, 10, 0};
    EXPECT_TRUE(joined(none, nullptr, 4).empty());
    EXPECT_TRUE(joined(none, &one, 4).empty());
    EXPECT_TRUE(joined(one, &none, 4).empty());
}

TEST(JoinAlone, StopsWhenTold)
{
    const Coordinates a = {0, 10, 10, 0, 5, 15, 15, 5};
    const join::Boxes boxes{a.data(), 2};
    std::atomic<bool> stop{true};
    join::Settings settings;
    settings.stop = &stop;
    try {
        join::overlaps(boxes, nullptr, settings);
        FAIL() << "the join did not stop";
    } catch (const join::Stopped& e) {
        EXPECT_STREQ(e.what(), "the join was stopped");
    }
}

TEST(JoinAlone, RefusesMoreBoxesThanAnIndexHolds)
{
    // An index fits in 31 bits: 2^31 + 1 boxes are one too many.
    const join::Boxes many{nullptr, (size_t{1} << 31) + 1}, few{nullptr, 0};
    EXPECT_THROW(join::overlaps(many, nullptr, {}), std::length_error);
    EXPECT_THROW(join::overlaps(few, &many, {}), std::length_error);
}

TEST(JoinAlone, AnAnswerTooLargeForMemoryIsBadAlloc)
{
    EXPECT_THROW(join::Buffer<uint64_t>(SIZE_MAX / 4), std::bad_alloc);
}

// Where the sweep is cut: boxes of width 1 side by side, so that none is
// active where the next starts, but for two runs of boxes that each end
// together, one in each half of the starts. A place may be cut where no
// more boxes than a strip's starts are active there, and only there: so
// runs as long as a strip leave every place to cut, and one box longer none
// between where the run's last box starts and where they end; and just
// past where they end, where all of a run's ends and a strip's more are
// counted, it is cut again. On two threads the ends are counted in two
// shares, and each half of the starts is cut on its own, where no place is
// within half a strip of its end; a small set is counted in one share.
// Each strip knows how many boxes are active at its edge: the small set's
// second run begins just before its half, so that the second thread's first
// strip has some.
TEST(JoinStrips, AreCutOnlyWhereNoMoreThanAStripIsActive)
{
    struct Run {
        size_t from, end;  // where its boxes start, and where all end
    };
    struct Set {
        size_t n, size;
        Run runs[2];
    };
    for (const Set& set : {Set{2 * 33168, 1024, {{20000, 30000}, {40000, 50000}}},
                           Set{4096, 64, {{1000, 1500}, {2040, 3000}}}})
        for (const size_t longer : {size_t{0}, size_t{1}}) {
            const size_t n = set.n, size = set.size, run = size + longer;
            const auto inRun = [&](const Run& r, size_t k) { return k >= r.from && k < r.from + run; };
            Coordinates a;
            for (size_t k = 0; k < n; ++k) {
                size_t x1 = k + 1;
                for (const Run& r : set.runs)
                    if (inRun(r, k))
                        x1 = r.end;
                put(a, static_cast<int64_t>(k), 0, static_cast<int64_t>(x1), 1);
            }
            const join::Boxes boxes{a.data(), n};
            const join::Sides sides(boxes, nullptr);
            Team team;
            const join::Starts starts = join::startOrder(sides, 2, team);
            const auto activeAt = [&](size_t p) {
                size_t active = 0;
                for (const Run& r : set.runs)
                    if (p < r.end)
                        active += std::clamp(p, r.from, r.from + run) - r.from;
                return active;
            };
            for (const size_t threads : {size_t{1}, size_t{2}}) {
                // Each strip's starts, and how many boxes are active at its edge.
                std::vector<std::array<size_t, 3>> want, got;
                size_t begin = 0;
                for (size_t t = 0; t < threads; ++t) {
                    const size_t from = n * t / threads, to = n * (t + 1) / threads;
                    for (size_t p = from + size; p + size / 2 < to; p += size)
                        if (activeAt(p) <= size) {
                            want.push_back({begin, p, activeAt(begin)});
                            begin = p;
                        }
                    want.push_back({begin, to, activeAt(begin)});
                    begin = to;
                }
                for (const join::Strip& s : join::cutStrips(sides, starts, threads, size, team))
                    got.push_back({s.from, s.to, s.active});
                EXPECT_EQ(got, want) << n << " boxes, runs of " << run << ", " << threads << " threads";
            }
        }
}

// A strip that keeps as many words as mostKept allows, and no more: one set,
// all boxes over one another, the even ones begun before the strip and the
// odd ones its own, so that in each batch every box held but the one of the
// largest index meets a box of a larger one, whose pair is its own i's. Its
// edge holds as many boxes as it does: two batches, of 2s and s boxes.
TEST(JoinStrips, KeepNoMoreThanTheMostTheyAreGiven)
{
    const size_t s = 50;
    Coordinates a;
    for (size_t k = 0; k < 2 * s; ++k) {
        const int64_t x = static_cast<int64_t>(k % 2 == 0 ? k / 2 : s + k / 2);
        put(a, x, 0, 10 * static_cast<int64_t>(s), 1);
    }
    const join::Boxes boxes{a.data(), 2 * s};
    const join::Sides sides(boxes, nullptr);
    Team team;
    const join::Starts starts = join::startOrder(sides, 1, team);
    const std::vector<int32_t> largest = join::largestEnds(starts, 1, team);
    std::vector<std::atomic<size_t>> perFirst(2 * s + 1);
    const join::Sweep sweep{sides, starts.tags, starts.x1, largest, perFirst.data(), nullptr, nullptr};
    const join::Strip strip{s, 2 * s, s};
    const size_t most = join::mostKept(strip);
    const uint64_t unwritten = 0x5A5A5A5A5A5A5A5Au;
    std::vector<uint64_t> room(most + 1, unwritten);
    join::Kept kept;
    kept.room = room.data();
    join::sweepStrip(sweep, strip.from, strip.to, kept, *join::makeWorkspace());
    // Each batch's count, then its places.
    size_t at = 0;
    for (int batch = 0; batch < 2 && at < most; ++batch)
        at += 1 + static_cast<size_t>(room[at]);
    EXPECT_EQ(at, most);
    EXPECT_EQ(room[most], unwritten) << "a word kept past the room given";
}

// The largest end of each block of starts, the last block short, of one
// start or more, found in one share or in two.
TEST(JoinStrips, KnowTheLargestEndOfEachBlock)
{
    Generator g(7);
    for (const size_t n : {(size_t{1} << 17) + 1, (size_t{1} << 17) + 37}) {
        join::Starts starts;
        for (size_t k = 0; k < n; ++k)
            starts.x1.push_back(static_cast<int32_t>(g.below(int64_t{1} << 32) - (int64_t{1} << 31)));
        std::vector<int32_t> want;
        for (size_t p = 0; p < n; p += join::edgeBlock)
            want.push_back(*std::max_element(starts.x1.begin() + static_cast<std::ptrdiff_t>(p),
                                             starts.x1.begin() + static_cast<std::ptrdiff_t>(std::min(n, p + join::edgeBlock))));
        Team team;
        for (const size_t threads : {size_t{1}, size_t{3}})
            EXPECT_EQ(join::largestEnds(starts, threads, team), want) << n << " starts, " << threads << " threads";
    }
}

}  // namespace
}  // namespace tavok
