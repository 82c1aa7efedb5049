#include "join/join.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/fork_join.h"
#include "join/boxes.h"
#include "join/order.h"
#include "join/starts.h"
#include "join/strip.h"

namespace tavok::join {

Overlaps overlaps(const Boxes& a, const Boxes* b, const Settings& settings)
{
    if (a.count > mostBoxes || (b != nullptr && b->count > mostBoxes))
        throw std::length_error("a set of more than 2^31 boxes");
    const Sides sides(a, b);
    Starts starts = startOrder(sides);
    const size_t n = starts.tags.size();

    // The pairs found for each i: a count that every strip adds to.
    std::unique_ptr<std::atomic<size_t>[]> perFirst(new std::atomic<size_t>[sides.count(0) + 1]);
    for (size_t i = 0; i < sides.count(0); ++i)
        perFirst[i].store(0, std::memory_order_relaxed);

    // Strips of equal numbers of starts, one for each thread.
    const size_t strips = std::max<size_t>(1, std::min<size_t>(n, static_cast<size_t>(std::max(1, settings.threads))));
    std::vector<FoundPairs> found(strips);
    if (n > 0) {
        const Sweep sweep{sides, starts.tags, starts.x1, perFirst.get(), settings.stop};
        forkJoin(static_cast<int>(strips), [&](int k) {
            const size_t s = static_cast<size_t>(k);
            sweepStrip(sweep, n * s / strips, n * (s + 1) / strips, found[s]);
        }, *settings.source);
    }
    std::vector<Tag>().swap(starts.tags);
    std::vector<int32_t>().swap(starts.x1);
    return putInOrder(sides, found, perFirst.get(), static_cast<int>(strips), *settings.source,
                      settings.stop);
}

}  // namespace tavok::join
