// Randomized round trips: eight coordinates from every corner of the 32-bit
// range, written in a random layout that keeps their meaning, must give the
// exact area; with one token damaged, reading must end there. The seed is
// fixed; TAVOK_SEED picks another and TAVOK_RUNS sets the number of runs.

#include "generator.h"
#include "harness.h"

#include <string>
#include <vector>

namespace tavok {
namespace {

// Runs the program on each generated input and stops at the first
// difference, showing what is needed to see it again.
template <typename Make>
void roundTrips(int runs, Make make)
{
    const uint64_t seed = seedFromEnvironment();
    Generator gen(seed);
    Sandbox box;
    for (int run = 0; run < runs; ++run) {
        std::vector<int64_t> expected;
        const std::string input = make(gen, expected);
        box.put("tavok.inp", input);
        fs::remove(box / "tavok.out");
        const Result r = box.run();
        const std::string want = std::to_string(area(expected));
        if (r.status != 0 || r.out != want || !r.stdoutText.empty() || !r.stderrText.empty()) {
            ADD_FAILURE() << "TAVOK_SEED=" << seed << ", run " << run << "\ninput "
                          << escaped(input, 2000) << "\ncoordinates " << describe(expected)
                          << "\nwanted " << want << ", got " << escaped(r.out) << " status "
                          << r.status << " stderr " << escaped(r.stderrText);
            return;
        }
    }
}

TEST(RoundTrip, LayoutsKeepTheirMeaning)
{
    roundTrips(runsFromEnvironment(2000), [](Generator& gen, std::vector<int64_t>& expected) {
        expected = gen.coordinates();
        return gen.layout(expected);
    });
}

TEST(RoundTrip, DamagedTokenEndsReading)
{
    roundTrips(runsFromEnvironment(1500), [](Generator& gen, std::vector<int64_t>& expected) {
        expected = gen.coordinates();
        const size_t k = static_cast<size_t>(gen.below(8));
        const std::string input = gen.damaged(expected, k);
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(k), expected.end(), 0);
        return input;
    });
}

}  // namespace
}  // namespace tavok
