#include "join/starts.h"

#include <cstddef>

namespace tavok::join {

namespace {

// x0 as an unsigned key in the same order.
uint32_t key(int32_t x) { return static_cast<uint32_t>(x) ^ 0x80000000u; }

}  // namespace

Starts startOrder(const Sides& sides)
{
    std::vector<Tag> tags;
    for (int s = 0; s < sides.sides(); ++s)
        for (size_t i = 0; i < sides.count(s); ++i) {
            const Tag t = static_cast<Tag>(i) | (s == 1 ? sideBit : 0);
            if (sides.valid(t))
                tags.push_back(t);
        }
    std::vector<Tag> other(tags.size());
    std::vector<size_t> at(size_t{1} << 16);
    for (int shift = 0; shift < 32; shift += 16) {
        std::fill(at.begin(), at.end(), 0);
        for (Tag t : tags)
            ++at[key(sides.x0(t)) >> shift & 0xFFFF];
        size_t sum = 0;
        for (size_t& n : at) {
            const size_t here = n;
            n = sum;
            sum += here;
        }
        for (Tag t : tags)
            other[at[key(sides.x0(t)) >> shift & 0xFFFF]++] = t;
        tags.swap(other);
    }
    Starts s;
    s.x1.resize(tags.size());
    for (size_t p = 0; p < tags.size(); ++p)
        s.x1[p] = sides.x1(tags[p]);
    s.tags = std::move(tags);
    return s;
}

}  // namespace tavok::join
