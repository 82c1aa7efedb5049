// The arithmetic: the area the two rectangles share, exact over the whole
// 32-bit range. Corners keep the roles their position gives them.

#include "harness.h"

namespace tavok {
namespace {

class Arithmetic : public testing::TestWithParam<Case> {};

TEST_P(Arithmetic, GivesTheExactArea)
{
    const Case& c = GetParam();
    expectArea(runOn(c.input), c.area, c.input);
}

// tavok-batch reads a line by the same rules and gives the same area.
TEST_P(Arithmetic, BatchGivesTheSameArea)
{
    const Case& c = GetParam();
    expectLines(batchOn(asLine(c.input)), c.area + "\n", c.input);
}

// Inputs are x0 y0 x1 y1 x2 y2 x3 y3. The first point of each rectangle is
// its corner with the smaller x and the larger y.
INSTANTIATE_TEST_SUITE_P(Overlap, Arithmetic, testing::Values(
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

// Areas whose digits are all 9 or all 0 after the first, and the same with
// a 9 first, of lengths on both sides of each count of digits' boundary.
// Each is 1 by N.
Case strip(const char* name, const std::string& n)
{
    return Case{name, "0 " + n + " 1 0 0 " + n + " 1 0", n};
}

INSTANTIATE_TEST_SUITE_P(Digits, Arithmetic, testing::Values(
    strip("TwoDigitsAllNines", "99"),
    strip("ThreeDigitsOfOnePower", "100"),
    strip("ThreeDigitsLeadingNine", "900"),
    strip("ThreeDigitsAllNines", "999"),
    strip("FourDigitsLeadingNines", "9900"),
    strip("FourDigitsAllNines", "9999"),
    strip("FiveDigitsOfOnePower", "10000"),
    strip("SixDigitsLeadingNines", "990000"),
    strip("NineDigitsAllNines", "999999999"),
    strip("TenDigitsOfOnePower", "1000000000")),
    caseName);

// Areas at both ends of every count of digits, 1 to 20, up to the largest,
// (2^32 - 1)^2. The digits are written eight at a time, the first eight from
// their first digit that is not 0, so a count that is wrong at one of these
// ends, or a part of eight that comes out wrong at 8 and 16 digits, changes
// the answer. Each is the same w by h rectangle twice, its lower left corner
// at -2147483648, -2147483648.
Case box(const char* name, uint32_t w, uint32_t h, const std::string& area)
{
    const int64_t low = -2147483648LL;
    const std::string x0 = std::to_string(low), x1 = std::to_string(low + w);
    const std::string y0 = std::to_string(low + h), y1 = std::to_string(low);
    const std::string one = x0 + " " + y0 + " " + x1 + " " + y1;
    return Case{name, one + " " + one, area};
}

INSTANTIATE_TEST_SUITE_P(DigitCounts, Arithmetic, testing::Values(
    box("LargestOfOneDigit", 1u, 9u, "9"),
    box("SmallestOfTwoDigits", 1u, 10u, "10"),
    box("LargestOfTwoDigits", 1u, 99u, "99"),
    box("SmallestOfThreeDigits", 10u, 10u, "100"),
    box("LargestOfThreeDigits", 1u, 999u, "999"),
    box("SmallestOfFourDigits", 10u, 100u, "1000"),
    box("LargestOfFourDigits", 1u, 9999u, "9999"),
    box("SmallestOfFiveDigits", 100u, 100u, "10000"),
    box("LargestOfFiveDigits", 1u, 99999u, "99999"),
    box("SmallestOfSixDigits", 100u, 1000u, "100000"),
    box("LargestOfSixDigits", 1u, 999999u, "999999"),
    box("SmallestOfSevenDigits", 1000u, 1000u, "1000000"),
    box("LargestOfSevenDigits", 1u, 9999999u, "9999999"),
    box("SmallestOfEightDigits", 1000u, 10000u, "10000000"),
    box("LargestOfEightDigits", 1u, 99999999u, "99999999"),
    box("SmallestOfNineDigits", 10000u, 10000u, "100000000"),
    box("LargestOfNineDigits", 1u, 999999999u, "999999999"),
    box("SmallestOfTenDigits", 10000u, 100000u, "1000000000"),
    box("LargestOfTenDigits", 3u, 3333333333u, "9999999999"),
    box("SmallestOfElevenDigits", 100000u, 100000u, "10000000000"),
    box("LargestOfElevenDigits", 21649u, 4619151u, "99999999999"),
    box("SmallestOfTwelveDigits", 100000u, 1000000u, "100000000000"),
    box("LargestOfTwelveDigits", 259u, 3861003861u, "999999999999"),
    box("SmallestOfThirteenDigits", 1000000u, 1000000u, "1000000000000"),
    box("LargestOfThirteenDigits", 4187u, 2388344877u, "9999999999999"),
    box("SmallestOfFourteenDigits", 1000000u, 10000000u, "10000000000000"),
    box("LargestOfFourteenDigits", 23661u, 4226364059u, "99999999999999"),
    box("SmallestOfFifteenDigits", 10000000u, 10000000u, "100000000000000"),
    box("LargestOfFifteenDigits", 270729u, 3693730631u, "999999999999999"),
    box("SmallestOfSixteenDigits", 10000000u, 100000000u, "1000000000000000"),
    box("LargestOfSixteenDigits", 99999999u, 100000001u, "9999999999999999"),
    box("SmallestOfSeventeenDigits", 100000000u, 100000000u, "10000000000000000"),
    box("LargestOfSeventeenDigits", 4294967295u, 23283064u, "99999998407391880"),
    box("SmallestOfEighteenDigits", 100000000u, 1000000000u, "100000000000000000"),
    box("LargestOfEighteenDigits", 999999999u, 1000000001u, "999999999999999999"),
    box("SmallestOfNineteenDigits", 1000000000u, 1000000000u, "1000000000000000000"),
    box("LargestOfNineteenDigits", 4294967295u, 2328306437u, "9999999999652977915"),
    box("SmallestOfTwentyDigits", 2500000000u, 4000000000u, "10000000000000000000"),
    box("LargestOfTwentyDigits", 4294967295u, 4294967295u, "18446744065119617025")),
    caseName);

}  // namespace
}  // namespace tavok
