// tavok-batch's fast reader, at each level of its table of kernels that
// the processor has (AVX-512, AVX2, SSE2), gives every line exactly what the
// rules give it, as they read it byte by byte with the fast reader held to
// none (TAVOK_BATCH_SIMD), which the other tables hold to tavok. The fast
// reader sorts the first 128 bytes of a line into classes sixteen, thirty-
// two or sixty-four at a time, from tables: a byte sorted into the wrong
// class changes an answer or a --strict report. So every byte is put in
// every 16-byte lane of those 128, where each class reads differently:
// before a number's digit, alone between separators, and last on its line.
// A level the processor lacks is skipped, with the features it lacks.

#include "harness.h"
#include "fuzz/levels.h"

#include <string>
#include <vector>

namespace tavok {
namespace {

// The lines, for each byte but LF at `at`. Their numbers are such that the
// first or the last read as 5, -5, d5 or not at all give four areas.
std::string linesWith(size_t at)
{
    const std::string first = "5 100 100 -100 -100 100 100 0";  // x0 first
    const std::string last = "5 100 100 -100 -100 100 100 ";    // y3 after it
    std::string lines;
    for (int b = 0; b < 256; ++b) {
        if (b == '\n')
            continue;
        const char c = static_cast<char>(b);
        if (at >= last.size()) {
            const std::string pad(at - last.size(), ' ');
            lines += pad + last + c + "5\n";
            lines += pad + last + c + " 5\n";
        } else {
            lines += std::string(at, ' ') + c + first + "\n";
            lines += std::string(at, ' ') + c + " " + first + "\n";
        }
        if (at >= first.size())
            lines += std::string(at - first.size(), ' ') + first + c + "\n";
    }
    return lines;
}

class Levels : public testing::TestWithParam<Kernel> {};

TEST_P(Levels, AgreeOnEveryByteInEveryLane)
{
    const Kernel kernel = GetParam();
    const unsigned has = processorFeatures();
    if ((kernel.needs & ~has) != 0)
        GTEST_SKIP() << kernel.name << " is not tested: this processor lacks"
                     << missingFeatures(kernel.needs, has);
    std::string input;
    for (size_t lane = 0; lane < 8; ++lane)
        input += linesWith(16 * lane + 13);
    // Seventeen digits, more than a plain line's number has: the last
    // sixteen alone would be in range, and are, after a leading zero.
    input += "10000000000000005 100 100 -100 -100 100 100 0\n";
    input += "00000000000000005 100 100 -100 -100 100 100 0\n";
    // Sixteen and fifteen digits, in each of the eight places: a lane holds
    // sixteen, and the first digit, in its lane's first places, is all that
    // puts the number out of range.
    for (int place = 0; place < 8; ++place)
        for (const char* wide : {"1000000000000005", "100000000000005"}) {
            for (int k = 0; k < 8; ++k)
                input += std::string(k == 0 ? "" : " ") + (k == place ? wide : k % 2 ? "100" : "-100");
            input += "\n";
        }
    Sandbox box;
    box.put("lines", input);
    const auto run = [&](const char* level) {
        return box.batch({"--strict", "--jobs=1", "lines"}, "",
                         {"env", std::string("TAVOK_BATCH_SIMD=") + level});
    };
    const Result rules = run("none");
    ASSERT_EQ(rules.status, 3) << "--strict reports lines here";
    const Result fast = run(kernel.name);
    EXPECT_EQ(fast.status, rules.status);
    EXPECT_TRUE(fast.stdoutText == rules.stdoutText) << "the answers differ";
    EXPECT_TRUE(fast.stderrText == rules.stderrText) << "the reports differ";
}

std::vector<Kernel> fastLevels()
{
    std::vector<Kernel> fast;
    for (const Kernel& kernel : kernels)
        if (kernel.level != Level::none)
            fast.push_back(kernel);
    return fast;
}

INSTANTIATE_TEST_SUITE_P(Each, Levels, testing::ValuesIn(fastLevels()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tavok
