// tavok-batch's defining property: the line it writes for a record is
// exactly what tavok writes to "tavok.out" when "tavok.inp" holds that
// record. Random records, intact, damaged and of bytes at random, go through
// tavok one at a time and through tavok-batch all at once, on one thread and
// on several, and with its fast reader held to each level below what the
// processor has (TAVOK_BATCH_SIMD), and the answers must agree line for
// line. The seed is fixed; TAVOK_SEED picks another and TAVOK_RUNS sets the
// number of records.

#include "generator.h"
#include "harness.h"

#include <sstream>
#include <string>
#include <vector>

namespace tavok {
namespace {

TEST(BatchAgrees, WithTavokOnEveryRecord)
{
    const uint64_t seed = seedFromEnvironment();
    Generator gen(seed);
    std::vector<std::string> records(static_cast<size_t>(runsFromEnvironment(1500)));
    for (std::string& r : records)
        r = gen.record();

    Sandbox box;
    std::vector<std::string> answers;
    for (const std::string& r : records) {
        box.put("tavok.inp", r);
        const Result t = box.run();
        ASSERT_EQ(t.status, 0) << "tavok on " << escaped(r);
        answers.push_back(t.out);
    }

    // One input of all the records, the last without a final LF half of the
    // time: the end of the input ends it all the same.
    std::string input;
    for (const std::string& r : records)
        input += r + "\n";
    if (gen.chance(50))
        input.pop_back();
    struct Run {
        const char* jobs;
        const char* level;  // TAVOK_BATCH_SIMD, or nullptr for none given
    };
    for (const Run run : {Run{"1", nullptr}, Run{"2", nullptr}, Run{"3", nullptr},
                          Run{"8", nullptr}, Run{"1", "none"}, Run{"1", "sse2"}, Run{"1", "avx2"},
                          Run{"3", "none"}}) {
        SCOPED_TRACE(std::string("--jobs ") + run.jobs + " TAVOK_BATCH_SIMD=" +
                     (run.level != nullptr ? run.level : "(unset)"));
        std::vector<std::string> wrapper;
        if (run.level != nullptr)
            wrapper = {"env", std::string("TAVOK_BATCH_SIMD=") + run.level};
        const Result b = box.batch({"--jobs", run.jobs}, input, wrapper);
        ASSERT_EQ(b.status, 0) << escaped(b.stderrText);
        EXPECT_EQ(b.stderrText, "");
        std::istringstream lines(b.stdoutText);
        std::string line;
        for (size_t i = 0; i < records.size(); ++i) {
            ASSERT_TRUE(std::getline(lines, line)) << "no line for record " << i;
            ASSERT_EQ(line, answers[i]) << "TAVOK_SEED=" << seed << ", record " << i << " "
                                        << escaped(records[i], 2000);
        }
        EXPECT_FALSE(std::getline(lines, line)) << "more lines than records";
        EXPECT_EQ(b.stdoutText.back(), '\n');
    }
}

}  // namespace
}  // namespace tavok
