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

// Areas at the ends of each length of digits, which the answer's digits
// are written two at a time from: a pair left over, a single digit left
// over, and every pair a 9 or a 0. Each is 1 by N.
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

}  // namespace
}  // namespace tavok
