// tavok-batch --range START:END FILE: only the lines of FILE that begin at
// an offset from START up to, not including, END are answered, where a
// line begins at offset 0 or just after an LF. So ranges that cut a file
// one after the other give, one after the other, the answers of the whole
// file, wherever the cuts fall: inside a line, on an LF, between a CR and
// its LF, past the end. The seed of the random cuts is fixed; TAVOK_SEED
// picks another and TAVOK_RUNS sets how many files are cut.

#include "generator.h"
#include "harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavok {
namespace {

// The shapes a cut can meet: an LF, an empty line, a CR LF, a short line,
// and a last line without its LF. The offsets where lines begin: 0, 20, 21,
// 38 and 45.
const std::string shapes =
    "0 10 10 0 5 15 15 5\n"  // 25
    "\n"                     // 0
    "0 1 1 0 0 1 1 0\r\n"    // 1
    "1 2 3\r\n"              // 0
    "-5 5 5 -5 -5 5 5 -5";   // 100

// The answers of the lines of `range` in the file "pairs", from a run that
// must go well, on as many threads as there are processors and on one,
// which reads a range another way: the same. The tables stop at the first
// range that fails, so that a program that loops is not waited for again.
std::string answersOf(const Sandbox& box, const std::string& range)
{
    const Result r = box.batch({"--range", range, "pairs"});
    EXPECT_EQ(r.status, 0) << "--range " << range << ": " << escaped(r.stderrText);
    EXPECT_EQ(r.stderrText, "") << "--range " << range;
    const Result one = box.batch({"--jobs=1", "--range", range, "pairs"});
    EXPECT_EQ(one.status, 0) << "--range " << range << " on one thread";
    EXPECT_EQ(one.stdoutText, r.stdoutText) << "--range " << range << " on one thread";
    return r.stdoutText;
}

TEST(BatchRange, EveryCutOfAFileGivesItsAnswers)
{
    Sandbox box;
    box.put("pairs", shapes);
    const std::string whole = box.batch({"pairs"}).stdoutText;
    ASSERT_EQ(whole, "25\n0\n1\n0\n100\n");
    for (size_t cut = 0; cut <= shapes.size() + 2; ++cut) {
        const std::string at = std::to_string(cut);
        ASSERT_EQ(answersOf(box, ":" + at) + answersOf(box, at + ":"), whole) << "cut at " << at;
    }
}

struct RangeCase {
    const char* name;
    std::string range;
    std::string answers;
};

std::string rangeName(const testing::TestParamInfo<RangeCase>& info) { return info.param.name; }
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Ranges : public testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, AnswerTheLinesThatBeginInThem)
{
    Sandbox box;
    box.put("pairs", shapes);
    EXPECT_EQ(answersOf(box, GetParam().range), GetParam().answers);
}

INSTANTIATE_TEST_SUITE_P(BatchRange, Ranges, testing::Values(
    RangeCase{"Whole", ":", "25\n0\n1\n0\n100\n"},
    RangeCase{"FromZero", "0:", "25\n0\n1\n0\n100\n"},
    RangeCase{"FirstByteOnly", "0:1", "25\n"},
    RangeCase{"OneByteWhereALineBegins", "20:21", "0\n"},
    RangeCase{"OneByteThatIsAnLF", "19:20", ""},
    RangeCase{"OneByteInsideALine", "5:6", ""},
    RangeCase{"StartJustAfterAnLF", "21:", "1\n0\n100\n"},
    RangeCase{"StartOnTheLFOfACRLF", "37:", "0\n100\n"},
    RangeCase{"StartOnTheCROfACRLF", "36:", "0\n100\n"},
    RangeCase{"EndJustAfterALineStart", ":39", "25\n0\n1\n0\n"},
    RangeCase{"EndOnALineStart", ":38", "25\n0\n1\n"},
    RangeCase{"Empty", "7:7", ""},
    RangeCase{"EmptyOnALineStart", "21:21", ""},
    RangeCase{"EndBeforeStart", "30:3", ""},
    RangeCase{"LastLineWithoutLF", "40:", "100\n"},
    RangeCase{"StartAtTheEnd", std::to_string(shapes.size()) + ":", ""},
    RangeCase{"PastTheEnd", "1000:2000", ""},
    RangeCase{"LargestOffset", "9223372036854775807:", ""}),
    rangeName);

// Plain lines, which the fast reader takes many at a time, cut where one of
// them begins, with more of them after it: the first range stops before
// that line, which is the second's.
TEST(BatchRange, ARunOfPlainLinesStopsWhereTheRangeEnds)
{
    std::string lines;
    std::vector<size_t> starts;
    for (int k = 1; k <= 100; ++k) {
        const std::string n = std::to_string(k);
        starts.push_back(lines.size());
        lines += "0 " + n + " " + n + " 0 0 " + n + " " + n + " 0\n";  // area k^2
    }
    Sandbox box;
    box.put("pairs", lines);
    const std::string whole = box.batch({"pairs"}).stdoutText;
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 100);
    for (size_t k : {1, 2, 37, 64, 65, 90}) {
        const std::string at = std::to_string(starts[k]);
        ASSERT_EQ(answersOf(box, ":" + at) + answersOf(box, at + ":"), whole) << "cut at " << at;
    }
}

// A line longer than any buffer, with a cut at many places in it, and the
// lines around it.
TEST(BatchRange, ALineLongerThanAnyBufferAcrossACut)
{
    const std::string gap(300000, ' ');
    const std::string input = "0 1 1 0 0 1 1 0\n0 10 10 0" + gap + "5 15 15 5\n-1 1 1 -1 -1 1 1 -1\n";
    Sandbox box;
    box.put("pairs", input);
    const std::string whole = "1\n25\n4\n";
    ASSERT_EQ(box.batch({"pairs"}).stdoutText, whole);
    for (size_t cut : {size_t{16}, size_t{17}, size_t{70000}, size_t{65536 + 16}, size_t{300020},
                       input.size() - 21, input.size() - 20}) {
        const std::string at = std::to_string(cut);
        ASSERT_EQ(answersOf(box, ":" + at) + answersOf(box, at + ":"), whole) << "cut at " << at;
    }
}

// Random files of records, intact, damaged and of bytes at random, cut into
// up to eight ranges at random points; some points fall together, and some
// past the end.
TEST(BatchRange, RandomCutsOfRandomFiles)
{
    const uint64_t seed = seedFromEnvironment();
    Generator gen(seed);
    Sandbox box;
    const int files = std::max(4, runsFromEnvironment(1500) / 100);
    for (int f = 0; f < files; ++f) {
        std::string input;
        for (int64_t n = gen.below(300); n > 0; --n)
            input += gen.record() + (gen.chance(10) ? "\r\n" : "\n");
        if (gen.chance(30) && !input.empty())
            input.pop_back();
        box.put("pairs", input);
        const std::string whole = box.batch({"pairs"}).stdoutText;
        std::vector<size_t> cuts;
        for (int64_t n = gen.below(8); n > 0; --n)
            cuts.push_back(static_cast<size_t>(gen.below(static_cast<int64_t>(input.size()) + 10)));
        std::sort(cuts.begin(), cuts.end());
        std::string joined, said;
        std::string from;
        for (size_t cut : cuts) {
            joined += answersOf(box, from + ":" + std::to_string(cut));
            from = std::to_string(cut);
            said += " " + from;
            // A program that fails one range, as by looping until its time
            // is up, is not given the others.
            ASSERT_FALSE(HasFailure()) << "TAVOK_SEED=" << seed << ", file " << f << ", cut at" << said;
        }
        joined += answersOf(box, from + ":");
        ASSERT_EQ(joined, whole) << "TAVOK_SEED=" << seed << ", file " << f << ", cut at" << said;
    }
}

// --strict names a line by its number where every line before it was read,
// which a range from the file's start does; a range from further on names
// it by the offset where it begins.
TEST(BatchRange, StrictReportsNameTheirLines)
{
    Sandbox box;
    box.put("pairs", shapes);
    const Result fromStart = box.batch({"--strict", "--range", ":39", "pairs"});
    EXPECT_EQ(fromStart.status, 3);
    EXPECT_EQ(fromStart.stdoutText, "25\n0\n1\n0\n");
    EXPECT_EQ(consoleText(fromStart.stderrText),
              "tavok-batch: pairs:2: only 0 of 8 numbers\n"
              "tavok-batch: pairs:4: only 3 of 8 numbers\n");
    const Result further = box.batch({"--strict", "--range", "1:", "pairs"});
    EXPECT_EQ(further.status, 3);
    EXPECT_EQ(further.stdoutText, "0\n1\n0\n100\n");
    EXPECT_EQ(consoleText(further.stderrText),
              "tavok-batch: pairs: line at byte 20: only 0 of 8 numbers\n"
              "tavok-batch: pairs: line at byte 38: only 3 of 8 numbers\n");
}

// A range is read from one FILE that can seek; anything else is a usage
// error, said before anything is answered.
struct RangeUsage {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

std::string rangeUsageName(const testing::TestParamInfo<RangeUsage>& info) { return info.param.name; }
void PrintTo(const RangeUsage& u, std::ostream* os) { *os << u.name; }

class RangeUsages : public testing::TestWithParam<RangeUsage> {};

TEST_P(RangeUsages, AreRefused)
{
    const RangeUsage& u = GetParam();
    Sandbox box;
    box.put("pairs", shapes);
    const Result r = box.batch(u.args, "0 1 1 0 0 1 1 0\n");
    EXPECT_EQ(r.status, u.status);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(consoleText(r.stderrText), u.err);
}

const std::string tryHelp = "Try 'tavok-batch --help' for more information.\n";
std::string invalid(const std::string& range)
{
    return "tavok-batch: invalid range '" + range +
           "' (START:END, in bytes; either may be left out)\n" + tryHelp;
}
const std::string oneFile = "tavok-batch: option '--range' takes exactly one FILE\n" + tryHelp;

INSTANTIATE_TEST_SUITE_P(BatchRange, RangeUsages, testing::Values(
    RangeUsage{"NoFile", {"--range", "0:"}, 2, oneFile},
    RangeUsage{"TwoFiles", {"--range", "0:", "pairs", "pairs"}, 2, oneFile},
    RangeUsage{"StandardInput", {"--range", "0:", "-"}, 2,
               "tavok-batch: option '--range' needs a FILE that can seek, not standard input\n" +
                   tryHelp},
    RangeUsage{"NoValue", {"pairs", "--range"}, 2,
               "tavok-batch: option '--range' requires an argument\n" + tryHelp},
    RangeUsage{"NoColon", {"--range", "5", "pairs"}, 2, invalid("5")},
    RangeUsage{"EmptyValue", {"--range=", "pairs"}, 2, invalid("")},
    RangeUsage{"Negative", {"--range", "-1:", "pairs"}, 2, invalid("-1:")},
    RangeUsage{"NotDigits", {"--range", "1:x", "pairs"}, 2, invalid("1:x")},
    RangeUsage{"Signed", {"--range", "+1:2", "pairs"}, 2, invalid("+1:2")},
    RangeUsage{"TwoColons", {"--range", "1:2:3", "pairs"}, 2, invalid("1:2:3")},
    RangeUsage{"Spaces", {"--range", " 1:2", "pairs"}, 2, invalid(" 1:2")},
    RangeUsage{"PastTheLargestOffset", {"--range", "9223372036854775808:", "pairs"}, 2,
               invalid("9223372036854775808:")},
    RangeUsage{"MissingFile", {"--range", "0:", "missing"}, 1,
               "tavok-batch: cannot read missing: No such file or directory\n"}),
    rangeUsageName);

TEST(BatchRange, TakesItsValueAfterAnEqualsSignAndByPrefix)
{
    Sandbox box;
    box.put("pairs", shapes);
    EXPECT_EQ(box.batch({"--range=20:21", "pairs"}).stdoutText, "0\n");
    EXPECT_EQ(box.batch({"pairs", "--ra", "20:21"}).stdoutText, "0\n");
    EXPECT_EQ(box.batch({"--range", "0:1", "--range", "20:21", "pairs"}).stdoutText, "0\n")
        << "the last range given holds";
    EXPECT_EQ(box.batch({"--range", "20:21", "--range", ":", "pairs"}).stdoutText,
              "25\n0\n1\n0\n100\n")
        << "an offset left out is the file's start or end, whatever a range before said";
}

// A pipe cannot seek: a range of one is refused, and nothing is read.
TEST(BatchRange, RefusesAPipe)
{
    if (target().windows)
        GTEST_SKIP() << "Windows has no /dev/stdin to name the pipe by";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "0 1 1 0 0 1 1 0\n", 16), 16);
    close(fds[1]);
    Sandbox box;
    Spawn how;
    how.program = target().batch;
    how.args = {"--range", "0:", "/dev/stdin"};
    how.inputFd = fds[0];
    const Result r = box.finish(box.start(how));
    close(fds[0]);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(consoleText(r.stderrText),
              "tavok-batch: option '--range' needs a FILE that can seek, and /dev/stdin cannot\n" +
                  tryHelp);
}

}  // namespace
}  // namespace tavok
