// tavok-batch's failures, and what it says about them: a FILE that cannot be
// read is reported and the others are still answered; standard output that
// cannot be written is reported and stops the run; --strict reports each line
// that is not exactly eight numbers in range; usage errors. Nothing is lost
// silently, and the exit status says which of these happened.

#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavok {
namespace {

const std::string good = "0 10 10 0 5 15 15 5\n";  // 25

// Runs tavok-batch with standard output sent to `fd`, or closed for -1.
Result batchInto(const Sandbox& box, int fd, bool ignorePipe, const std::string& input,
                 const std::vector<std::string>& args = {})
{
    spit(box.inputFile(), input);
    Spawn how;
    how.program = target().batch;
    how.args = args;
    how.input = box.inputFile().string();
    how.outputFd = fd;
    how.closedOutput = fd < 0;
    how.ignorePipe = ignorePipe;
    return box.finish(box.start(how));
}

void expectWriteReported(const Result& r, const std::string& reason)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(isReport(consoleText(r.stderrText),
                         "tavok-batch: cannot write standard output: ", reason + "\n"))
        << escaped(r.stderrText);
}

TEST(BatchErrors, UnreadableFilesAreReportedAndTheOthersAnswered)
{
    const struct {
        const char* what;
        void (*make)(const fs::path& file);
        const char* reason;
    } files[] = {
        {"missing", [](const fs::path&) {}, "No such file or directory"},
        {"a directory", [](const fs::path& file) { fs::create_directory(file); },
         "Is a directory"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        Sandbox box;
        box.put("a", good);
        box.put("b", "0 1 1 0 0 1 1 0");
        f.make(box / "bad");
        const Result r = box.batch({"a", "bad", "-", "b"}, "x\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.stdoutText, "25\n0\n1\n");
        EXPECT_TRUE(isReport(consoleText(r.stderrText), "tavok-batch: cannot read bad: ",
                             std::string(f.reason) + "\n"))
            << escaped(r.stderrText);
    }
}

// Whatever write meets the full disk first: the answers of plain lines, or
// the report of a line too long to be held whole, which is written at once.
TEST(BatchErrors, FullDiskIsReported)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"answers", {}, good},
        {"a report of a long line", {"--strict", "--jobs", "1"},
         "1 1 1 1 1 1 1 1" + std::string(size_t{4} << 20, ' ') + "9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const Result r = batchInto(box, full, false, c.input, c.args);
        close(full);
        expectWriteReported(r, "No space left on device");
    }
}

TEST(BatchErrors, ClosedStandardOutputIsReported)
{
    Sandbox box;
    expectWriteReported(batchInto(box, -1, false, good), "Bad file descriptor");
}

// With nothing to write, a closed standard output has lost nothing.
TEST(BatchErrors, ClosedStandardOutputWithNothingToWriteIsNoError)
{
    Sandbox box;
    const Result r = batchInto(box, -1, false, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderrText, "");
}

// A reader that has gone away: as with cat, SIGPIPE ends the program quietly
// where it has its default action; where it is ignored, the failed write is
// reported like any other. Windows has no SIGPIPE, and reports it always.
TEST(BatchErrors, ReaderGoneAway)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default action");
        Sandbox box;
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        close(p[0]);
        const Result r = batchInto(box, p[1], ignored, good + good);
        close(p[1]);
        if (!ignored && !target().windows) {
            EXPECT_EQ(r.status, 128 + SIGPIPE);
            EXPECT_EQ(r.stderrText, "");
        } else {
            expectWriteReported(r, "Broken pipe");
        }
        EXPECT_EQ(r.stdoutText, "");
    }
}

// --strict: each line that is not exactly eight numbers in range with
// separators between them and only separators around them is reported, with
// its file and line, and still gets its answer.
struct Strict {
    const char* name;
    std::string line;
    const char* area;
    const char* report;  // after "tavok-batch: pairs:2: ", or "" for none
};

std::string strictName(const testing::TestParamInfo<Strict>& info) { return info.param.name; }
void PrintTo(const Strict& s, std::ostream* os) { *os << s.name << ": " << escaped(s.line); }

class StrictLines : public testing::TestWithParam<Strict> {};

// The run on a file "pairs" whose second line is the one under test.
void expectStrict(const Result& r, const Strict& s, const std::string& answers)
{
    EXPECT_EQ(r.stdoutText, answers);
    if (*s.report == '\0') {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.stderrText, "");
    } else {
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(consoleText(r.stderrText), "tavok-batch: pairs:2: " + std::string(s.report) + "\n");
    }
}

TEST_P(StrictLines, AreReportedAndAnswered)
{
    const Strict& s = GetParam();
    Sandbox box;
    // The line under test is the second of three, between two good ones.
    box.put("pairs", good + s.line + "\n" + good);
    expectStrict(box.batch({"--strict", "pairs"}), s, "25\n" + std::string(s.area) + "\n25\n");
}

// The same on a last line that the end of the file ends, which the program
// reads another way than a line it has whole, up to its LF.
TEST_P(StrictLines, AreReportedOnALastLineWithoutLineFeed)
{
    const Strict& s = GetParam();
    if (s.line.empty())
        return;  // an empty last line without its LF is no line at all
    Sandbox box;
    box.put("pairs", good + s.line);
    expectStrict(box.batch({"--strict", "pairs"}), s, "25\n" + std::string(s.area) + "\n");
}

// The same where the plain-line reader cannot take the line: after a run of
// separators that makes it longer than that reader looks, and across the
// end of a block that the first line fills up to a few bytes before it.
TEST_P(StrictLines, AreReportedOnLongLinesAndAcrossABlock)
{
    const Strict& s = GetParam();
    const std::string answers = "25\n" + std::string(s.area) + "\n25\n";
    for (const size_t at : {size_t{0}, size_t{65536 - 5}}) {
        SCOPED_TRACE(at == 0 ? "after 200 separators" : "across a block's end");
        Sandbox box;
        const std::string first =
            at == 0 ? good : good.substr(0, good.size() - 1) + std::string(at - good.size(), ' ') + "\n";
        const std::string line = at == 0 ? std::string(200, ' ') + s.line : s.line;
        box.put("pairs", first + line + "\n" + good);
        expectStrict(box.batch({"--strict", "pairs"}), s, answers);
    }
}

INSTANTIATE_TEST_SUITE_P(Strict, StrictLines, testing::Values(
    Strict{"EightNumbers", "0 10 10 0 5 15 15 5", "25", ""},
    Strict{"SeparatorsAround", " \t0 10 10 0 5 15 15 5\t\v\f\r", "25", ""},
    Strict{"SignsAndLeadingZeros", "-0 +010 010 0 5 15 15 005", "25", ""},
    Strict{"EmptyLine", "", "0", "only 0 of 8 numbers"},
    Strict{"SevenNumbers", "0 10 10 0 5 15 15", "50", "only 7 of 8 numbers"},
    Strict{"Letter", "0 10 x 0 5 15 15 5", "0",
           "number 3 of 8: byte 0x78 where a number should begin"},
    Strict{"Nul", std::string("0 10\0 10", 8), "0",
           "number 3 of 8: byte 0x00 where a number should begin"},
    Strict{"HighByte", "\xff", "0", "number 1 of 8: byte 0xff where a number should begin"},
    Strict{"SignBeforeSeparator", "0 10 10 0 - 15 15 5", "0",
           "number 5 of 8: byte 0x20 after the sign, not a digit"},
    Strict{"TwoSigns", "0 10 10 0 5 15 15 --5", "50",
           "number 8 of 8: byte 0x2d after the sign, not a digit"},
    Strict{"SignAtLineEnd", "0 10 10 0 5 15 15 +", "50",
           "number 8 of 8: a sign with no digits after it"},
    Strict{"OutOfRange", "0 10 10 0 5 15 15 2147483648", "50", "number 8 of 8 is out of range"},
    Strict{"FarOutOfRange", "-99999999999999999999 10 10 0 5 15 15 5", "0",
           "number 1 of 8 is out of range"},
    Strict{"NinthNumber", "0 10 10 0 5 15 15 5 6", "25", "text after the 8th number"},
    Strict{"NinthAndTenth64BytesApart",
           "0 10 10 0 5 15 15 5" + std::string(11, ' ') + "6" + std::string(63, ' ') + "7", "25",
           "text after the 8th number"},
    Strict{"TextGluedToEighth", "0 10 10 0 5 15 15 5x", "25", "text after the 8th number"},
    Strict{"SignAfterEighth", "0 10 10 0 5 15 15 5-", "25", "text after the 8th number"},
    // Numbers that touch are two numbers by the rules, but no separator
    // stands between them.
    Strict{"MinusTouchesFirst", "0-10 10 0 5 15 15 5", "0",
           "number 2 of 8 follows number 1 with no separator"},
    Strict{"PlusTouchesFourth", "0 10 10 0+5 15 15 5", "25",
           "number 5 of 8 follows number 4 with no separator"},
    Strict{"MinusTouchesSeventh", "0 10 10 0 5 15 15-5", "50",
           "number 8 of 8 follows number 7 with no separator"},
    Strict{"TouchingBeforeALaterFault", "0 10 10-0 x", "0",
           "number 4 of 8 follows number 3 with no separator"},
    Strict{"TwoSignsAfterANumber", "0 10 10 0 5+-15 15 5", "0",
           "number 6 of 8: byte 0x2d after the sign, not a digit"},
    Strict{"TouchingAfterLeadingZeros", "0 10 10 0 5 15 0015+005", "25",
           "number 8 of 8 follows number 7 with no separator"}),
    strictName);

TEST(BatchErrors, StrictCountsLinesInEachFileAndNamesStandardInput)
{
    Sandbox box;
    box.put("pairs", good + "x\n" + "\n" + good);
    const Result r = box.batch({"--strict", "pairs", "-"}, good + "1 2 3");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.stdoutText, "25\n0\n0\n25\n25\n0\n");
    EXPECT_EQ(consoleText(r.stderrText),
              "tavok-batch: pairs:2: number 1 of 8: byte 0x78 where a number should begin\n"
              "tavok-batch: pairs:3: only 0 of 8 numbers\n"
              "tavok-batch: -:2: only 3 of 8 numbers\n");
}

// Reports and answers sent to one place, as with 2>&1, stand in the order
// of their lines: each report after its line's answer.
TEST(BatchErrors, StrictReportsFollowTheirAnswers)
{
    Sandbox box;
    spit(box.inputFile(), "0 10 10 0 5 15 15\n" + good + "1-2\n" + good);
    Spawn how;
    how.program = target().batch;
    how.args = {"--strict"};
    how.input = box.inputFile().string();
    how.errorToOutput = true;
    const Result r = box.finish(box.start(how));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(consoleText(r.stdoutText),
              "50\ntavok-batch: -:1: only 7 of 8 numbers\n25\n"
              "0\ntavok-batch: -:3: number 2 of 8 follows number 1 with no separator\n25\n");
}

// The same for a FILE that cannot be opened: its report follows the answers
// of the FILEs before it, the answer to a last line without its LF too.
TEST(BatchErrors, UnreadableFileIsReportedAfterTheAnswersBeforeIt)
{
    Sandbox box;
    box.put("a", good.substr(0, good.size() - 1));
    box.put("b", "0 1 1 0 0 1 1 0\n");
    Spawn how;
    how.program = target().batch;
    how.args = {"a", "missing", "b"};
    how.errorToOutput = true;
    const Result r = box.finish(box.start(how));
    EXPECT_EQ(r.status, 1);
    const std::string text = consoleText(r.stdoutText);
    EXPECT_EQ(text.substr(0, 3), "25\n") << escaped(text);
    EXPECT_TRUE(isReport(text.substr(3, text.size() - 5), "tavok-batch: cannot read missing: ",
                         "No such file or directory\n"))
        << escaped(text);
    EXPECT_EQ(text.substr(text.size() - 2), "1\n") << escaped(text);
}

// A FILE's name in a message is quoted as GNU tools quote names, so that no
// name can split the message or pass for part of it.
TEST(BatchErrors, NamesInMessagesAreQuoted)
{
    const struct {
        const char* name;
        std::string file;
        const char* shown;
        bool windows;  // whether Windows can have a file of that name
    } names[] = {
        {"Plain", "azAZ09%+,-.@_", "azAZ09%+,-.@_", true},
        {"HighBytes", "\x80\xff", "\x80\xff", false},
        {"Delete", "\x7f", "$'\\177'", false},
        {"Empty", "", "''", false},
        {"Space", "a b", "'a b'", true},
        {"LeadingSpace", " a", "' a'", true},
        {"JustOutsideThePlainBytes", "`{@[~", "'`{@[~'", true},
        {"Controls", "\a\r\x06\x0e\x1f\x7f", "$'\\a'$'\\r'$'\\006'$'\\016'$'\\037'$'\\177'", false},
        {"Quote", "it's", "'it'\\''s'", true},
        {"Newline", "x\ny", "'x'$'\\n''y'", false},
        {"Escape", "\x1b[31m", "$'\\033''[31m'", false},
        {"Colon", "bad:3", "'bad:3'", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        if (target().windows && !n.windows)
            continue;
        Sandbox box;
        Result r = box.batch({n.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(isReport(consoleText(r.stderrText),
                             "tavok-batch: cannot read " + std::string(n.shown) + ": ",
                             "No such file or directory\n"))
            << escaped(r.stderrText);
        if (n.file.empty())
            continue;
        box.put(n.file, "x\n");
        r = box.batch({"--strict", n.file});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(consoleText(r.stderrText),
                  "tavok-batch: " + std::string(n.shown) +
                      ":1: number 1 of 8: byte 0x78 where a number should begin\n");
    }
}

// A FILE that cannot be read weighs more than what --strict reports.
TEST(BatchErrors, UnreadableFileWinsOverStrict)
{
    Sandbox box;
    const Result r = box.batch({"--strict", "missing", "-"}, "x\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText, "0\n");
}

// Options, as GNU tools take them: --help and --version answer on standard
// output; an option may be given by a prefix that names no other, takes no
// value, and may stand anywhere before "--"; anything else that looks like
// an option is a usage error, said as getopt_long says it.
struct Usage {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, or its first line for --help and --version
    std::string err;
    std::string input = good;
};

std::string usageName(const testing::TestParamInfo<Usage>& info) { return info.param.name; }
void PrintTo(const Usage& u, std::ostream* os) { *os << u.name; }

class Options : public testing::TestWithParam<Usage> {};

TEST_P(Options, GiveTheirAnswer)
{
    const Usage& u = GetParam();
    Sandbox box;
    box.put("--strict", "0 1 1 0 0 1 1 0\n");  // 1
    const Result r = box.batch(u.args, u.input);
    EXPECT_EQ(r.status, u.status);
    EXPECT_EQ(r.stdoutText.substr(0, r.stdoutText.find('\n') + 1), u.out);
    EXPECT_EQ(consoleText(r.stderrText), u.err);
}

const std::string usageLine = "Usage: tavok-batch [OPTION]... [FILE]...\n";
const std::string versionLine = "tavok-batch (tavok) " TAVOK_VERSION "\n";
const std::string tryHelp = "Try 'tavok-batch --help' for more information.\n";
const std::string withValue = "tavok-batch: option '--strict' doesn't allow an argument\n" + tryHelp;

INSTANTIATE_TEST_SUITE_P(Options, Options, testing::Values(
    Usage{"Help", {"--help"}, 0, usageLine, ""},
    Usage{"HelpByPrefix", {"--he"}, 0, usageLine, ""},
    Usage{"HelpBeforeFiles", {"--help", "missing"}, 0, usageLine, ""},
    Usage{"Version", {"--version"}, 0, versionLine, ""},
    Usage{"VersionByPrefix", {"--v"}, 0, versionLine, ""},
    Usage{"StrictByPrefix", {"--s"}, 3, "0\n",
          "tavok-batch: -:1: number 1 of 8: byte 0x78 where a number should begin\n", "x\n"},
    Usage{"StrictWithValue", {"--strict=yes"}, 2, "", withValue},
    Usage{"PrefixWithValue", {"--st="}, 2, "", withValue},
    Usage{"Unrecognized", {"--bogus"}, 2, "",
          "tavok-batch: unrecognized option '--bogus'\n" + tryHelp},
    Usage{"UnrecognizedWithValue", {"--bogus=1"}, 2, "",
          "tavok-batch: unrecognized option '--bogus=1'\n" + tryHelp},
    Usage{"LongerThanAName", {"--stricter"}, 2, "",
          "tavok-batch: unrecognized option '--stricter'\n" + tryHelp},
    Usage{"AmbiguousPrefix", {"--=1"}, 2, "",
          "tavok-batch: option '--=1' is ambiguous; possibilities: '--strict' '--help' "
          "'--version' '--range' '--jobs'\n" + tryHelp},
    Usage{"ShortOption", {"-s"}, 2, "", "tavok-batch: invalid option -- 's'\n" + tryHelp},
    Usage{"UnrecognizedAfterFile", {"-", "--bogus"}, 2, "",
          "tavok-batch: unrecognized option '--bogus'\n" + tryHelp},
    Usage{"UnrecognizedBeforeHelp", {"--bogus", "--help"}, 2, "",
          "tavok-batch: unrecognized option '--bogus'\n" + tryHelp},
    Usage{"DashDashEndsOptions", {"--", "--strict"}, 0, "1\n", ""},
    Usage{"StrictAfterFile", {"-", "--strict"}, 3, "0\n",
          "tavok-batch: -:1: only 0 of 8 numbers\n", "\n"},
    Usage{"DashIsStandardInput", {"-"}, 0, "25\n", ""},
    Usage{"JobsAsNextArgument", {"--jobs", "3"}, 0, "25\n", ""},
    Usage{"JobsWithValue", {"--jobs=1"}, 0, "25\n", ""},
    Usage{"JobsByPrefix", {"--jo=2"}, 0, "25\n", ""},
    Usage{"ShortJobs", {"-j", "2"}, 0, "25\n", ""},
    Usage{"ShortJobsJoined", {"-j1024"}, 0, "25\n", ""},
    Usage{"ShortJobsJoinedOneDigit", {"-j3"}, 0, "25\n", ""},
    Usage{"JobsZero", {"--jobs=0"}, 2, "",
          "tavok-batch: invalid number of jobs '0' (1 to 1024)\n" + tryHelp},
    Usage{"JobsTooMany", {"-j", "1025"}, 2, "",
          "tavok-batch: invalid number of jobs '1025' (1 to 1024)\n" + tryHelp},
    Usage{"JobsFarTooMany", {"-j", "99999999999999999999"}, 2, "",
          "tavok-batch: invalid number of jobs '99999999999999999999' (1 to 1024)\n" + tryHelp},
    Usage{"JobsWithAQuoteQuotedAsAName", {"--jobs", "'2"}, 2, "",
          "tavok-batch: invalid number of jobs \\''2' (1 to 1024)\n" + tryHelp},
    Usage{"JobsWithAControlByteQuotedAsAName", {"--jobs", "\n2"}, 2, "",
          "tavok-batch: invalid number of jobs $'\\n''2' (1 to 1024)\n" + tryHelp},
    Usage{"JobsNotDigits", {"--jobs", "-2"}, 2, "",
          "tavok-batch: invalid number of jobs '-2' (1 to 1024)\n" + tryHelp},
    Usage{"JobsEmpty", {"--jobs="}, 2, "",
          "tavok-batch: invalid number of jobs '' (1 to 1024)\n" + tryHelp},
    Usage{"JobsMissing", {"--jobs"}, 2, "",
          "tavok-batch: option '--jobs' requires an argument\n" + tryHelp},
    Usage{"ShortJobsMissing", {"-j"}, 2, "",
          "tavok-batch: option requires an argument -- 'j'\n" + tryHelp}),
    usageName);

TEST(BatchErrors, VersionNamesTheCopyrightAndTheLicence)
{
    Sandbox box;
    const Result r = box.batch({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stdoutText, versionLine +
                                "Copyright (C) 2026 the tavok authors.\n"
                                "License MIT: <https://opensource.org/licenses/MIT>.\n"
                                "This is free software: you are free to change and redistribute it.\n"
                                "There is NO WARRANTY, to the extent permitted by law.\n");
}

TEST(BatchErrors, HelpThatCannotBeWrittenIsReported)
{
    Sandbox box;
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Spawn how;
    how.program = target().batch;
    how.args = {"--help"};
    how.outputFd = full;
    const Result r = box.finish(box.start(how));
    close(full);
    expectWriteReported(r, "No space left on device");
}

}  // namespace
}  // namespace tavok
