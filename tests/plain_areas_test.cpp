// The plain-line reader's runs of lines, in process, at each level this
// processor has: how many lines a run reads, where it leaves off and the
// areas it stores. A run that gave up on a plain line would change no
// answer, the rules reading the line the same, so only this shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "read/level.h"
#include "tavok/rules.h"

namespace tavok {
namespace {

// A plain line of `length` bytes before its LF, at least 15: eight numbers
// of as many digits as fit, up to nine, some negative where there is room,
// padded with spaces after them; the numbers change with `seed`.
std::string plainLine(size_t length, int seed)
{
    const size_t digits = length >= 27 ? std::min<size_t>(9, (length - 10) / 8) : 1;
    const bool signs = length >= 8 * digits + 10;
    std::string line;
    for (int i = 0; i < 8; ++i) {
        const long long magnitude = (seed * 7919LL + i * 104729LL) % 1000000000LL;
        const std::string number = std::to_string(magnitude % static_cast<long long>(
                                                                std::pow(10.0, digits)));
        line += (signs && i % 3 == 1 ? "-" : "") + number + (i < 7 ? " " : "");
    }
    line.resize(length, ' ');
    return line + "\n";
}

// The area of a line as the rules read it.
uint64_t areaOf(const std::string& line)
{
    std::istringstream in(line);
    int32_t x[4], y[4];
    for (int i = 0; i < 4; ++i)
        in >> x[i] >> y[i];
    return area(x, y);
}

// A row: the lines, the line a run must stop at (as many as it reads), and
// where `stop` is, as a line's index and bytes into it, and the room.
struct Stretch {
    const char* name;
    std::vector<std::string> lines;
    size_t read;
    size_t stopLine, stopInto;
    size_t room;
};

std::vector<std::string> plainLines(const std::vector<size_t>& lengths)
{
    std::vector<std::string> lines;
    for (size_t length : lengths)
        lines.push_back(plainLine(length, static_cast<int>(lines.size())));
    return lines;
}

// Lengths about 64, where a line's LF falls on either side of 64 bytes
// from wherever it begins, and up to 127, the longest a run reads.
const std::vector<size_t> mixed = {70, 15, 63, 64, 65, 100, 127, 58, 62, 66, 30, 126, 90, 61, 72,
                                   64, 120, 15, 15, 15, 15, 127, 127, 40};

std::vector<std::string> with(std::vector<std::string> lines, size_t at, const std::string& line)
{
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    return lines;
}

class PlainAreas : public testing::TestWithParam<Stretch> {};

TEST_P(PlainAreas, ReadsThePlainLinesUpToWhereTheRunStops)
{
    const Stretch run = GetParam();
    std::string text;
    std::vector<size_t> starts;
    for (const std::string& line : run.lines) {
        starts.push_back(text.size());
        text += line;
    }
    starts.push_back(text.size());
    // Laid out as the engine lays out its buffers, with room around the
    // bytes; what follows them is not zeros, so that nothing there counts.
    std::vector<unsigned char> buffer(roomBefore + text.size() + roomAfter, '\n');
    std::copy(text.begin(), text.end(), buffer.begin() + roomBefore);
    const unsigned char* const begin = buffer.data() + roomBefore;
    const unsigned char* const end = begin + text.size();
    const unsigned char* const stop = begin + starts[run.stopLine] + run.stopInto;

    bool any = false;
    for (Level level : {Level::sse2, Level::avx2, Level::avx512}) {
        bool built = false;
        for (const Kernel& kernel : kernels)
            built = built || kernel.level == level;
        if (!built || static_cast<int>(levelSupported()) < static_cast<int>(level))
            continue;
        any = true;
        const PlainReader reader(level);
        std::vector<uint64_t> areas(run.room + 1, 0);
        const unsigned char* p = begin;
        const size_t n = reader.areas(p, stop, end, areas.data(), run.room);
        EXPECT_EQ(n, run.read) << "level " << static_cast<int>(level);
        EXPECT_EQ(p - begin, static_cast<std::ptrdiff_t>(starts[run.read]))
            << "level " << static_cast<int>(level);
        for (size_t i = 0; i < n && i < run.lines.size(); ++i)
            EXPECT_EQ(areas[i], areaOf(run.lines[i])) << "line " << i;
    }
    if (!any)
        GTEST_SKIP() << "this processor runs no kernel of the plain-line reader";
}

const size_t many = 1000;

INSTANTIATE_TEST_SUITE_P(
    Each, PlainAreas,
    testing::Values(
        Stretch{"EveryPlainLine", plainLines(mixed), mixed.size(), mixed.size(), 0, many},
        // The second line begins where the LFs looked at end, and its LF
        // is the 64th byte from it: among the last 64 it may have.
        Stretch{"ALineOf64BytesWhereTheLFsLookedAtEnd", plainLines({63, 64, 20}), 3, 3, 0, many},
        Stretch{"NoneWithoutRoom", plainLines(mixed), 0, mixed.size(), 0, 0},
        Stretch{"UpToTheRoom", plainLines(mixed), 5, mixed.size(), 0, 5},
        Stretch{"NoneFromALineThatBeginsAtStop", plainLines(mixed), 7, 7, 0, many},
        Stretch{"ALineThatBeginsBeforeStop", plainLines(mixed), 8, 7, 1, many},
        Stretch{"UpToALineThatIsNotPlain", with(plainLines(mixed), 9, "1 2 3 4 5 6 7 x\n"), 9,
            mixed.size() + 1, 0, many},
        // '/' and ':', the bytes either side of the digits, are neither
        // digits nor separators: a line with one between two digits is no
        // plain line.
        Stretch{"UpToALineWithAColonBetweenDigits",
            with(plainLines(mixed), 4, "1 2 3:4 5 6 7 8\n"), 4, mixed.size() + 1, 0, many},
        Stretch{"UpToALineWithASlashBetweenDigits",
            with(plainLines(mixed), 4, "1 2 3/4 5 6 7 8\n"), 4, mixed.size() + 1, 0, many},
        Stretch{"UpToAnEmptyLine", with(plainLines(mixed), 3, "\n"), 3, mixed.size() + 1, 0, many},
        Stretch{"UpToALineOf128Bytes", with(plainLines(mixed), 6, plainLine(128, 1)), 6,
            mixed.size() + 1, 0, many},
        Stretch{"UpToALineOf200Bytes", with(plainLines(mixed), 11, plainLine(200, 1)), 11,
            mixed.size() + 1, 0, many},
        Stretch{"NotTheLastLineWithoutItsLF",
            with(plainLines({64, 100}), 2, plainLine(40, 2).substr(0, 40)), 2, 2, 1, many},
        Stretch{"NotALongLastLineWithoutItsLF",
            with(plainLines({20, 30}), 2, plainLine(120, 2).substr(0, 120)), 2, 2, 1, many}),
    [](const testing::TestParamInfo<Stretch>& info) { return std::string(info.param.name); });

// A number out of range by one digit alone, of ten to sixteen digits, in
// each of the eight places of a line: each digit is gathered for its own
// number, and one taken from another number would make it 0.
TEST(PlainAreasOutOfRange, ReadNoLineWithANumberOutOfRangeByOneDigit)
{
    for (Level level : {Level::sse2, Level::avx2, Level::avx512}) {
        bool built = false;
        for (const Kernel& kernel : kernels)
            built = built || kernel.level == level;
        if (!built || static_cast<int>(levelSupported()) < static_cast<int>(level))
            continue;
        const PlainReader reader(level);
        for (int place = 0; place < 8; ++place)
            for (size_t zeros = 9; zeros <= 15; ++zeros) {
                std::string line;
                for (int i = 0; i < 8; ++i)
                    line += (i == place ? "3" + std::string(zeros, '0') : "1") + " ";
                line += "\n";
                std::vector<unsigned char> buffer(roomBefore + line.size() + roomAfter, ' ');
                std::copy(line.begin(), line.end(), buffer.begin() + roomBefore);
                const unsigned char* p = buffer.data() + roomBefore;
                const unsigned char* const end = p + line.size();
                uint64_t areas[1];
                EXPECT_EQ(reader.areas(p, end, end, areas, 1), 0u)
                    << "level " << static_cast<int>(level) << ": " << line;
            }
    }
}

}  // namespace
}  // namespace tavok
