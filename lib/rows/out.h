// Where the rows of a run of lines go: into a result whose size was counted
// first, or into one that grows as the lines come.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "system/system.h"

namespace tavok::rows {

inline void putRow(int32_t* row, const int32_t x[4], const int32_t y[4])
{
    for (int i = 0; i < 4; ++i) {
        row[2 * i] = x[i];
        row[2 * i + 1] = y[i];
    }
}

// Rows into their counted places, from `at` up to `end`. A text that holds
// more lines than were counted (a file that changed between the two) puts
// the rest nowhere, and says so.
struct Counted {
    int32_t* at;
    int32_t* end;
    bool over = false;
    int32_t spare[8];
    int32_t* next()
    {
        if (at == end) {
            over = true;
            return spare;
        }
        int32_t* row = at;
        at += 8;
        return row;
    }
};

// Rows into a result that grows as they come, for one thread, which then
// reads the text once only. Rows of many MiB are asked to lie in huge pages
// where the system has them: a fault for every 4 KiB of a fresh result cost
// a tenth of the time.
struct Growing {
    int32_t* data = nullptr;
    size_t count = 0, capacity = 0;
    Growing() = default;
    Growing(const Growing&) = delete;
    Growing& operator=(const Growing&) = delete;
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
        sys::adviseHugePages(data, rows * 8 * sizeof(int32_t));
    }
    int32_t* next()
    {
        if (count == capacity)
            reserve(capacity + (capacity < 4096 ? 4096 : capacity / 2));
        return data + 8 * count++;
    }
    // The rows, no more room kept than they fill; the caller frees them.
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

}  // namespace tavok::rows
