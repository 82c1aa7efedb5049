// Tests of tavok as its users see it: each case runs the built program in a
// fresh directory, on given bytes in "tavok.inp", and looks only at the bytes
// of "tavok.out", the exit status and what reached the console.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// What one run of the program left behind.
struct Result {
    int status = -1;         // exit status, or 128 + the signal that ended it
    bool written = false;    // whether "tavok.out" exists as a regular file
    std::string out;         // the bytes of "tavok.out"
    std::string stdoutText;  // what the program printed on standard output
    std::string stderrText;  // ... and on standard error
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Shows bytes so that a failing case can be reproduced by hand.
std::string escaped(const std::string& bytes, size_t limit = 400)
{
    std::string shown;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    if (bytes.size() > limit)
        shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return '"' + shown + '"';
}

// A fresh empty working directory for the program, with its console
// captured beside it; all of it is removed afterwards.
class Sandbox {
public:
    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "tavok-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directory(dir());
    }
    ~Sandbox()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The program's working directory.
    fs::path dir() const { return root_ / "work"; }
    fs::path operator/(const std::string& name) const { return dir() / name; }

    void put(const std::string& name, const std::string& bytes) { spit(dir() / name, bytes); }

    // Starts the program with the given arguments and extra environment
    // entries; its standard input is /dev/null.
    pid_t start(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) const
    {
        std::vector<std::string> argv{TAVOK_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (char** e = environ; *e != nullptr; ++e)
            cenv.push_back(*e);
        for (auto& e : env)
            cenv.push_back(const_cast<char*>(e.c_str()));
        cenv.push_back(nullptr);
        // posix_spawn, unlike fork, does not copy this process's memory map,
        // which is large under the sanitizers.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, (root_ / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (root_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&files, dir().c_str());
        pid_t pid = -1;
        const int error = posix_spawn(&pid, cargv[0], &files, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&files);
        if (error != 0)
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
        return pid;
    }

    // Waits for the program; one that hangs is killed and shows as such.
    Result finish(pid_t pid) const
    {
        Result r;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto pause = std::chrono::microseconds(20);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::microseconds(2000));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const fs::path out = dir() / "tavok.out";
        r.written = fs::is_regular_file(fs::symlink_status(out));
        if (r.written)
            r.out = slurp(out);
        r.stdoutText = slurp(root_ / "stdout");
        r.stderrText = slurp(root_ / "stderr");
        return r;
    }

    Result run(const std::vector<std::string>& args = {},
               const std::vector<std::string>& env = {}) const
    {
        return finish(start(args, env));
    }

private:
    fs::path root_;
};

// Runs the program once on the given bytes in "tavok.inp".
Result runOn(const std::string& input)
{
    Sandbox box;
    box.put("tavok.inp", input);
    return box.run();
}

// The run every well-formed input must make: exactly the area's digits,
// exit status 0 and a silent console.
void expectArea(const Result& r, const std::string& area, const std::string& input)
{
    EXPECT_EQ(r.status, 0) << "input " << escaped(input);
    EXPECT_TRUE(r.written) << "input " << escaped(input);
    EXPECT_EQ(r.out, area) << "input " << escaped(input);
    EXPECT_EQ(r.stdoutText, "") << "input " << escaped(input);
    EXPECT_EQ(r.stderrText, "") << "input " << escaped(input);
}

// One row of a table: a name that says what is broken when the row fails,
// the bytes of "tavok.inp" and the bytes "tavok.out" must hold afterwards.
struct Case {
    const char* name;
    std::string input;
    std::string area;
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << escaped(c.input, 80); }

class Area : public testing::TestWithParam<Case> {};

TEST_P(Area, IsWrittenExactly)
{
    const Case& c = GetParam();
    expectArea(runOn(c.input), c.area, c.input);
}

// Most reading cases put the token under test into the second rectangle of
//   -100 100 100 -100 -1 2 3 -4
// which lies inside the first, so each of its coordinates shows in the area:
// 4 wide and 6 high, 24. When reading ends at its x3 the area is 1 * 2 = 2,
// at its y3 it is 4 * 2 = 8, and at its y2 or earlier it is 0.
const std::string big = "-100 100 100 -100 ";

INSTANTIATE_TEST_SUITE_P(Separators, Area, testing::Values(
    Case{"Spaces", big + "-1 2 3 -4", "24"},
    Case{"FinalLineFeed", big + "-1 2 3 -4\n", "24"},
    Case{"OnePerLineLF", "-100\n100\n100\n-100\n-1\n2\n3\n-4\n", "24"},
    Case{"OnePerLineCRLF", "-100\r\n100\r\n100\r\n-100\r\n-1\r\n2\r\n3\r\n-4\r\n", "24"},
    Case{"OnePerLineCR", "-100\r100\r100\r-100\r-1\r2\r3\r-4\r", "24"},
    Case{"Tabs", "-100\t100\t100\t-100\t-1\t2\t3\t-4", "24"},
    Case{"VerticalTabs", "-100\v100\v100\v-100\v-1\v2\v3\v-4", "24"},
    Case{"FormFeeds", "-100\f100\f100\f-100\f-1\f2\f3\f-4", "24"},
    Case{"RunsOfAllSix", " \t\n\v\f\r-100 \t\n\v\f\r100\n\n\n\n100\r\n\r\n-100\f\v"
                         "-1\t\t2  3\r\r-4 \t\n\v\f\r", "24"},
    Case{"TwoRectanglesOnTwoLines", "-100 100 100 -100\r\n-1 2 3 -4\r\n", "24"},
    Case{"NulIsNoSeparator", big + "-1 2 \0 3 -4"s, "2"},
    Case{"NulGluedIsNoSeparator", big + "-1 2\0003 -4"s, "2"},
    Case{"Byte1AIsNoSeparator", big + "-1 2 \x1a 3 -4", "2"},
    Case{"Byte1AGluedEndsReading", big + "-1 2 3\x1a -4", "8"},
    Case{"BackspaceIsNoSeparator", big + "-1 2 \b 3 -4", "2"},
    Case{"FileSeparator1CIsNoSeparator", big + "-1 2 \x1c 3 -4", "2"},
    Case{"UnitSeparator1FIsNoSeparator", big + "-1 2 \x1f 3 -4", "2"},
    Case{"DeleteIsNoSeparator", big + "-1 2 \x7f 3 -4", "2"},
    Case{"Byte80IsNoSeparator", big + "-1 2 \x80 3 -4", "2"},
    Case{"Byte85IsNoSeparator", big + "-1 2 \x85 3 -4", "2"},
    Case{"ByteA0IsNoSeparator", big + "-1 2 \xa0 3 -4", "2"},
    Case{"ByteFFIsNoSeparator", big + "-1 2 \xff 3 -4", "2"},
    Case{"Utf8NoBreakSpaceIsNoSeparator", big + "-1 2 \xc2\xa0 3 -4", "2"},
    Case{"ByteOrderMarkEndsReading", "\xef\xbb\xbf" + big + "-1 2 3 -4", "0"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Tokens, Area, testing::Values(
    Case{"ExplicitPlus", "-100 +100 +100 -100 -1 +2 +3 -4", "24"},
    Case{"SignGluedToPreviousNumber", "-100 100 100-100-1+2+3-4", "24"},
    Case{"MinusZeroAndPlusZero", big + "-0 +2 +3 -0", "6"},
    Case{"LeadingZeros", "-0100 0100 00100 -000100 -01 002 +0003 -00004", "24"},
    Case{"LeadingZeroIsNotOctal", big + "-010 010 010 -010", "400"},
    Case{"MinusBeforeSpaceEndsReading", big + "-1 2 - 3 -4", "2"},
    Case{"PlusBeforeSpaceEndsReading", big + "-1 2 + 3 -4", "2"},
    Case{"TwoMinusesEndReading", big + "-1 2 --3 -4", "2"},
    Case{"PlusMinusEndsReading", big + "-1 2 +-3 -4", "2"},
    Case{"MinusPlusEndsReading", big + "-1 2 -+3 -4", "2"},
    Case{"SignAtEndOfFileEndsReading", big + "-1 2 3 -", "8"},
    Case{"LetterInsteadOfNumberEndsReading", big + "-1 2 x -4", "2"},
    Case{"LettersGluedToNumberEndReading", big + "-1 2 3abc -4", "8"},
    Case{"LettersGluedToEighthNumberAreIgnored", big + "-1 2 3 -4abc", "24"},
    Case{"HexPrefixIsZeroThenEndsReading", big + "-1 2 0x10 -4", "2"},
    Case{"DecimalPointEndsReading", big + "-1 2 3.5 -4", "8"},
    Case{"ExponentEndsReading", big + "-1 2 3e0 -4", "8"},
    Case{"CommaEndsReading", big + "-1 2 3,-4", "8"},
    Case{"UnicodeMinusEndsReading", big + "-1 2 3 \xe2\x88\x92" "4", "8"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Range, Area, testing::Values(
    Case{"LimitsAreStored", "-2147483648 2147483647 2147483647 -2147483648 "
                            "-2147483648 2147483647 2147483647 -2147483648",
         "18446744065119617025"},
    Case{"MaxWithLeadingZerosIsStored", big + "-1 000000000002147483647 3 -4", "416"},
    Case{"MinWithLeadingZerosAtEndOfFileIsStored", big + "-1 2 3 -0000000000002147483648",
         "408"},
    Case{"OnePastMaxIsNotClamped", big + "-1 2 2147483648 -4", "2"},
    Case{"OnePastMinIsNotClamped", big + "-1 2 3 -2147483649", "8"},
    Case{"PastMaxIsNotWrapped", big + "-1 2 4294967299 -4", "2"},
    Case{"PastMinIsNotWrapped", big + "-1 2 3 -4294967300", "8"},
    Case{"PastSixtyFourBitsIsNotWrapped", big + "-1 2 18446744073709551619 -4", "2"},
    Case{"HugeNumberEndsReading", big + "-1 2 99999999999999999999999999999 -4", "2"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(EndOfFile, Area, testing::Values(
    Case{"EmptyFile", "", "0"},
    Case{"SeparatorsOnly", " \t\r\n\v\f\n\n", "0"},
    Case{"LoneSign", "-", "0"},
    Case{"SevenNumbers", big + "-1 2 3", "8"},
    Case{"SevenNumbersAndLineFeed", big + "-1 2 3\n", "8"},
    Case{"NineNumbers", big + "-1 2 3 -4 5", "24"},
    Case{"AnythingAfterEighthIsIgnored", big + "-1 2 3 -4 \0\xff junk - + 12 -99999999999"s, "24"},
    Case{"SignAfterEighthIsIgnored", big + "-1 2 3 -4-", "24"}),
    caseName);

// Inputs are x0 y0 x1 y1 x2 y2 x3 y3. The first point of each rectangle is
// its corner with the smaller x and the larger y.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Area, testing::Values(
    Case{"PartialOverlap", "0 10 10 0 5 15 15 5", "25"},
    Case{"PartialOverlapSwapped", "5 15 15 5 0 10 10 0", "25"},
    Case{"SecondInsideFirst", "0 10 10 0 2 8 4 3", "10"},
    Case{"FirstInsideSecond", "2 8 4 3 0 10 10 0", "10"},
    Case{"EqualRectangles", "1 5 4 2 1 5 4 2", "9"},
    Case{"Cross", "0 6 10 4 4 10 6 0", "4"},
    Case{"NegativeCoordinates", "-5 5 5 -5 -3 3 10 -10", "64"},
    Case{"SmallestArea", "0 1 1 0 0 1 1 0", "1"},
    Case{"TouchingVerticalEdge", "0 10 10 0 10 10 20 0", "0"},
    Case{"TouchingHorizontalEdge", "0 10 10 0 0 20 10 10", "0"},
    Case{"TouchingCorner", "0 10 10 0 10 0 20 -10", "0"},
    Case{"ZeroWidth", "3 10 3 0 0 10 10 0", "0"},
    Case{"AllZero", "0 0 0 0 0 0 0 0", "0"},
    Case{"ApartAlongX", "0 10 10 0 20 10 30 0", "0"},
    Case{"ApartAlongY", "0 10 10 0 0 30 10 20", "0"},
    Case{"ApartAlongBothIsNotPositive", "0 10 10 0 20 30 30 20", "0"},
    Case{"LowerLeftFirstGivesZero", "0 0 10 10 5 5 15 15", "0"},
    Case{"EqualLowerLeftFirstGivesZero", "0 0 10 10 0 0 10 10", "0"},
    Case{"XEndsReversedGiveZero", "10 10 0 0 15 15 5 5", "0"},
    Case{"BothAxesReversedGiveZero", "10 0 0 10 15 5 5 15", "0"},
    Case{"BeyondThirtyTwoBits", "0 3 2147483647 0 0 3 2147483647 0", "6442450941"},
    Case{"HalfRangeSquare", "0 2147483647 2147483647 0 0 2147483647 2147483647 0",
         "4611686014132420609"},
    Case{"TwoBillionSquare", "-1000000000 1000000000 1000000000 -1000000000 "
                             "-1000000000 1000000000 1000000000 -1000000000",
         "4000000000000000000"},
    Case{"WidthOfFullRange", "-2147483648 5 2147483647 0 -2147483648 5 2147483647 0",
         "21474836475"},
    Case{"WidthOfFourBillion", "-2000000000 5 2000000000 0 -2000000000 5 2000000000 0",
         "20000000000"},
    Case{"WidthOfTwoToThe31", "-1 5 2147483647 0 -1 5 2147483647 0", "10737418240"},
    Case{"HeightOfFullRange", "-2147483648 2147483647 2147483647 -2147483648 "
                              "0 2147483647 1 -2147483648",
         "4294967295"},
    Case{"FullRangeSquare", "-2147483648 2147483647 2147483647 -2147483648 "
                            "-2147483648 2147483647 2147483647 -2147483648",
         "18446744065119617025"},
    Case{"HugeReversedWidthIsNotPositive", "1 1 -2147483648 0 1 1 -2147483648 0", "0"},
    Case{"HugeReversedHeightIsNotPositive",
         "0 -2147483648 1 2147483647 0 -2147483648 1 2147483647", "0"},
    Case{"HugeGapsAreNotPositive", "-2147483648 -2147483648 -2147483648 -2147483648 "
                                   "2147483647 2147483647 2147483647 2147483647",
         "0"},
    Case{"TouchingAtFullRange", "-2147483648 2147483647 0 -2147483648 "
                                "0 2147483647 2147483647 -2147483648",
         "0"}),
    caseName);

// Inputs larger than any buffer the program may use: the bytes around a
// buffer's end must mean what they always mean.
const size_t mib = 1 << 20;

INSTANTIATE_TEST_SUITE_P(LargeInput, Area, testing::Values(
    Case{"SeparatorsBeforeFirstNumber", std::string(2 * mib + 7, ' ') + "\t\n\v\f\r" + big +
                                            "-1 2 3 -4", "24"},
    Case{"SeparatorsBetweenNumbers", big + "-1 2" + std::string(3 * mib, '\n') + "3 -4", "24"},
    Case{"LeadingZerosOfPositiveNumber", big + "-1 2 " + std::string(2 * mib + 1, '0') + "3 -4",
         "24"},
    Case{"LeadingZerosOfNegativeNumber", big + "-1 2 3 -" + std::string(2 * mib, '0') + "4",
         "24"},
    Case{"LeadingZerosOfMax", big + "-1 " + std::string(2 * mib, '0') + "2147483647 3 -4",
         "416"},
    Case{"LeadingZerosOfOnePastMax", big + "-1 2 " + std::string(2 * mib, '0') + "2147483648 -4",
         "2"},
    Case{"TextAfterEighthNumber", big + "-1 2 3 -4 " + std::string(3 * mib, 'z'), "24"},
    Case{"NumbersAfterEighthNumber", big + "-1 2 3 -4" + std::string(2 * mib, ' ') + "7 7 7",
         "24"}),
    caseName);

// The life of the two files.

// An input that cannot be read counts as eight zeros, silently.
TEST(InputFile, UnreadableGivesZero)
{
    const struct {
        const char* what;
        void (*make)(const fs::path& input);
    } inputs[] = {
        {"missing", [](const fs::path&) {}},
        {"a directory", [](const fs::path& input) { fs::create_directory(input); }},
        {"a dangling symlink",
         [](const fs::path& input) { fs::create_symlink("nowhere/tavok.inp", input); }},
    };
    for (const auto& input : inputs) {
        Sandbox box;
        input.make(box / "tavok.inp");
        expectArea(box.run(), "0", input.what);
    }
}

TEST(OutputFile, LongerOldContentIsTruncated)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5\n");
    box.put("tavok.out", "18446744065119617025\nold result\n");
    expectArea(box.run(), "25", "0 10 10 0 5 15 15 5\n");
}

TEST(OutputFile, ArgumentsStdinAndLocaleAreIgnored)
{
    Sandbox box;
    const std::string input = "-2147483648 2147483647 2147483647 -2147483648 "
                              "-2147483648 2147483647 2147483647 -2147483648";
    box.put("tavok.inp", input);
    box.put("other.inp", "0 1 1 0 0 1 1 0");
    const Result r = box.run({"--help", "-o", "other.inp", "other.inp"},
                             {"LC_ALL=en_US.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=de_DE"});
    expectArea(r, "18446744065119617025", input);
}

// "tavok.out" that cannot be opened or written is the one failure the
// program reports: one line naming the file and the reason, exit status 1.
void expectReported(const Result& r, const std::string& reason)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText, "");
    ASSERT_FALSE(r.stderrText.empty());
    EXPECT_NE(r.stderrText.find("tavok.out"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find(reason), std::string::npos) << r.stderrText;
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << r.stderrText;
    EXPECT_EQ(r.stderrText.back(), '\n') << r.stderrText;
}

TEST(OutputFile, DirectoryIsReportedAndLeftAlone)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5");
    fs::create_directory(box / "tavok.out");
    expectReported(box.run(), "Is a directory");
    EXPECT_TRUE(fs::is_empty(box / "tavok.out"));
}

TEST(OutputFile, FullDiskIsReported)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5");
    fs::create_symlink("/dev/full", box / "tavok.out");
    expectReported(box.run(), "No space left on device");
}

TEST(OutputFile, MissingDirectoryIsReportedAndNothingCreated)
{
    Sandbox box;
    fs::create_symlink("nowhere/tavok.out", box / "tavok.out");
    expectReported(box.run(), "No such file or directory");
    EXPECT_FALSE(fs::exists(box / "nowhere"));
}

TEST(OutputFile, UnwritableWithoutInputIsStillReported)
{
    Sandbox box;
    fs::create_symlink("/dev/full", box / "tavok.out");
    expectReported(box.run(), "No space left on device");
}

// With a FIFO for "tavok.inp" the run can be watched while it reads: the
// output is already there and empty, and the program finishes as soon as
// it has the eighth number, without waiting for the end of the input.
TEST(OutputFile, IsEmptyDuringTheRunAndReadingStopsAtEighthNumber)
{
    Sandbox box;
    box.put("tavok.out", "old result");
    ASSERT_EQ(mkfifo((box / "tavok.inp").c_str(), 0600), 0);
    const pid_t pid = box.start();
    const int fifo = open((box / "tavok.inp").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "0 10 10 0 ", 10), 10);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::file_size(box / "tavok.out") != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(slurp(box / "tavok.out"), "");

    // The separator after the eighth number ends it; the FIFO stays open.
    ASSERT_EQ(write(fifo, "5 15 15 5 ", 10), 10);
    const Result r = box.finish(pid);
    close(fifo);
    expectArea(r, "25", "0 10 10 0 5 15 15 5 ");
}

// Randomized round trips: eight coordinates from every corner of the 32-bit
// range, written in a random layout that keeps their meaning, must give the
// exact area. The seed is fixed; set TAVOK_SEED to try others.

uint64_t seedFromEnvironment()
{
    const char* text = std::getenv("TAVOK_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 20261221;
}

int runsFromEnvironment(int fallback)
{
    const char* text = std::getenv("TAVOK_RUNS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The area as the rules define it, worked out in wide arithmetic.
uint64_t area(const std::vector<int64_t>& c)
{
    const int64_t dx = std::min(c[2], c[6]) - std::max(c[0], c[4]);
    const int64_t dy = std::min(c[1], c[5]) - std::max(c[3], c[7]);
    return dx > 0 && dy > 0 ? static_cast<uint64_t>(dx) * static_cast<uint64_t>(dy) : 0;
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    int64_t below(int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    // Eight coordinates: the limits, small numbers and the full range. The
    // second rectangle is mostly drawn over the first, some of its ends
    // equal to the first's for touching edges, and most corners are put in
    // their roles, so that many areas are positive.
    std::vector<int64_t> coordinates()
    {
        const int64_t lo = INT32_MIN, hi = INT32_MAX;
        const bool small = chance(40);
        const auto any = [&]() -> int64_t {
            if (chance(10))
                return chance(50) ? lo : hi;
            return small ? below(41) - 20 : lo + below(hi - lo + 1);
        };
        std::vector<int64_t> c(8);
        if (chance(25)) {
            // Both rectangles around the origin, where a coordinate read as 0
            // instead of its value still leaves an area, and a different one.
            for (int i = 0; i < 8; ++i) {
                const int64_t size = 1 + (small ? below(20) : below(hi));
                c[i] = i == 0 || i == 3 || i == 4 || i == 7 ? -size : size;
            }
            return c;
        }
        for (int i = 0; i < 4; ++i)
            c[i] = any();
        const bool over = chance(70);
        for (int i = 4; i < 8; ++i) {
            const int64_t a = std::min(c[i % 2], c[i % 2 + 2]);
            const int64_t b = std::max(c[i % 2], c[i % 2 + 2]);
            const int64_t slack = (b - a) / 4 + 2;
            if (!over)
                c[i] = any();
            else if (chance(15))
                c[i] = chance(50) ? a : b;
            else
                c[i] = std::clamp(a - slack + below(b - a + 2 * slack + 1), lo, hi);
        }
        for (int r = 0; r < 8; r += 4) {
            if (chance(80) && c[r] > c[r + 2])
                std::swap(c[r], c[r + 2]);
            if (chance(80) && c[r + 1] < c[r + 3])
                std::swap(c[r + 1], c[r + 3]);
        }
        return c;
    }

    std::string separators(int atLeast)
    {
        static const char* const pieces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"};
        std::string s;
        const int n = atLeast + static_cast<int>(chance(10) ? below(60) : below(3));
        for (int i = 0; i < n; ++i)
            s += pieces[below(7)];
        return s;
    }

    // A number as a user might write it: leading zeros, sometimes a plus.
    std::string number(int64_t v)
    {
        std::string s = v < 0 ? "-" : (chance(20) ? "+" : "");
        if (chance(25))
            s += std::string(static_cast<size_t>(chance(5) ? below(5000) : below(12)), '0');
        const std::string digits = std::to_string(v);
        return s + (v < 0 ? digits.substr(1) : digits);
    }

    // Anything may follow the eighth number, as long as it does not go on
    // with a digit.
    std::string trailing()
    {
        if (chance(40))
            return "";
        std::string s = chance(50) ? separators(1) : std::string(1, "x.,;-+#\0\xff"[below(9)]);
        const int64_t n = chance(10) ? below(20000) : below(20);
        for (int64_t i = 0; i < n; ++i)
            s += static_cast<char>(below(256));
        return s;
    }

    // The input for the coordinates: a sign may be glued to the number before.
    std::string layout(const std::vector<int64_t>& c)
    {
        std::string s = chance(30) ? separators(0) : "";
        for (size_t i = 0; i < c.size(); ++i) {
            const std::string n = number(c[i]);
            if (i > 0)
                s += (n[0] == '-' || n[0] == '+') && chance(30) ? "" : separators(1);
            s += n;
        }
        return s + trailing();
    }

    // The same input with the token at position k damaged, so that reading
    // must end there: coordinate k and every later one count 0.
    std::string damaged(const std::vector<int64_t>& c, size_t k)
    {
        std::string s;
        for (size_t i = 0; i < c.size(); ++i) {
            if (i != k) {
                s += (i > 0 ? separators(1) : "") + number(c[i]);
                continue;
            }
            // Every damage but a glued letter stands apart from the number before.
            const int64_t kind = below(7);
            if (kind <= 4 && i > 0)
                s += separators(1);
            switch (kind) {
            case 0: {  // a byte that cannot begin a token
                static const std::string bad[] = {"x", ".", ",", "#", "_", "*", "\0"s,
                                                  "\x1a", "\x80", "\xff", "\xef\xbb\xbf"};
                s += bad[below(11)] + number(c[i]).substr(0, 3);
                break;
            }
            case 1:  // a lone sign
                s += chance(50) ? "-" : "+";
                if (i + 1 == c.size() && chance(50))
                    return s;
                s += separators(1) + std::to_string(std::abs(c[i]));
                break;
            case 2: {  // two signs
                static const char* const signs[] = {"--", "-+", "+-", "++"};
                s += signs[below(4)] + std::to_string(std::abs(c[i]));
                break;
            }
            case 3:  // one past the range
                s += number(chance(50) ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MIN} - 1);
                break;
            case 4:  // far beyond it, some values 2^32 or 2^64 away from a small one
                if (chance(50)) {
                    static const char* const wraps[] = {"4294967296", "4294967301", "-4294967303",
                                                        "18446744073709551616",
                                                        "-18446744073709551621"};
                    s += wraps[below(5)];
                } else {
                    std::string digits(1, static_cast<char>('1' + below(9)));
                    for (int64_t d = 10 + below(30); d > 0; --d)
                        digits += static_cast<char>('0' + below(10));
                    s += (chance(50) ? "-" : "") + digits;
                }
                break;
            default:  // a letter glued on the end of the number before
                s += std::string(1, static_cast<char>('a' + below(26))) + number(c[i]);
                break;
            }
        }
        return s + trailing();
    }

private:
    std::mt19937_64 rng_;
};

std::string describe(const std::vector<int64_t>& c)
{
    std::ostringstream s;
    for (int64_t v : c)
        s << v << ' ';
    return s.str();
}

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
