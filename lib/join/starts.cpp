#include "join/starts.h"

#include <cstddef>

#include "join/radix.h"

namespace tavok::join {

Starts startOrder(const Sides& sides)
{
    // Each start's x0 above its tag: the tags rise as they are given.
    std::vector<uint64_t> keys;
    for (int s = 0; s < sides.sides(); ++s)
        for (size_t i = 0; i < sides.count(s); ++i) {
            const Tag t = static_cast<Tag>(i) | (s == 1 ? sideBit : 0);
            if (sides.valid(t))
                keys.push_back(uint64_t{orderKey(sides.x0(t))} << 32 | t);
        }
    sortByUpperHalf(keys);
    Starts s;
    s.tags.resize(keys.size());
    s.x1.resize(keys.size());
    for (size_t p = 0; p < keys.size(); ++p) {
        s.tags[p] = static_cast<Tag>(keys[p]);
        s.x1[p] = sides.x1(s.tags[p]);
    }
    return s;
}

}  // namespace tavok::join
