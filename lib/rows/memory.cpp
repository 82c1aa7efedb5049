// Text in memory read where it lies. The library's fast plain-line reader
// and its wide reading of numbers look a little past either end of a line:
// the lines near the text's ends are read by the rules a byte at a time
// instead, which look at nothing outside the line, so that nothing is read
// before or past the text and nothing is copied, however long those lines
// are. The rest is cut into pieces of whole lines, each read on its own, so
// that pieces can be read on threads side by side, into their places in
// one result.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/fork_join.h"
#include "engine/lines.h"
#include "read/level.h"
#include "read/strict.h"
#include "rows/out.h"
#include "rows/rows.h"
#include "tavok/rules.h"

namespace tavok::rows {

namespace {

// A run of whole lines to read, the index of its first row, and whether
// the fast reader may look around its lines.
struct Job {
    const unsigned char* begin;
    const unsigned char* end;
    bool narrow;
    size_t first = 0;
    std::vector<Report> reports;
};

// Reads the lines of a job, each into the row `out` gives: where the fast
// reader may look around them, by it where it takes the line and by the
// rules otherwise; else by the rules alone. With `strict`, the lines
// --strict reports go to `reports`, numbered from `line`. It stops where
// `watch` says, asked after each MiB of lines.
template <class Out>
void readJob(const PlainReader& plain, const Job& job, Out& out, bool strict,
             std::vector<Report>& reports, uint64_t line, Watch& watch)
{
    char said[sayingSize];
    const unsigned char* p = job.begin;
    const unsigned char* asked = p;
    for (; p < job.end; ++line) {
        if (p - asked >= (1 << 20)) {
            asked = p;
            if (!watch.goOn())
                return;
        }
        int32_t x[4] = {}, y[4] = {};
        const char* wrong = "";
        const unsigned char* stop;
        if (!job.narrow) {
            stop = parseHeldLine(plain, p, job.end, true, strict, x, y, said, wrong);
        } else {
            const void* lf = std::memchr(p, '\n', static_cast<size_t>(job.end - p));
            HeldBytes bytes{p, lf != nullptr ? static_cast<const unsigned char*>(lf) : job.end};
            stop = bytes.end;
            wrong = parseLine(bytes, strict, x, y, said);
        }
        if (*wrong != '\0')
            reports.push_back({line, wrong});
        putRow(out.next(), x, y);
        p = stop + 1;
    }
}

}  // namespace

Rows readMemory(const unsigned char* base, size_t size, int threads, bool strict, Watch& watch)
{
    const PlainReader plain{levelSupported()};
    const unsigned char* const end = base + size;
    // The fast reader looks 16 bytes before a line and 128 after its start,
    // and the wide reading of numbers 16 past its LF: the lines that begin
    // in the first 16 bytes, and those that reach the last 160, are read
    // by the rules alone.
    const size_t after = 160;
    const unsigned char* tail = base;
    if (size > after) {
        for (const unsigned char* q = end - after; q > base; --q)
            if (q[-1] == '\n') {
                tail = q;
                break;
            }
    }
    const unsigned char* head = tail;
    if (tail - base > 16) {
        const void* lf = std::memchr(base + 15, '\n', static_cast<size_t>(tail - (base + 15)));
        head = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : tail;
    }

    // A thread for each MiB at most: below that, starting one costs more
    // than it saves. The middle is cut into pieces of about equal size,
    // each ending just after an LF.
    const size_t middle = static_cast<size_t>(tail - head);
    const size_t most = std::max<size_t>(1, middle >> 20);
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), most);
    std::vector<Job> jobs;
    jobs.push_back({base, head, true, 0, {}});
    const unsigned char* at = head;
    for (size_t k = 1; k <= count; ++k) {
        const unsigned char* cut = tail;
        if (k < count) {
            const unsigned char* aim = std::max(head + middle / count * k, at);
            const void* lf = std::memchr(aim, '\n', static_cast<size_t>(tail - aim));
            cut = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : tail;
        }
        jobs.push_back({at, cut, false, 0, {}});
        at = cut;
    }
    jobs.push_back({tail, end, true, 0, {}});

    Rows rows;
    if (count == 1) {
        // Room for as many rows as the text's first 64 KiB promise, and a
        // little more, so that the rows are seldom moved as they grow.
        Growing out;
        const size_t sample = std::min<size_t>(size, 1 << 16);
        const size_t sampled = countLines(base, base + sample);
        out.reserve(sampled == 0 ? 0 : size / sample * sampled + sampled / 16 + 64);
        uint64_t line = 1;
        for (const Job& job : jobs) {
            const size_t before = out.count;
            readJob(plain, job, out, strict, rows.reports, line, watch);
            line += out.count - before;
        }
        rows.count = out.count;
        rows.data = out.release();
        return rows;
    }
    // On threads: the lines of each piece counted first, so that each is
    // read straight into its place in the result.
    const int n = static_cast<int>(count);
    std::vector<size_t> lines(jobs.size());
    forkJoin(n, [&](int k) {
        for (size_t j = static_cast<size_t>(k); j < jobs.size(); j += count)
            lines[j] = countLines(jobs[j].begin, jobs[j].end);
    });
    for (size_t j = 0; j < jobs.size(); ++j) {
        jobs[j].first = rows.count;
        rows.count += lines[j];
    }
    Growing out;
    out.reserve(rows.count);
    forkJoin(n, [&](int k) {
        for (size_t j = static_cast<size_t>(k); j < jobs.size(); j += count) {
            int32_t* const place = out.data + 8 * jobs[j].first;
            Counted into{place, place + 8 * lines[j], false, {}};
            readJob(plain, jobs[j], into, strict, jobs[j].reports, jobs[j].first + 1, watch);
        }
    });
    out.count = rows.count;
    for (Job& job : jobs)
        for (Report& each : job.reports)
            rows.reports.push_back(std::move(each));
    rows.data = out.release();
    return rows;
}

}  // namespace tavok::rows
