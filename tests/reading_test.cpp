// Reading "tavok.inp": which bytes separate numbers, what a number is, its
// range, and what the end of the file does. Reading stops at the first thing
// that is not a number; that coordinate and every later one count 0.

#include "harness.h"

#include <string>

namespace tavok {
namespace {

using namespace std::string_literals;

class Reading : public testing::TestWithParam<Case> {};

TEST_P(Reading, GivesTheArea)
{
    const Case& c = GetParam();
    expectArea(runOn(c.input), c.area, c.input);
}

// tavok-batch reads a line by the same rules and gives the same area; and
// the same again when text follows, which changes nothing, as reading has
// stopped by then or stops there. A line that is more than eight numbers
// and separators may take the program another way through it.
TEST_P(Reading, BatchGivesTheSameArea)
{
    const Case& c = GetParam();
    expectLines(batchOn(asLine(c.input) + asLine(c.input + " x")), c.area + "\n" + c.area + "\n",
                c.input);
}

// Most reading cases put the token under test into the second rectangle of
//   -100 100 100 -100 -1 2 3 -4
// which lies inside the first, so each of its coordinates shows in the area:
// 4 wide and 6 high, 24. When reading ends at its x3 the area is 1 * 2 = 2,
// at its y3 it is 4 * 2 = 8, and at its y2 or earlier it is 0.
const std::string big = "-100 100 100 -100 ";

INSTANTIATE_TEST_SUITE_P(Separators, Reading, testing::Values(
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
    Case{"ShiftOut0EIsNoSeparator", big + "-1 2 \x0e 3 -4", "2"},
    Case{"FileSeparator1CIsNoSeparator", big + "-1 2 \x1c 3 -4", "2"},
    Case{"UnitSeparator1FIsNoSeparator", big + "-1 2 \x1f 3 -4", "2"},
    Case{"ExclamationMarkIsNoSeparator", big + "-1 2 ! 3 -4", "2"},
    Case{"DeleteIsNoSeparator", big + "-1 2 \x7f 3 -4", "2"},
    Case{"Byte80IsNoSeparator", big + "-1 2 \x80 3 -4", "2"},
    Case{"Byte85IsNoSeparator", big + "-1 2 \x85 3 -4", "2"},
    Case{"ByteA0IsNoSeparator", big + "-1 2 \xa0 3 -4", "2"},
    Case{"ByteFFIsNoSeparator", big + "-1 2 \xff 3 -4", "2"},
    Case{"Utf8NoBreakSpaceIsNoSeparator", big + "-1 2 \xc2\xa0 3 -4", "2"},
    Case{"ByteOrderMarkEndsReading", "\xef\xbb\xbf" + big + "-1 2 3 -4", "0"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Tokens, Reading, testing::Values(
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
    Case{"LetterGluedBeforeFirstNumberEndsReading", "x1 100 100 -100 -1 2 3 -4", "0"},
    Case{"LettersGluedToNumberEndReading", big + "-1 2 3abc -4", "8"},
    Case{"LettersGluedToEighthNumberAreIgnored", big + "-1 2 3 -4abc", "24"},
    // A digit's byte with its top bit set, 0xB0 to 0xB9, is no digit.
    Case{"TopBitDigitB0GluedEndsReading", big + "-1 2 3\xb0 -4", "8"},
    Case{"TopBitDigitB9GluedEndsReading", big + "-1 2 3\xb9 -4", "8"},
    Case{"StrayBytes64ApartEndReading", "x" + std::string(63, ' ') + "x-100 100 100 -100 -1 2 3 -4",
         "0"},
    Case{"HexPrefixIsZeroThenEndsReading", big + "-1 2 0x10 -4", "2"},
    Case{"DecimalPointEndsReading", big + "-1 2 3.5 -4", "8"},
    Case{"ExponentEndsReading", big + "-1 2 3e0 -4", "8"},
    Case{"CommaEndsReading", big + "-1 2 3,-4", "8"},
    Case{"AsteriskEndsReading", big + "-1 2 3 *4", "8"},
    Case{"UnicodeMinusEndsReading", big + "-1 2 3 \xe2\x88\x92" "4", "8"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(Range, Reading, testing::Values(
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
    Case{"HugeNumberEndsReading", big + "-1 2 99999999999999999999999999999 -4", "2"},
    // Digits that reach the limit exactly and then go on are out of range.
    Case{"MaxThenMoreDigitsIsOutOfRange", big + "-1 2 21474836470 -4", "2"},
    Case{"MinThenMoreDigitsIsOutOfRange", big + "-1 2 3 -21474836480", "8"},
    Case{"ZerosMaxThenMoreDigitsIsOutOfRange", big + "-1 2 00000021474836470 -4", "2"},
    Case{"ZerosMinThenMoreDigitsIsOutOfRange", big + "-1 2 3 -00000021474836480", "8"}),
    caseName);

// Numbers of nine to sixteen digits, some of them leading zeros, whose
// every digit shows in the area: the second rectangle is the first one, a
// strip 1 high and as wide as the number.
INSTANTIATE_TEST_SUITE_P(LongNumbers, Reading, testing::Values(
    Case{"NineDigits", "0 1 123456789 0 0 1 123456789 0", "123456789"},
    Case{"TenDigitsWithAZero", "0 1 0123456789 0 0 1 0123456789 0", "123456789"},
    Case{"ElevenDigitsWithZeros", "0 1 00012345678 0 0 1 00012345678 0", "12345678"},
    Case{"TwelveDigitsWithZeros", "0 1 000123456789 0 0 1 000123456789 0", "123456789"},
    Case{"ThirteenDigitsWithZeros", "0 1 0000123456789 0 0 1 0000123456789 0", "123456789"},
    Case{"FourteenDigitsWithZeros", "0 1 00000123456789 0 0 1 00000123456789 0", "123456789"},
    Case{"FifteenDigitsWithZeros", "0 1 000000123456789 0 0 1 000000123456789 0", "123456789"},
    Case{"SixteenDigitsWithZeros", "0 1 0000000123456789 0 0 1 0000000123456789 0",
         "123456789"},
    Case{"SeventeenDigitsWithZeros", "0 1 00000000123456789 0 0 1 00000000123456789 0",
         "123456789"},
    // A short number just after a long one, whose digits must not count.
    Case{"OneDigitAfterTenDigits", "0 1 1111111111 0 0 1 1111111111 0", "1111111111"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(EndOfFile, Reading, testing::Values(
    Case{"EmptyFile", "", "0"},
    Case{"SeparatorsOnly", " \t\r\n\v\f\n\n", "0"},
    Case{"LoneSign", "-", "0"},
    Case{"SevenNumbers", big + "-1 2 3", "8"},
    Case{"SevenNumbersAndLineFeed", big + "-1 2 3\n", "8"},
    Case{"NineNumbers", big + "-1 2 3 -4 5", "24"},
    Case{"AnythingAfterEighthIsIgnored", big + "-1 2 3 -4 \0\xff junk - + 12 -99999999999"s, "24"},
    Case{"SignAfterEighthIsIgnored", big + "-1 2 3 -4-", "24"}),
    caseName);

// Inputs larger than any buffer the program may use: the bytes around a
// buffer's end must mean what they always mean.
const size_t mib = 1 << 20;

INSTANTIATE_TEST_SUITE_P(LargeInput, Reading, testing::Values(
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

}  // namespace
}  // namespace tavok
