// tavok-join as its users run it: the pairs of small sets, given as files
// and on standard input; random sets against the pairs worked out plainly,
// on several thread counts; --strict; the options and usage errors; FILEs
// that cannot be read, a write that fails and memory that runs out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "generator.h"
#include "harness.h"

namespace tavok {
namespace {

// The tavok-join beside the tavok-batch under test.
std::string joinProgram()
{
    std::string path = target().batch;
    const size_t at = path.rfind("tavok-batch");
    return path.replace(at, std::string("tavok-batch").size(), "tavok-join");
}

// Runs tavok-join in `box` with the given arguments and bytes on standard
// input.
Result joinIn(const Sandbox& box, const std::vector<std::string>& args, const std::string& input = "",
              const std::vector<std::string>& wrapper = {})
{
    spit(box.inputFile(), input);
    Spawn how;
    how.program = joinProgram();
    how.args = args;
    how.input = box.inputFile().string();
    how.wrapper = wrapper;
    return box.finish(box.start(how));
}

void expectPairs(const Result& r, const std::string& pairs, const std::string& what)
{
    EXPECT_EQ(r.status, 0) << what << "\n" << r.stderrText;
    EXPECT_EQ(r.stdoutText, pairs) << what;
    EXPECT_EQ(r.stderrText, "") << what;
}

// A row: the lines of A, of B (or none, for A alone) and the pairs written.
struct Fixture {
    const char* name;
    std::string a;
    const char* b;
    std::string pairs;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

class JoinFixtures : public testing::TestWithParam<Fixture> {};

TEST_P(JoinFixtures, GiveTheirPairs)
{
    const Fixture& f = GetParam();
    Sandbox box;
    box.put("a", f.a);
    std::vector<std::string> args = {"a"};
    if (f.b != nullptr) {
        box.put("b", f.b);
        args.push_back("b");
    }
    expectPairs(joinIn(box, args), f.pairs, "from files");
    // The same, A on standard input.
    args[0] = "-";
    expectPairs(joinIn(box, args, f.a), f.pairs, "A on standard input");
}

const std::string largest = "18446744065119617025";

INSTANTIATE_TEST_SUITE_P(
    JoinSets, JoinFixtures,
    testing::Values(
        Fixture{"TwoSetsInOrderOfIThenJ", "0 10 10 0\n20 10 30 0\n", "5 15 25 5\n10 10 20 0\n-5 5 100 4\n",
                "1 1 25\n1 3 10\n2 1 25\n2 3 10\n"},
        Fixture{"OneSetGivesEachPairOnceIBelowJ", "0 10 10 0\n5 15 15 5\n2 8 4 3\n", nullptr,
                "1 2 25\n1 3 10\n"},
        Fixture{"BoxesThatOnlyTouchAreNoPair", "0 10 10 0\n10 10 20 0\n0 0 10 -10\n10 0 20 -10\n",
                nullptr, ""},
        Fixture{"CornersGivenAnotherWayMakeNoBox", "10 10 0 0\n0 0 10 10\n5 5 5 0\n", "0 10 10 0\n", ""},
        Fixture{"EmptyLinesKeepTheirNumbers", "\n\n0 10 10 0\n", "\n5 15 15 5\n", "3 2 25\n"},
        Fixture{"CarriageReturnLineEndsAndNoFinalLineFeed", "0 10 10 0\r\n5 15 15 5", nullptr,
                "1 2 25\n"},
        Fixture{"WhatFollowsTheFourthNumberIsSkipped", "0 10 10 0 99 99 junk\n", "5 15 15 5,\n",
                "1 1 25\n"},
        Fixture{"WhatIsNoNumberCountsAsZero", "0 10 x 0\n-5 5 5 -5\n", "0 10 10\n", "2 1 25\n"},
        // Lines of fewer than four numbers, the rest 0: -5 is -5 0 0 0, no
        // box (-5 1 0 0 would be one), -5 10 is -5 10 0 0 and -5 10 -1 is
        // -5 10 -1 0.
        Fixture{"NumbersMissingAtTheEndAreZero", "-5\n-5 10\n-5 10 -1\n", "-10 10 10 -10\n",
                "2 1 50\n3 1 40\n"},
        Fixture{"TheWhole32BitSquareGivesTheLargestArea",
                "-2147483648 2147483647 2147483647 -2147483648\n",
                "-2147483648 2147483647 2147483647 -2147483648\n", "1 1 " + largest + "\n"},
        Fixture{"EmptyFilesGiveNothing", "", "", ""}),
    [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// The pairs worked out plainly from lines of four numbers.
std::string densePairs(const std::vector<std::vector<int64_t>>& a, const std::vector<std::vector<int64_t>>* b)
{
    std::string out;
    const auto& second = b != nullptr ? *b : a;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = b != nullptr ? 0 : i + 1; j < second.size(); ++j) {
            const std::vector<int64_t>& p = a[i];
            const std::vector<int64_t>& q = second[j];
            const uint64_t s = area({p[0], p[1], p[2], p[3], q[0], q[1], q[2], q[3]});
            if (s > 0)
                out += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + std::to_string(s) + "\n";
        }
    return out;
}

std::vector<std::vector<int64_t>> randomBoxes(Generator& g, size_t n)
{
    std::vector<std::vector<int64_t>> boxes;
    const int64_t plane = g.chance(20) ? int64_t{1} << 32 : 3000;
    for (size_t k = 0; k < n; ++k) {
        const int64_t x = INT32_MIN * (plane > 3000) + g.below(plane), y = INT32_MIN * (plane > 3000) + g.below(plane);
        const int64_t w = g.below(plane / 4), h = g.below(plane / 4);
        const int64_t x1 = std::min<int64_t>(x + w, INT32_MAX), y1 = std::min<int64_t>(y + h, INT32_MAX);
        // A few with their corners the other way.
        boxes.push_back(g.chance(5) ? std::vector<int64_t>{x1, y1, x, y} : std::vector<int64_t>{x, y1, x1, y});
    }
    return boxes;
}

std::string linesOf(const std::vector<std::vector<int64_t>>& boxes)
{
    std::ostringstream os;
    for (const auto& b : boxes)
        os << b[0] << ' ' << b[1] << ' ' << b[2] << ' ' << b[3] << '\n';
    return os.str();
}

// n boxes, all alike, each of area 100: every pair of them overlaps.
std::string sameBoxes(int n)
{
    std::string lines;
    for (int k = 0; k < n; ++k)
        lines += "0 10 10 0\n";
    return lines;
}

TEST(JoinProgram, AgreesWithThePairsWorkedOutOnEveryThreadCount)
{
    const uint64_t seed = seedFromEnvironment();
    Generator g(seed);
    Sandbox box;
    for (int run = 0, runs = runsInShare(6, 1); run < runs; ++run) {
        const auto a = randomBoxes(g, static_cast<size_t>(g.below(400)));
        const auto b = randomBoxes(g, static_cast<size_t>(g.below(400)));
        box.put("a", linesOf(a));
        box.put("b", linesOf(b));
        const std::string alone = densePairs(a, nullptr), against = densePairs(a, &b);
        for (const char* jobs : {"--jobs=1", "--jobs=3", "--jobs=8"}) {
            const std::string what = "TAVOK_SEED=" + std::to_string(seed) + ", run " + std::to_string(run) + ", " + jobs;
            expectPairs(joinIn(box, {jobs, "a"}), alone, what + ", one set");
            expectPairs(joinIn(box, {jobs, "a", "b"}), against, what + ", two sets");
        }
    }
}

// A line --strict reports, what it says, and the pairs still written.
struct Report {
    const char* name;
    std::string line;
    std::string said;
};

void PrintTo(const Report& r, std::ostream* os) { *os << r.name; }

class JoinStrict : public testing::TestWithParam<Report> {};

TEST_P(JoinStrict, ReportsTheLineAndJoinsItsBox)
{
    const Report& r = GetParam();
    Sandbox box;
    box.put("a", "0 10 10 0\n" + r.line + "\n");
    const Result plain = joinIn(box, {"a"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.stderrText, "");
    const Result strict = joinIn(box, {"--strict", "a"});
    EXPECT_EQ(strict.status, r.said.empty() ? 0 : 3);
    EXPECT_EQ(strict.stdoutText, plain.stdoutText);
    EXPECT_EQ(consoleText(strict.stderrText), r.said.empty() ? "" : "tavok-join: a:2: " + r.said + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    JoinLines, JoinStrict,
    testing::Values(Report{"FourCleanNumbers", " 5\t15 15 5 \r", ""},
                    Report{"TooFewNumbers", "5 15 15", "only 3 of 4 numbers"},
                    Report{"EmptyLine", "", "only 0 of 4 numbers"},
                    Report{"TextAfterTheFourth", "5 15 15 5 6", "text after the 4th number"},
                    Report{"NoSeparator", "5 15-15 5", "number 3 of 4 follows number 2 with no separator"},
                    Report{"NoSeparatorBeforeTheLast", "5 15 15-5", "number 4 of 4 follows number 3 with no separator"},
                    Report{"NotANumber", "5 15 x 5", "number 3 of 4: byte 0x78 where a number should begin"},
                    Report{"SignAtTheEnd", "5 15 15 -", "number 4 of 4: a sign with no digits after it"},
                    Report{"SignBeforeNoDigit", "5 +x", "number 2 of 4: byte 0x78 after the sign, not a digit"},
                    Report{"OutOfRange", "5 2147483648 15 5", "number 2 of 4 is out of range"}),
    [](const testing::TestParamInfo<Report>& info) { return std::string(info.param.name); });

TEST(JoinProgram, StrictReportsEachFileByName)
{
    Sandbox box;
    box.put("a", "0 10 10 0 1\n");
    const Result r = joinIn(box, {"--strict", "a", "-"}, "5 15 15\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.stdoutText, "1 1 50\n");
    EXPECT_EQ(consoleText(r.stderrText),
              "tavok-join: a:1: text after the 4th number\ntavok-join: -:1: only 3 of 4 numbers\n");
}

// A FILE of one byte, which one read of one byte gives whole, is a line.
TEST(JoinProgram, AFileOfOneByteIsALine)
{
    Sandbox box;
    box.put("a", "x");
    for (const char* name : {"a", "-"}) {
        const Result r = joinIn(box, {"--strict", name}, "x");
        EXPECT_EQ(r.status, 3) << name;
        EXPECT_EQ(r.stdoutText, "") << name;
        EXPECT_EQ(consoleText(r.stderrText),
                  "tavok-join: " + std::string(name) + ":1: number 1 of 4: byte 0x78 where a number should begin\n");
    }
}

// The options, each way GNU programs take them.
TEST(JoinProgram, TakesTheOptionsAsGnuProgramsDo)
{
    Sandbox box;
    box.put("a", "0 10 10 0\n5 15 15 5\n");
    box.put("-x", "2 8 4 3\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-j3", "a", "--", "-x"},
                                               {"-j", "3", "a", "--", "-x"},
                                               {"--jobs", "3", "a", "--", "-x"},
                                               {"--j=3", "a", "--", "-x"},
                                               {"a", "--jobs=1024", "--", "-x"}})
        expectPairs(joinIn(box, args), "1 1 10\n", args[0]);
    expectPairs(joinIn(box, {}, "0 10 10 0\n5 15 15 5\n"), "1 2 25\n", "standard input alone");
}

TEST(JoinProgram, HelpAndVersion)
{
    Sandbox box;
    const Result help = joinIn(box, {"--help", "--bad"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.stdoutText.rfind("Usage: tavok-join [OPTION]... [A [B]]\n", 0), 0u) << help.stdoutText;
    EXPECT_NE(help.stdoutText.find("  -j, --jobs=N"), std::string::npos);
    // The options with no short name have none shown.
    for (const char* line : {"\n      --strict    also", "\n      --help      display", "\n      --version   output"})
        EXPECT_NE(help.stdoutText.find(line), std::string::npos) << line;
    EXPECT_EQ(help.stderrText, "");
    // Help wins over operands that would be a usage error.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"a", "b", "c", "--help"}, {"-", "-", "--help"}}) {
        const Result r = joinIn(box, args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.stderrText;
        EXPECT_EQ(r.stdoutText, help.stdoutText) << args[0];
    }
    const Result version = joinIn(box, {"--vers"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.stdoutText.substr(0, version.stdoutText.find('\n')),
              std::string("tavok-join (tavok) ") + TAVOK_VERSION);
}

struct Misuse {
    const char* name;
    std::vector<std::string> args;
    std::string said;
};

void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

class JoinMisused : public testing::TestWithParam<Misuse> {};

TEST_P(JoinMisused, SaysSoWithStatus2)
{
    Sandbox box;
    const Result r = joinIn(box, GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(consoleText(r.stderrText),
              "tavok-join: " + GetParam().said + "\nTry 'tavok-join --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    JoinErrors, JoinMisused,
    testing::Values(Misuse{"UnknownLongOption", {"--bad"}, "unrecognized option '--bad'"},
                    Misuse{"UnknownShortOption", {"-x"}, "invalid option -- 'x'"},
                    Misuse{"ValueToAnOptionThatTakesNone", {"--strict=1"}, "option '--strict' doesn't allow an argument"},
                    Misuse{"JobsWithoutItsValue", {"--jobs"}, "option '--jobs' requires an argument"},
                    Misuse{"ShortJobsWithoutItsValue", {"-j"}, "option requires an argument -- 'j'"},
                    Misuse{"NoJobs", {"--jobs=0"}, "invalid number of jobs '0' (1 to 1024)"},
                    Misuse{"TooManyJobs", {"-j1025"}, "invalid number of jobs '1025' (1 to 1024)"},
                    Misuse{"JobsNotANumber", {"-j", "2x"}, "invalid number of jobs '2x' (1 to 1024)"},
                    Misuse{"JobsThatWouldWrapAround", {"-j", "4294967297"}, "invalid number of jobs '4294967297' (1 to 1024)"},
                    Misuse{"ThreeFiles", {"a", "b", "c d"}, "extra operand 'c d'"},
                    Misuse{"StandardInputTwice", {"-", "-"},
                           "standard input can be read only once: give at most one of A and B as -"}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

TEST(JoinProgram, FilesThatCannotBeReadAreReportedAndNothingIsWritten)
{
    Sandbox box;
    box.put("a", "0 10 10 0\n5 15 15 5\n");
    fs::create_directory(box / "dir");
    const Result r = joinIn(box, {"missing", "dir"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText, "");
    const std::string e = consoleText(r.stderrText);
    const size_t lf = e.find('\n');
    ASSERT_NE(lf, std::string::npos) << e;
    EXPECT_TRUE(isReport(e.substr(0, lf), "tavok-join: cannot read missing: ", "No such file or directory")) << e;
    EXPECT_TRUE(isReport(e.substr(lf + 1, e.size() - lf - 2), "tavok-join: cannot read dir: ", "Is a directory"))
        << e;
    const Result one = joinIn(box, {"a", "x\ny"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.stdoutText, "");
    EXPECT_EQ(consoleText(one.stderrText).rfind("tavok-join: cannot read 'x'$'\\n''y': ", 0), 0u) << one.stderrText;
}

// An answer of many blocks of output, every pair of 400 boxes alike: each
// block is written whole and once, in order.
TEST(JoinProgram, AnAnswerOfManyBlocksIsWrittenWholeInOrder)
{
    Sandbox box;
    box.put("a", sameBoxes(400));
    std::string want;
    for (int i = 1; i <= 400; ++i)
        for (int j = i + 1; j <= 400; ++j)
            want += std::to_string(i) + " " + std::to_string(j) + " 100\n";
    ASSERT_GT(want.size(), size_t{4} << 16);
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        const Result r = joinIn(box, {jobs, "a"});
        EXPECT_EQ(r.status, 0) << jobs;
        EXPECT_TRUE(r.stdoutText == want) << jobs << ": " << r.stdoutText.size() << " bytes, not " << want.size();
        EXPECT_EQ(r.stderrText, "") << jobs;
    }
}

TEST(JoinProgram, AFailedWriteIsReported)
{
    if (target().windows)
        GTEST_SKIP() << "Windows has no /dev/full";
    Sandbox box;
    // More pairs than one block of output.
    box.put("a", sameBoxes(2000));
    spit(box.inputFile(), "");
    Spawn how;
    how.program = joinProgram();
    how.args = {"a"};
    how.outputFd = open("/dev/full", O_WRONLY);
    ASSERT_GE(how.outputFd, 0);
    const Result r = box.finish(box.start(how));
    close(how.outputFd);
    EXPECT_EQ(r.status, 1);
    const std::string e = consoleText(r.stderrText);
    EXPECT_TRUE(isReport(e.substr(0, e.find('\n')), "tavok-join: cannot write standard output: ",
                         "No space left on device"))
        << e;
}

TEST(JoinProgram, MemoryThatRunsOutIsReported)
{
    if (!target().runner.empty())
        GTEST_SKIP() << "under an emulator the limit would be the emulator's";
    Sandbox box;
    // Six thousand boxes, all alike: 1.8 * 10^7 pairs, whose answer of 24
    // bytes a pair is more than 256 MiB holds, and few enough to count in
    // seconds in a build made for coverage.
    box.put("a", sameBoxes(6000));
    const Result started = joinIn(box, {"--jobs=1", "--version"}, "", {"prlimit", "--as=" + std::to_string(256 << 20)});
    if (started.status != 0)
        GTEST_SKIP() << "this build cannot run in 256 MiB of address space (a sanitizer's)";
    const Result r = joinIn(box, {"--jobs=1", "a"}, "", {"prlimit", "--as=" + std::to_string(256 << 20)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText, "");
    EXPECT_EQ(consoleText(r.stderrText), "tavok-join: memory exhausted\n");
}

}  // namespace
}  // namespace tavok
