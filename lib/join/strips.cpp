#include "join/strips.h"

#include <algorithm>

#include "engine/parts.h"
#include "engine/team.h"

namespace tavok::join {

namespace {

// How many boxes are active just before each of the starts `at` (rising):
// those begun before it, less those ended at or before its x (none of
// which can begin at or after it). Each share counts, for the ends of its
// part of the starts, the first of the places at or past each, and the
// counts added up from the first place give the ends before each.
std::vector<size_t> activeBefore(const Sides& sides, const Starts& starts, const std::vector<size_t>& at,
                                 size_t shares, Team& team)
{
    const size_t n = starts.x1.size(), places = at.size();
    std::vector<int32_t> x(places);
    for (size_t c = 0; c < places; ++c)
        x[c] = sides.x0(starts.tags[at[c]]);
    shares = std::max<size_t>(1, std::min(shares, n >> 15));
    std::vector<size_t> ended(shares * (places + 1));
    team.forkJoin(static_cast<int>(shares), [&](int k) {
        size_t* const count = ended.data() + static_cast<size_t>(k) * (places + 1);
        for (size_t p = partStart(n, k, shares), end = partStart(n, k + 1, shares); p < end; ++p)
            ++count[std::lower_bound(x.begin(), x.end(), starts.x1[p]) - x.begin()];
    });
    std::vector<size_t> active(places);
    size_t sum = 0;
    for (size_t c = 0; c < places; ++c) {
        for (size_t k = 0; k < shares; ++k)
            sum += ended[k * (places + 1) + c];
        active[c] = at[c] - sum;
    }
    return active;
}

}  // namespace

std::vector<Strip> cutStrips(const Sides& sides, const Starts& starts, size_t threads, size_t size,
                             Team& team)
{
    const size_t n = starts.tags.size();
    const size_t parts = std::min(n, threads);
    // Where each part but the first begins, and where a part may be cut:
    // every `size` starts from where it begins, but not within half of that
    // of where it ends.
    std::vector<size_t> at;
    for (size_t t = 0; t < parts; ++t) {
        if (t > 0)
            at.push_back(partStart(n, t, parts));
        if (size < n / parts)
            for (size_t p = partStart(n, t, parts) + size; p + size / 2 < partStart(n, t + 1, parts); p += size)
                at.push_back(p);
    }
    const std::vector<size_t> active = at.empty() ? at : activeBefore(sides, starts, at, threads, team);
    std::vector<Strip> strips;
    size_t c = 0;
    for (size_t t = 0; t < parts; ++t) {
        const size_t from = partStart(n, t, parts), to = partStart(n, t + 1, parts);
        size_t begin = from, edge = t > 0 ? active[c++] : 0;
        for (; c < at.size() && at[c] < to; ++c)
            if (active[c] <= size) {
                strips.push_back({begin, at[c], edge});
                begin = at[c];
                edge = active[c];
            }
        strips.push_back({begin, to, edge});
    }
    return strips;
}

size_t mostKept(const Strip& strip)
{
    const size_t own = strip.to - strip.from, batches = strip.active / own + 1;
    return strip.active + batches * own;
}

std::vector<int32_t> largestEnds(const Starts& starts, size_t shares, Team& team)
{
    const size_t n = starts.x1.size(), blocks = (n + edgeBlock - 1) / edgeBlock;
    std::vector<int32_t> largest(blocks);
    shares = std::max<size_t>(1, std::min(shares, blocks >> 10));
    team.forkJoin(static_cast<int>(shares), [&](int k) {
        for (size_t b = partStart(blocks, k, shares), end = partStart(blocks, k + 1, shares); b < end;
             ++b)
            largest[b] = *std::max_element(starts.x1.begin() + static_cast<std::ptrdiff_t>(b * edgeBlock),
                                           starts.x1.begin() + static_cast<std::ptrdiff_t>(std::min(n, (b + 1) * edgeBlock)));
    });
    return largest;
}

}  // namespace tavok::join
