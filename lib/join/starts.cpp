#include "join/starts.h"

#include <algorithm>

#include "engine/parts.h"
#include "engine/team.h"
#include "join/radix.h"

namespace tavok::join {

Starts startOrder(const Sides& sides, size_t shares, Team& team)
{
    // Each start's x0 above its tag: the tags rise as they are given. Each
    // share counts the valid boxes of its part of the boxes, then writes
    // their keys where the parts before it end.
    const size_t total = sides.count(0) + sides.count(1);
    const auto tagOf = [&](size_t k) {
        return k < sides.count(0) ? static_cast<Tag>(k) : static_cast<Tag>(k - sides.count(0)) | sideBit;
    };
    shares = std::max<size_t>(1, std::min(shares, total >> 15));
    std::vector<size_t> valid(shares + 1);
    team.forkJoin(static_cast<int>(shares), [&](int s) {
        size_t n = 0;
        for (size_t k = partStart(total, s, shares), end = partStart(total, s + 1, shares); k < end; ++k)
            n += sides.valid(tagOf(k));
        valid[static_cast<size_t>(s) + 1] = n;
    });
    for (size_t s = 0; s < shares; ++s)
        valid[s + 1] += valid[s];
    std::vector<uint64_t> keys(valid[shares]);
    team.forkJoin(static_cast<int>(shares), [&](int s) {
        size_t at = valid[static_cast<size_t>(s)];
        for (size_t k = partStart(total, s, shares), end = partStart(total, s + 1, shares); k < end; ++k) {
            const Tag t = tagOf(k);
            if (sides.valid(t))
                keys[at++] = uint64_t{orderKey(sides.x0(t))} << 32 | t;
        }
    });
    // The starts are made before the sort gives back its buffer: asked for
    // after, they may be served from memory the process keeps once they
    // are freed, which is just before the answer is put in order, when the
    // join holds the most. Asked for first, each is a block of its own,
    // given back whole.
    Starts st;
    st.tags.resize(keys.size());
    st.x1.resize(keys.size());
    sortByUpperHalf(keys, shares, team);
    const size_t n = keys.size();
    team.forkJoin(static_cast<int>(shares), [&](int s) {
        for (size_t p = partStart(n, s, shares), end = partStart(n, s + 1, shares); p < end; ++p) {
            st.tags[p] = static_cast<Tag>(keys[p]);
            st.x1[p] = sides.x1(st.tags[p]);
        }
    });
    return st;
}

}  // namespace tavok::join
