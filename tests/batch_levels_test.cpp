// tavok-batch's fast reader, at each level the processor has (AVX2, SSE2),
// gives every line exactly what the rules give it, as they read it byte by
// byte with the fast reader held to none (TAVOK_BATCH_SIMD), which the other
// tables hold to tavok. The fast reader sorts the first 128 bytes of a line
// into classes sixteen or thirty-two at a time, from tables: a byte sorted
// into the wrong class changes an answer or a --strict report. So every
// byte is put in every 16-byte lane of those 128, where each class reads
// differently: before a number's digit, alone between separators, and last
// on its line.

#include "harness.h"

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

TEST(Levels, AgreeOnEveryByteInEveryLane)
{
    std::string input;
    for (size_t lane = 0; lane < 8; ++lane)
        input += linesWith(16 * lane + 13);
    Sandbox box;
    box.put("lines", input);
    const auto run = [&](const char* level) {
        return box.batch({"--strict", "--jobs=1", "lines"}, "",
                         {"env", std::string("TAVOK_BATCH_SIMD=") + level});
    };
    const Result rules = run("none");
    ASSERT_EQ(rules.status, 3) << "--strict reports lines here";
    for (const char* level : {"sse2", "avx2"}) {
        const Result fast = run(level);
        EXPECT_EQ(fast.status, rules.status) << level;
        EXPECT_TRUE(fast.stdoutText == rules.stdoutText) << level << ": the answers differ";
        EXPECT_TRUE(fast.stderrText == rules.stderrText) << level << ": the reports differ";
    }
}

}  // namespace
}  // namespace tavok
