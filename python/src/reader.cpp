#include "reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "engine/caller_sink.h"
#include "engine/engine.h"
#include "system/system.h"

namespace tavokpy {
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

// The rows so far, in memory that grows by half again as they come; false
// once memory has run out, and from then on nothing more is kept.
class Gathered {
public:
    ~Gathered() { std::free(data_); }

    bool add(const int32_t* pairs, size_t rows)
    {
        if (count_ + rows > capacity_) {
            size_t wanted = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
            if (wanted < count_ + rows)
                wanted = count_ + rows;
            void* p = std::realloc(data_, wanted * 8 * sizeof(int32_t));
            if (p == nullptr)
                return false;
            data_ = static_cast<int32_t*>(p);
            capacity_ = wanted;
            hugePages(data_, capacity_ * 8 * sizeof(int32_t));
        }
        std::memcpy(data_ + 8 * count_, pairs, rows * 8 * sizeof(int32_t));
        count_ += rows;
        return true;
    }

    // Gives the rows to `rows`, in memory of their size.
    void release(Rows& rows)
    {
        if (count_ < capacity_) {
            void* p = std::realloc(data_, (count_ ? count_ : 1) * 8 * sizeof(int32_t));
            if (p != nullptr)
                data_ = static_cast<int32_t*>(p);
        }
        rows.data = data_;
        rows.count = count_;
        data_ = nullptr;
    }

private:
    int32_t* data_ = nullptr;
    size_t count_ = 0, capacity_ = 0;
};

// A thread for each MiB at most, of an input whose size is known: below
// that, starting one costs more than it saves.
int threadsFor(uint64_t size, int threads)
{
    const uint64_t most = size >> 20;
    return most < static_cast<uint64_t>(threads) ? static_cast<int>(most) : threads;
}

// Reads one input through the engine, which `answer` gives to it.
template <class Answer>
Rows readWith(int threads, bool strict, Answer answer)
{
    Rows rows;
    Gathered gathered;
    bool full = false;
    tavok::CallerSink sink(tavok::Form::pairs, [&](const tavok::Results& r, const tavok::Lines& lines) {
        if (!gathered.add(r.pairs.data(), static_cast<size_t>(r.lines))) {
            full = true;
            return false;
        }
        try {
            for (int k = 0; k < r.reported; ++k)
                rows.reports.push_back({lines.before + r.reports[k].line, r.reports[k].said});
        } catch (const std::bad_alloc&) {
            full = true;
            return false;
        }
        return true;
    });
    tavok::Settings settings;
    settings.jobs = threads < 1 ? 1 : threads;
    settings.strict = strict;
    settings.level = tavok::levelSupported();
    {
        tavok::Engine engine(settings, sink);
        rows.error = answer(engine).error;
        engine.end();
    }
    if (full)
        throw std::bad_alloc();
    if (rows.error != 0)
        rows.reports.clear();
    else
        gathered.release(rows);
    return rows;
}

}  // namespace

Rows readFile(const std::string& path, int threads, bool strict)
{
    const tavok::sys::Handle h = tavok::sys::openFile(path.c_str());
    if (h == tavok::sys::noHandle) {
        Rows rows;
        rows.error = errno != 0 ? errno : EIO;
        return rows;
    }
    uint64_t origin = 0, size = 0;
    if (tavok::sys::readsAtOffsets(h, origin, size))
        threads = threadsFor(size > origin ? size - origin : 0, threads);
    try {
        Rows rows = readWith(threads, strict,
                             [&](tavok::Engine& engine) { return engine.answer(h, path); });
        tavok::sys::closeFile(h);
        return rows;
    } catch (...) {
        tavok::sys::closeFile(h);
        throw;
    }
}

Rows readBytes(const unsigned char* base, size_t size, int threads, bool strict)
{
    return readWith(threadsFor(size, threads), strict, [&](tavok::Engine& engine) {
        return engine.answer(base, size, "<bytes>");
    });
}

}  // namespace tavokpy
