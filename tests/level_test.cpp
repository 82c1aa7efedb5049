// Which level of the plain-line reader a processor gets, in process: a
// level too high is a kernel the processor cannot run, and one too low is
// a reader that runs slower than it could, which no answer shows.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "read/level.h"

namespace tavok {
namespace {

unsigned everyFeature()
{
    unsigned every = 0;
    for (const FeatureName& f : featureNames)
        every |= f.feature;
    return every;
}

// A feature that shared its bit with another, or had none, would make a
// processor that lacks one seem to lack the other too, or to have it.
TEST(LevelFeatures, EachHasABitOfItsOwn)
{
    unsigned seen = 0;
    for (const FeatureName& f : featureNames) {
        const unsigned bit = f.feature;
        EXPECT_TRUE(bit != 0 && (bit & (bit - 1)) == 0) << f.name << " is not one bit";
        EXPECT_EQ(seen & bit, 0u) << f.name << " shares its bit";
        seen |= bit;
    }
    for (const Kernel& kernel : kernels)
        EXPECT_EQ(kernel.needs & ~seen, 0u) << kernel.name << " needs a feature that has no name";
}

// What the processor is found to have is what the system lists for it,
// for each feature that a kernel of this build needs. The system's list
// spells AVX-512 VBMI2 "avx512_vbmi2". The saving of the 512-bit registers
// is not in it, but Linux lists no AVX-512 feature where it does not save
// them, and saves them wherever it lists one.
TEST(LevelFeatures, AreThoseTheSystemListsForTheProcessor)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
    }
    if (line.rfind("flags", 0) != 0)
        GTEST_SKIP() << "the system lists no flags of the processor";
    std::set<std::string> listed;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
        std::string name;
        for (char c : word)
            if (c != '_')
                name += c;
        listed.insert(name);
    }
    unsigned needed = 0;
    for (const Kernel& kernel : kernels)
        needed |= kernel.needs;
    const unsigned has = processorFeatures();
    for (const FeatureName& f : featureNames) {
        if ((needed & f.feature) == 0)
            continue;
        const char* name = f.feature == zmmState ? "avx512f" : f.name;
        EXPECT_EQ((has & f.feature) != 0, listed.count(name) == 1) << f.name;
    }
}

// The reader made for a level runs that level's kernel: every kernel but
// none's reads a plain line whole, alone and in a run, and none's leaves
// each to the rules. A reader that ran another row's would answer the same,
// only slower, or on a processor that lacks what that kernel needs.
TEST(PlainReaderAtEachLevel, ReadsPlainLinesOnlyWhereItsKernelDoes)
{
    // As a loop over lines holds them: the 16 bytes before the first
    // readable, and the last of them an LF.
    const std::string lines = "1 2 3 4 5 6 7 8\n-1 -2 3 4 5 6 7 8\n9 9 9 9 9 9 9 9\n";
    const std::string bytes = std::string(16, '\n') + lines + std::string(256, '\n');
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
    const unsigned char* const end = begin + bytes.size() - 16;
    const unsigned has = processorFeatures();
    for (const Kernel& kernel : kernels) {
        if ((kernel.needs & ~has) != 0)
            continue;
        const bool reads = kernel.level != Level::none;
        const PlainReader reader{kernel.level};
        int32_t x[4] = {}, y[4] = {};
        EXPECT_EQ(reader.read(begin, static_cast<size_t>(end - begin), x, y), reads ? size_t{15} : 0) << kernel.name;
        const unsigned char* p = begin;
        uint64_t areas[4] = {};
        EXPECT_EQ(reader.areas(p, begin + lines.size(), end, areas, 4), reads ? size_t{3} : 0) << kernel.name;
        EXPECT_EQ(p - begin, reads ? static_cast<std::ptrdiff_t>(lines.size()) : 0) << kernel.name;
    }
}

// Each row is a processor that lacks what is named, and the level it must
// get. A row whose level this build has no kernel of is skipped.
struct Lacking {
    const char* name;
    unsigned lacks;  // every feature of the table but these
    Level level;
};

class LevelChoice : public testing::TestWithParam<Lacking> {};

TEST_P(LevelChoice, IsTheMostOfWhichTheProcessorHasEveryFeature)
{
    const Lacking row = GetParam();
    bool built = false;
    for (const Kernel& kernel : kernels)
        built = built || kernel.level == row.level;
    if (!built)
        GTEST_SKIP() << "this build has no kernel of that level";
    EXPECT_EQ(static_cast<int>(levelFor(everyFeature() & ~row.lacks)), static_cast<int>(row.level));
}

INSTANTIATE_TEST_SUITE_P(
    Each, LevelChoice,
    testing::Values(Lacking{"Nothing", 0, Level::avx512}, Lacking{"Avx512f", avx512f, Level::avx2},
                    Lacking{"Avx512bw", avx512bw, Level::avx2}, Lacking{"Avx512vl", avx512vl, Level::avx2},
                    Lacking{"Avx512vbmi", avx512vbmi, Level::avx2},
                    Lacking{"Avx512vbmi2", avx512vbmi2, Level::avx2},
                    Lacking{"TheSavingOfZmm", zmmState, Level::avx2},
                    // Only the AVX-512 kernel counts bits.
                    Lacking{"Popcnt", popcnt, Level::avx2}, Lacking{"Bmi1", bmi, Level::sse2},
                    Lacking{"Bmi2", bmi2, Level::sse2}, Lacking{"Avx2AndPopcnt", avx2 | popcnt, Level::sse2},
                    Lacking{"AllButSse2", ~unsigned{sse2}, Level::sse2},
                    Lacking{"Everything", ~0u, Level::none}),
    [](const testing::TestParamInfo<Lacking>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavok
