// tavok-batch's records: a record is the bytes before an LF, the end of a
// file ends its last record, and each record gets exactly one line, the
// area's digits and LF, however its bytes fall into the program's reads.

#include "harness.h"

#include <string>
#include <vector>

namespace tavok {
namespace {

using namespace std::string_literals;

class Records : public testing::TestWithParam<Case> {};

TEST_P(Records, GiveOneLineEach)
{
    const Case& c = GetParam();
    expectLines(batchOn(c.input), c.area, c.input);
}

// As in the reading tables, the pair under test is mostly the second
// rectangle of -100 100 100 -100 -1 2 3 -4 (area 24), whose every
// coordinate shows in the area: reading that ends at its x3 gives 2, at its
// y3 gives 8.
const std::string big = "-100 100 100 -100 ";
const std::string pair = big + "-1 2 3 -4";

INSTANTIATE_TEST_SUITE_P(Boundaries, Records, testing::Values(
    Case{"LineFeedEndsRecord", pair + "\n", "24\n"},
    Case{"EndOfInputEndsLastRecord", pair, "24\n"},
    Case{"EndOfInputAfterSignEndsIt", pair + "\n" + big + "-1 2 3 -", "24\n8\n"},
    Case{"CarriageReturnLineFeed", pair + "\r\n" + pair + "\r\n", "24\n24\n"},
    Case{"LoneCarriageReturnIsASeparator", "-100 100 100 -100\r-1 2 3 -4\r7\n", "24\n"},
    Case{"EmptyInputGivesNoLine", "", ""},
    Case{"EmptyLineGivesZero", "\n", "0\n"},
    Case{"EmptyLinesEachGiveZero", "\n\n" + pair + "\n\n", "0\n0\n24\n0\n"},
    Case{"FinalLineFeedStartsNoRecord", pair + "\n" + pair + "\n", "24\n24\n"},
    Case{"EmptyLineBeforeALongOne", "\n" + pair + std::string(120, ' ') + "\n", "0\n24\n"},
    Case{"SevenNumbersFromTheFirstByte", "5 10 10 0 5 15 15\n", "50\n"},
    Case{"SeparatorsOnly", " \t\v\f\r \n\t\n", "0\n0\n"},
    Case{"SevenNumbersDoNotBorrowFromNextLine", big + "-1 2 3\n-4\n" + pair, "8\n0\n24\n"},
    Case{"NumberEndsAtLineFeed", big + "-1 2 3\n-4 0 0 0 0 0 0 0", "8\n0\n"},
    Case{"SignBeforeLineFeedEndsReading", big + "-1 2 3 -\n4", "8\n0\n"},
    Case{"BadByteEndsOnlyItsOwnLine", "x\n" + pair + "\n", "0\n24\n"},
    Case{"TextAfterEighthIsSkippedToLineFeed", pair + " junk 1 2 3\n" + pair, "24\n24\n"},
    Case{"TextAfterEighthAtEndOfInput", pair + " junk 1 2 3", "24\n"},
    Case{"NinthNumberIsSkipped", pair + " 5\n", "24\n"},
    Case{"NulInsideLine", big + "-1 2 \0 3 -4\n"s + pair, "2\n24\n"},
    Case{"NulAfterNumberEndsReading", big + "-1 2 3\0 -4\n"s, "8\n"},
    Case{"Byte1AInsideLine", big + "-1 2 \x1a 3 -4\n" + pair, "2\n24\n"},
    Case{"Byte1AAfterNumberEndsReading", big + "-1 2 3\x1a -4\n" + pair, "8\n24\n"},
    Case{"Byte1AAtLineStart", "\x1a\n" + pair + "\n", "0\n24\n"},
    Case{"ByteFFInsideLine", big + "-1 2 \xff 3 -4\n", "2\n"},
    Case{"ByteOrderMarkAtStart", "\xef\xbb\xbf" + pair + "\n" + pair, "0\n24\n"},
    Case{"FullRange", "-2147483648 2147483647 2147483647 -2147483648 "
                      "-2147483648 2147483647 2147483647 -2147483648\n",
         "18446744065119617025\n"}),
    caseName);

// Numbers whose digits run to eight and past, where a reader that takes
// several bytes at a time must join them right, and stop at the right byte.
INSTANTIATE_TEST_SUITE_P(LongNumbers, Records, testing::Values(
    Case{"EightDigits", big + "-1 2 00000003 -4\n", "24\n"},
    Case{"EightDigitsAtLineEnd", big + "-1 2 3 -00000004\n", "24\n"},
    Case{"EightDigitsAtInputEnd", big + "-1 2 3 -00000004", "24\n"},
    Case{"NineDigitsAtLineEnd", big + "-1 2 3 -000000004\n", "24\n"},
    Case{"SixteenDigits", big + "-1 2 0000000000000003 -4\n", "24\n"},
    Case{"SeventeenDigits", big + "-1 2 00000000000000003 -4\n", "24\n"},
    Case{"EightDigitValue", "-12345678 12345678 12345678 -12345678 -1 2 3 -4\n", "24\n"},
    Case{"EightDigitValueInArea", "0 1 87654321 0 0 1 87654321 0\n", "87654321\n"},
    Case{"TenDigitsInArea", "0 1 2147483647 0 -5 1 2147483647 0\n", "2147483647\n"},
    Case{"MaxAfterZeros", big + "-1 2 000000002147483647 -4\n", "606\n"},
    Case{"OnePastMaxAfterZeros", big + "-1 2 000000002147483648 -4\n", "2\n"},
    Case{"MinAfterZeros", big + "-1 2 3 -00000002147483648\n", "408\n"},
    Case{"OnePastMinAfterZeros", big + "-1 2 3 -00000002147483649\n", "8\n"},
    Case{"MaxTimesTenIsOutOfRange", big + "-1 2 21474836470 -4\n", "2\n"},
    Case{"LimitDigitsThenMore", big + "-1 2 214748364700000000 -4\n", "2\n"},
    Case{"DigitsGluedToLetters", big + "-1 2 12345678x -4\n", "202\n"},
    Case{"SignThenEightDigits", big + "-1 +00000002 3 -4\n", "24\n"},
    Case{"SignThenLineFeed", big + "-1 2 3 +\n" + pair, "8\n24\n"},
    Case{"SignThenSeparator", big + "-1 2 - 3 -4\n", "2\n"},
    Case{"TwoSigns", big + "-1 2 +-3 -4\n", "2\n"},
    Case{"SignGluedToNumberBefore", "-100 100 100-100-1+2+3-4\n", "24\n"},
    Case{"DigitsOnEveryByteValueBoundary", big + "-1 2 /3 -4\n" + big + "-1 2 3: -4\n",
         "2\n8\n"}),
    caseName);

// Several inputs, each read to its end in turn: the last record of one ends
// with it and never runs on into the next.
TEST(Records, SeveralFilesAndStandardInput)
{
    Sandbox box;
    box.put("a", "0 10 10 0");
    box.put("b-side", "5 15 15 5\n" + pair + "\n");
    box.put("empty", "");
    const Result r = box.batch({"a", "-", "empty", "b-side", "-"}, pair + "\r\n0 1 1 0 0 1 1 0");
    expectLines(r, "0\n24\n1\n0\n24\n", "a - empty b -");
}

// Records laid across the ends of the blocks a program may read in: each
// block size here gets one file in which a record crosses a block's end at
// every offset into it, its LF included.
TEST(Records, CrossingEveryOffsetOfABlockEnd)
{
    const std::string target = "-100 +0000000100 100 -0000100 -1 00000000000000002 3 -4";  // 24
    for (const size_t block : {size_t{4096}, size_t{16384}, size_t{65536}, size_t{131072}}) {
        std::string input, want;
        size_t boundary = block;
        for (size_t offset = 1; offset <= target.size() + 1; ++offset, boundary += block) {
            // A filler record of separators up to where the target begins.
            input += std::string(boundary - offset - input.size() - 1, ' ') + "\n";
            input += target + "\n";
            want += "0\n24\n";
        }
        SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes");
        const Result r = batchOn(input);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.stdoutText == want) << "the lines differ";
        EXPECT_EQ(r.stderrText, "");
    }
}

// A pair at every offset into its line, up to past the 128th byte: the
// program may look at a line's bytes many at a time, and the numbers, their
// signs and the LF must mean the same wherever they fall among them. Each
// offset has five lines: the pair, the pair and a ninth number, seven
// numbers, seven numbers with a letter glued to the seventh, and seven
// numbers with a letter glued before an eighth.
TEST(Records, PairAtEveryOffsetInItsLine)
{
    const std::string seven = "-100 +100 100 -0100 -00000001 2 +0000000000000003";
    std::string input, want;
    for (size_t offset = 0; offset <= 110; ++offset) {
        const std::string before(offset, offset % 2 ? ' ' : '\t');
        input += before + seven + " -4\n" + before + seven + " -4 5\n";
        input += before + seven + "\n" + before + seven + "x -4\n" + before + seven + " x4\n";
        want += "24\n24\n8\n8\n8\n";
    }
    expectLines(batchOn(input), want, "the pair at offsets 0 to 110");
}

// Lines of 1 to 12 numbers with only separators around them, short enough
// for a reader that takes a line whole and, after 130 separators, too long
// for it, at several offsets: each must get what tavok gives for it, so a
// reader that stops early, or reads on past the eighth number, shows.
TEST(Records, LinesOfOneToTwelveNumbers)
{
    const char* const numbers[] = {"-50", "32", "-41", "49", "7", "60", "9", "-3",
                                   "11",  "-12", "13", "14"};
    std::string input, want;
    Sandbox box;
    for (size_t count = 1; count <= 12; ++count) {
        std::string line;
        for (size_t i = 0; i < count; ++i)
            line += (i > 0 ? " " : "") + std::string(numbers[i]);
        box.put("tavok.inp", line);
        const Result t = box.run();
        ASSERT_EQ(t.status, 0);
        for (const size_t before : {0, 1, 17, 63, 64, 130})
            for (const char* after : {"", "\t \r"}) {
                input += std::string(before, before % 2 ? ' ' : '\t') + line + after + "\n";
                want += t.out + "\n";
            }
    }
    expectLines(batchOn(input), want, "lines of 1 to 12 numbers");
}

// The last record of a file, without an LF, read alone after a full block:
// the bytes after it in the program's buffer are what the block before
// left there, here the same record with its LF and empty lines, and must
// not count. One record is short, the other reaches past the first 64
// bytes of the buffer.
TEST(Records, LastRecordAfterAFullBlock)
{
    for (const size_t before : {0, 50}) {
        const std::string last = std::string(before, ' ') + "-100 100 100 -100 -1 2 3";
        for (const size_t block : {4096, 8192, 16384, 32768, 65536, 131072}) {
            SCOPED_TRACE("blocks of " + std::to_string(block) + " bytes, " +
                         std::to_string(last.size()) + " in the record");
            std::string input = last + " -4\n", want = "24\n";
            while (input.size() < block) {
                input += "\n";
                want += "0\n";
            }
            const Result r = batchOn(input + last);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.stdoutText == want + "8\n") << "the lines differ";
        }
    }
}

// The longest answer, twenty digits, where a block of output of any size
// from 4 to 128 KiB has exactly 20 or 22 bytes left: empty lines fill the
// block up to there, two bytes of answer each.
TEST(Records, LongestAnswerAtTheEndOfABlockOfOutput)
{
    const std::string full = "-2147483648 2147483647 2147483647 -2147483648 "
                             "-2147483648 2147483647 2147483647 -2147483648\n";
    for (const size_t block : {4096, 8192, 16384, 32768, 65536, 131072})
        for (const size_t left : {20, 22}) {
            SCOPED_TRACE(std::to_string(left) + " bytes left in a block of " +
                         std::to_string(block));
            const size_t lines = (block - left) / 2;
            std::string want;
            for (size_t i = 0; i < lines; ++i)
                want += "0\n";
            const Result r = batchOn(std::string(lines, '\n') + full);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.stdoutText == want + "18446744065119617025\n") << "the lines differ";
        }
}

// Records longer than any buffer the program may use, and many lines.
const size_t mib = 1 << 20;

INSTANTIATE_TEST_SUITE_P(LongLines, Records, testing::Values(
    Case{"SeparatorsBeforeFirstNumber", std::string(3 * mib, ' ') + pair + "\n" + pair,
         "24\n24\n"},
    Case{"SeparatorsBetweenNumbers", big + "-1 2" + std::string(3 * mib, '\t') + "3 -4\n",
         "24\n"},
    Case{"LeadingZeros", big + "-1 2 " + std::string(3 * mib + 3, '0') + "3 -4\n" + pair,
         "24\n24\n"},
    Case{"LeadingZerosOfOnePastMax",
         big + "-1 2 " + std::string(2 * mib, '0') + "2147483648 -4\n", "2\n"},
    Case{"TextAfterEighthNumber", pair + std::string(3 * mib, 'z') + "\n" + pair, "24\n24\n"},
    Case{"SeparatorsAfterEighthNumber", pair + std::string(3 * mib, ' ') + "\n" + pair,
         "24\n24\n"},
    Case{"TextAfterEighthNumberToEndOfInput", pair + std::string(3 * mib, 'z'), "24\n"},
    Case{"SeparatorsOnlyLine", std::string(3 * mib, '\r') + "\n", "0\n"},
    // Twice as many bytes out as in: the answers fill the output buffer
    // before the input needs another read.
    Case{"EmptyLinesOnly", std::string(300000, '\n'), [] {
             std::string s;
             for (int i = 0; i < 300000; ++i)
                 s += "0\n";
             return s;
         }()},
    Case{"ManyShortLines", [] {
             std::string s;
             for (int i = 0; i < 100000; ++i)
                 s += i % 3 == 0 ? "0 1 1 0 0 1 1 0\n" : i % 3 == 1 ? "\n" : "x\n";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 100000; ++i)
                 s += i % 3 == 0 ? "1\n" : "0\n";
             return s;
         }()}),
    caseName);

// On one thread the answers wait in an output buffer of 64 KiB, which goes
// out whenever the longest answer, 20 digits and an LF, might not fit: here
// one comes when 20 bytes are left.
TEST(RecordsOnOneThread, LongestAnswerAtTheOutputBuffersEnd)
{
    const std::string full = "-2147483648 2147483647 2147483647 -2147483648 "
                             "-2147483648 2147483647 2147483647 -2147483648\n";
    std::string input, answers;
    for (int i = 0; i < 32758; ++i) {  // 65,516 bytes of answers
        input += "\n";
        answers += "0\n";
    }
    for (int i = 0; i < 3; ++i) {
        input += full;
        answers += "18446744065119617025\n";
    }
    expectLines(batchOn(input, {"--jobs=1"}), answers, input);
}

}  // namespace
}  // namespace tavok
