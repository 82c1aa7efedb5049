#include "reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <sys/stat.h>
#define TAVOK_PY_MMAP 1
#else
#define TAVOK_PY_MMAP 0
#endif

#include "library.h"

// The engine's threads for shares of work, and its own way through a line
// held in memory.
#include "engine/fork_join.h"
#include "engine/lines.h"

namespace tavokpy {

Padded::Padded(size_t capacity) { reserve(capacity); }

Padded::~Padded() { std::free(base_); }

void Padded::reserve(size_t capacity)
{
    if (base_ != nullptr && capacity <= capacity_)
        return;
    void* p = std::realloc(base_, kBefore + capacity + kAfter);
    if (p == nullptr)
        throw std::bad_alloc();
    base_ = static_cast<unsigned char*>(p);
    capacity_ = capacity;
    std::memset(base_, '\n', kBefore);
    resize(size_);
}

void Padded::resize(size_t size)
{
    size_ = size;
    std::memset(base_ + kBefore + size, '\n', kAfter);
}

namespace {


// Rows of many MiB are asked to lie in huge pages where the system has
// them: a fault for every 4 KiB of a fresh result cost a tenth of the time.
void hugePages(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t{1} << 21;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (bytes >= 4 * huge && to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p, (void)bytes;
#endif
}

// Where the rows of a piece go: into a result whose size was counted first,
struct Counted {
    int32_t* at;
    int32_t* next()
    {
        int32_t* row = at;
        at += 8;
        return row;
    }
};

// or into one that grows as the lines come, for one thread, which then
// reads the text once only.
struct Growing {
    int32_t* data = nullptr;
    size_t count = 0, capacity = 0;
    ~Growing() { std::free(data); }
    void reserve(size_t rows)
    {
        if (rows <= capacity)
            return;
        void* p = std::realloc(data, rows * 8 * sizeof(int32_t));
        if (p == nullptr)
            throw std::bad_alloc();
        data = static_cast<int32_t*>(p);
        capacity = rows;
        hugePages(data, rows * 8 * sizeof(int32_t));
    }
    int32_t* next()
    {
        if (count == capacity) {
            const size_t more = capacity < 4096 ? 4096 : capacity / 2;
            void* p = std::realloc(data, (capacity + more) * 8 * sizeof(int32_t));
            if (p == nullptr)
                throw std::bad_alloc();
            data = static_cast<int32_t*>(p);
            capacity += more;
            hugePages(data, capacity * 8 * sizeof(int32_t));
        }
        return data + 8 * count++;
    }
    int32_t* release()
    {
        int32_t* d = data;
        if (count < capacity) {
            void* p = std::realloc(d, (count ? count : 1) * 8 * sizeof(int32_t));
            if (p != nullptr)
                d = static_cast<int32_t*>(p);
        }
        data = nullptr;
        return d;
    }
};

// Reads the lines of [p, end), which begins where a line does, each into
// the row `out` gives: by the fast reader where it takes the line, by the
// rules otherwise. With `strict`, the lines --strict reports go to
// `reports`, numbered from `line`.
// It stops where `watch` says, asked after each MiB of lines.
template <class Out>
void readPiece(const Plain& plain, const unsigned char* p, const unsigned char* end, Out& out,
               bool strict, std::vector<Report>& reports, uint64_t line, Interrupts& watch)
{
    char said[::tavok::sayingSize];
    const unsigned char* asked = p;
    for (; p < end; ++line) {
        if (p - asked >= (1 << 20)) {
            asked = p;
            if (!watch.goOn())
                return;
        }
        int32_t x[4] = {}, y[4] = {};
        const char* wrong = "";
        const unsigned char* stop =
            ::tavok::parseHeldLine(plain.reader, p, end, true, strict, x, y, said, wrong);
        if (*wrong != '\0')
            reports.push_back({line, wrong});
        int32_t* row = out.next();
        for (int i = 0; i < 4; ++i) {
            row[2 * i] = x[i];
            row[2 * i + 1] = y[i];
        }
        p = stop + 1;
    }
}

const Plain& plainReader()
{
    static const Plain plain;
    return plain;
}

}  // namespace

size_t countLines(const unsigned char* p, const unsigned char* end)
{
    if (p == end)
        return 0;
    const bool last = end[-1] != '\n';
    size_t n = 0;
#if defined(__SSE2__)
    // 16 bytes at a time, in byte counters of up to 255 each.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i counts = _mm_setzero_si128();
        for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16)
            counts = _mm_sub_epi8(
                counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n + last;
}

namespace {

// A run of whole lines to read, and the number of the first.
struct Job {
    const unsigned char* begin;
    const unsigned char* end;
    size_t first = 0;  // the index of its first row
    std::vector<Report> reports;
};

}  // namespace

Rows readMemory(const unsigned char* base, size_t size, int threads, bool strict,
                Interrupts& watch)
{
    const Plain& plain = plainReader();
    const unsigned char* const end = base + size;
    // The fast reader looks 16 bytes before a line and 128 after its start,
    // and the wide reading of numbers 16 past its LF: the lines near either
    // end of the text are read from copies with room around them, all the
    // others where they lie.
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
    Padded first(static_cast<size_t>(head - base)), last(static_cast<size_t>(end - tail));
    std::memcpy(first.data(), base, static_cast<size_t>(head - base));
    first.resize(static_cast<size_t>(head - base));
    std::memcpy(last.data(), tail, static_cast<size_t>(end - tail));
    last.resize(static_cast<size_t>(end - tail));

    // A thread for each MiB at most: below that, starting one costs more
    // than it saves. The middle is cut into pieces of about equal size,
    // each ending just after an LF.
    const size_t middle = static_cast<size_t>(tail - head);
    const size_t most = std::max<size_t>(1, middle >> 20);
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), most);
    std::vector<Job> jobs;
    jobs.push_back({first.data(), first.data() + first.size(), 0, {}});
    const unsigned char* at = head;
    for (size_t k = 1; k <= count; ++k) {
        const unsigned char* cut = tail;
        if (k < count) {
            const unsigned char* aim = std::max(head + middle / count * k, at);
            const void* lf = std::memchr(aim, '\n', static_cast<size_t>(tail - aim));
            cut = lf != nullptr ? static_cast<const unsigned char*>(lf) + 1 : tail;
        }
        jobs.push_back({at, cut, 0, {}});
        at = cut;
    }
    jobs.push_back({last.data(), last.data() + last.size(), 0, {}});

    Rows rows;
    if (count == 1) {
        // Room for as many rows as the text's first 64 KiB promise, and a
        // little more, so that the rows are seldom moved as they grow.
        Growing out;
        const size_t sample = std::min<size_t>(size, 1 << 16);
        const size_t sampled = countLines(base, base + sample);
        out.reserve(sampled == 0 ? 0 : size / sample * sampled + sampled / 16 + 64);
        uint64_t line = 1;
        for (Job& job : jobs) {
            const size_t before = out.count;
            readPiece(plain, job.begin, job.end, out, strict, rows.reports, line, watch);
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
    ::tavok::forkJoin(n, [&](int k) {
        for (size_t j = static_cast<size_t>(k); j < jobs.size(); j += count)
            lines[j] = countLines(jobs[j].begin, jobs[j].end);
    });
    for (size_t j = 0; j < jobs.size(); ++j) {
        jobs[j].first = rows.count;
        rows.count += lines[j];
    }
    rows.data = static_cast<int32_t*>(std::malloc((rows.count ? rows.count : 1) * 8 * sizeof(int32_t)));
    if (rows.data == nullptr)
        throw std::bad_alloc();
    hugePages(rows.data, rows.count * 8 * sizeof(int32_t));
    try {
        ::tavok::forkJoin(n, [&](int k) {
            for (size_t j = static_cast<size_t>(k); j < jobs.size(); j += count) {
                Counted out{rows.data + 8 * jobs[j].first};
                readPiece(plain, jobs[j].begin, jobs[j].end, out, strict, jobs[j].reports,
                          jobs[j].first + 1, watch);
            }
        });
    } catch (...) {
        std::free(rows.data);
        throw;
    }
    for (Job& job : jobs)
        for (Report& each : job.reports)
            rows.reports.push_back(std::move(each));
    return rows;
}

namespace {

#if TAVOK_PY_MMAP
// Gives true with the rows read if the file could be mapped.
bool readMapped(std::FILE* f, int threads, bool strict, Interrupts& watch, Rows& rows)
{
    struct stat st;
    const int fd = fileno(f);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return false;
    const size_t size = static_cast<size_t>(st.st_size);
    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void* p = mmap(nullptr, size, PROT_READ, flags, fd, 0);
    if (p == MAP_FAILED)
        return false;
    try {
        rows = readMemory(static_cast<const unsigned char*>(p), size, threads, strict, watch);
    } catch (...) {
        munmap(p, size);
        throw;
    }
    munmap(p, size);
    return true;
}
#endif

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Rows readPath(const std::string& path, int threads, bool strict, Interrupts& watch, int& error)
{
    Rows rows;
    error = 0;
    const std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (f == nullptr) {
        error = errno;
        return rows;
    }
#if TAVOK_PY_MMAP
    if (readMapped(f.get(), threads, strict, watch, rows))
        return rows;
#endif
    Padded text(1 << 16);
    for (;;) {
        if (text.size() == text.capacity())
            text.reserve(text.capacity() * 2);
        errno = 0;
        const size_t n =
            std::fread(text.data() + text.size(), 1, text.capacity() - text.size(), f.get());
        text.resize(text.size() + n);
        if (std::ferror(f.get())) {
            if (errno != EINTR) {
                error = errno != 0 ? errno : EIO;
                return rows;
            }
            // A signal came while the read waited (on a pipe, say): Ctrl-C
            // stops it, any other signal's handler runs and it goes on.
            std::clearerr(f.get());
            if (!watch.goOnNow())
                return rows;
            continue;
        }
        if (n == 0)
            break;
    }
    return readMemory(text.data(), text.size(), threads, strict, watch);
}

}  // namespace tavokpy
