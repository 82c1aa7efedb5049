#include "join/join.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/parts.h"
#include "engine/team.h"
#include "join/boxes.h"
#include "join/order.h"
#include "join/starts.h"
#include "join/strip.h"
#include "join/strips.h"

namespace tavok::join {

Overlaps overlaps(const Boxes& a, const Boxes* b, const Settings& settings)
{
    if (a.count > mostBoxes || (b != nullptr && b->count > mostBoxes))
        throw std::length_error("a set of more than 2^31 boxes");
    const Sides sides(a, b);
    const size_t threads = static_cast<size_t>(std::max(1, settings.threads));
    // The threads, kept from one step of the join to the next.
    Team team(*settings.source);
    Starts starts = startOrder(sides, threads, team);
    const size_t n = starts.tags.size();

    // The i's in parts, one a thread, of 2^15 i's at least.
    const size_t firsts = sides.count(0);
    const size_t parts = std::max<size_t>(1, std::min(threads, firsts >> 15));

    // The pairs found for each i: a count that every strip adds to, then
    // where its run ends.
    std::unique_ptr<std::atomic<size_t>[]> perFirst(new std::atomic<size_t>[firsts + 1]);
    team.forkJoin(static_cast<int>(parts), [&](int k) {
        for (size_t i = partStart(firsts, k, parts), end = partStart(firsts, k + 1, parts); i < end; ++i)
            perFirst[i].store(0, std::memory_order_relaxed);
    });

    Overlaps o;
    if (n > 0) {
        const size_t stripStarts = std::max<size_t>(1, settings.stripStarts);
        const std::vector<Strip> strips = cutStrips(sides, starts, threads, stripStarts, team);
        const std::vector<int32_t> largest = largestEnds(starts, threads, team);
        const size_t shares = std::min(threads, strips.size());
        Sweep sweep{sides, starts.tags, starts.x1, largest, perFirst.get(), nullptr, settings.stop};
        // What the strips keep between the sweeps. A strip with no more
        // boxes active at its edge than its own, as every strip but the
        // first of each thread's part is cut, keeps at most three words
        // for each of its own boxes, and its room is in one
        // block asked for here: what the threads of the sweep ask for may
        // stay with the process once it is freed. A first strip, which may
        // meet many more boxes at its edge than find pairs, grows a vector
        // of its own.
        std::vector<Kept> kept(strips.size());
        std::vector<size_t> keptAt(strips.size() + 1);
        for (size_t s = 0; s < strips.size(); ++s) {
            const bool given = strips[s].active <= strips[s].to - strips[s].from;
            keptAt[s + 1] = keptAt[s] + (given ? mostKept(strips[s]) : 0);
        }
        Buffer<uint64_t> room(keptAt.back());
        for (size_t s = 0; s < strips.size(); ++s)
            if (keptAt[s + 1] > keptAt[s])
                kept[s].room = room.get() + keptAt[s];
        // Each thread's, made once for both sweeps.
        std::vector<std::unique_ptr<Workspace, WorkspaceDeleter>> workspaces(shares);
        for (auto& w : workspaces)
            w = makeWorkspace();
        const auto sweepAll = [&] {
            std::atomic<size_t> next{0};
            team.forkJoin(static_cast<int>(shares), [&](int k) {
                Workspace& w = *workspaces[static_cast<size_t>(k)];
                for (size_t s; (s = next.fetch_add(1)) < strips.size();)
                    sweepStrip(sweep, strips[s].from, strips[s].to, kept[s], w);
            });
        };
        sweepAll();
        o.count = placeRuns(perFirst.get(), firsts, parts, team);
        o.second = Buffer<std::ptrdiff_t>(o.count);
        sweep.second = o.second.get();
        sweepAll();
        std::vector<Kept>().swap(kept);
        room = Buffer<uint64_t>();
        workspaces.clear();
    }
    std::vector<Tag>().swap(starts.tags);
    std::vector<int32_t>().swap(starts.x1);
    putInOrder(sides, o, perFirst.get(), static_cast<int>(threads), team, settings.stop);
    return o;
}

}  // namespace tavok::join
