// The overlap join against every pair's area worked out plainly. The input
// is boxes, four bytes each, a byte a coordinate: most of them small, so
// that edges meet, boxes repeat and nest, and some the ends of the 32-bit
// range. From its end come the parameters: one set or two, where the
// first ends, the number of threads and the starts of a strip.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "join/join.h"

namespace {

int32_t coordinate(uint8_t b)
{
    static const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX,
                                   INT32_MIN / 2};
    return b >= 0xF8 ? ends[b - 0xF8] : static_cast<int32_t>(b % 48) - 16;
}

uint64_t plainArea(const int32_t* a, const int32_t* b)
{
    const int64_t width = std::min<int64_t>(a[2], b[2]) - std::max<int64_t>(a[0], b[0]);
    const int64_t height = std::min<int64_t>(a[1], b[1]) - std::max<int64_t>(a[3], b[3]);
    return width > 0 && height > 0 ? static_cast<uint64_t>(width) * static_cast<uint64_t>(height) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Take take{data, size};
    const unsigned how = take.byte();
    const unsigned split = take.word();
    const int threads = 1 + static_cast<int>(how % 8);
    const bool two = (how & 8) != 0;
    const size_t stripStarts = (how & 16) != 0 ? 1 + (how >> 5) : 16384;
    std::vector<int32_t> coordinates;
    for (size_t k = 0; k < take.size; ++k)
        coordinates.push_back(coordinate(data[k]));
    coordinates.resize(coordinates.size() / 4 * 4);
    const size_t n = coordinates.size() / 4;
    const size_t first = two ? (n == 0 ? 0 : split % (n + 1)) : n;
    const tavok::join::Boxes a{coordinates.data(), first};
    const tavok::join::Boxes b{coordinates.data() + 4 * first, n - first};

    std::vector<std::string> want;
    for (size_t i = 0; i < a.count; ++i)
        for (size_t j = two ? 0 : i + 1; j < (two ? b.count : a.count); ++j) {
            const int32_t* p = a.coordinates + 4 * i;
            const int32_t* q = (two ? b.coordinates : a.coordinates) + 4 * j;
            if (const uint64_t s = plainArea(p, q))
                want.push_back(std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(s));
        }

    tavok::join::Settings settings;
    settings.threads = threads;
    settings.stripStarts = stripStarts;
    const tavok::join::Overlaps o = tavok::join::overlaps(a, two ? &b : nullptr, settings);
    const std::string said = std::to_string(threads) + " threads, strips of " + std::to_string(stripStarts) +
                             (two ? ", two sets of " + std::to_string(a.count) + " and " + std::to_string(b.count)
                                  : ", one set of " + std::to_string(n));
    if (o.count != want.size())
        fuzz::fail(said + ": " + std::to_string(o.count) + " pairs, not " + std::to_string(want.size()), data,
                   size);
    for (size_t k = 0; k < o.count; ++k) {
        const std::string got = std::to_string(o.first[k]) + " " + std::to_string(o.second[k]) + " " +
                                std::to_string(o.areas[k]);
        if (got != want[k])
            fuzz::fail(said + ": pair " + std::to_string(k) + " is " + got + ", not " + want[k], data, size);
    }
    return 0;
}
