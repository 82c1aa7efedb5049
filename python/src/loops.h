// The loops behind the ufuncs and areas(), over coordinates of any integer
// type with any strides. Coordinates already int32, core-contiguous and
// written to contiguous areas go straight to the chosen kernel; any others
// are first copied, a block at a time, into int32 rows, every value checked
// against the int32 range on the way, so that a value outside is never
// truncated into another pair: the loop stops there and says which value.
// Given an Interrupts, a long loop asks it between blocks whether to go on,
// and stops where a signal's handler has raised.

#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "interrupts.h"
#include "kernels.h"

namespace tavokpy {

// The first value found outside int32.
struct Outside {
    bool found = false;
    bool isUnsigned = false;
    long long value = 0;
    unsigned long long unsignedValue = 0;
};

template <class T>
inline bool toInt32(const char* p, int32_t& to, Outside& bad)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::is_same_v<T, int32_t>) {
        to = v;
        return true;
    } else {
        constexpr bool wide = sizeof(T) > 4 || (std::is_unsigned_v<T> && sizeof(T) == 4);
        if constexpr (wide) {
            bool fits;
            if constexpr (std::is_unsigned_v<T>)
                fits = v <= static_cast<T>(std::numeric_limits<int32_t>::max());
            else
                fits = v >= std::numeric_limits<int32_t>::min() &&
                       v <= std::numeric_limits<int32_t>::max();
            if (!fits) {
                bad.found = true;
                bad.isUnsigned = std::is_unsigned_v<T>;
                bad.value = static_cast<long long>(v);
                bad.unsignedValue = static_cast<unsigned long long>(v);
                return false;
            }
        }
        to = static_cast<int32_t>(v);
        return true;
    }
}

constexpr size_t kBlock = 256;

// The most pairs the kernel is given at once where the loop may be stopped
// between them: a millisecond's work or so, and enough for it to store the
// areas past the caches.
constexpr size_t kLong = size_t{1} << 18;

// Whether the loop goes on after its block number `blocks` (of kBlock
// pairs): asked every 64 blocks.
inline bool goOn(Interrupts* watch, size_t blocks)
{
    return watch == nullptr || blocks % 64 != 0 || watch->goOn();
}

inline void storeArea(char* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// A block's m areas, which the kernel wrote to `to`: where that was
// `areas`, they go from there to out, so bytes apart. Gives the place of
// the next block's.
inline char* placeAreas(const uint64_t* to, const uint64_t* areas, char* out, ptrdiff_t so,
                        size_t m)
{
    if (to == areas)
        for (size_t i = 0; i < m; ++i)
            storeArea(out + static_cast<ptrdiff_t>(i) * so, areas[i]);
    return out + static_cast<ptrdiff_t>(m) * so;
}

// n pairs of boxes: box i of the first at a + i * sa, its k-th coordinate
// ca bytes after its (k-1)-th, and so for b; area i at out + i * so. Gives
// false with `bad` found for a value outside int32, and with it not found
// where `watch` stopped it.
template <class T, bool Xyxy>
bool pairsRun(const char* a, ptrdiff_t sa, ptrdiff_t ca, const char* b, ptrdiff_t sb,
              ptrdiff_t cb, char* out, ptrdiff_t so, size_t n, Outside& bad,
              Interrupts* watch = nullptr)
{
    const Kernels& k = chosen();
    const PairsLoop loop = Xyxy ? k.xyxy : k.tavok;
    if (std::is_same_v<T, int32_t> && ca == 4 && cb == 4 && so == 8) {
        for (size_t done = 0; done < n;) {
            const size_t m = watch == nullptr || n - done < kLong ? n - done : kLong;
            loop(a, sa, b, sb, reinterpret_cast<uint64_t*>(out), m);
            const ptrdiff_t step = static_cast<ptrdiff_t>(m);
            a += step * sa, b += step * sb, out += step * 8, done += m;
            if (done < n && watch != nullptr && !watch->goOn())
                return false;
        }
        return true;
    }
    int32_t rows[kBlock][8];
    uint64_t areas[kBlock];
    for (size_t done = 0, blocks = 1; done < n; ++blocks) {
        if (!goOn(watch, blocks))
            return false;
        const size_t m = n - done < kBlock ? n - done : kBlock;
        for (size_t i = 0; i < m; ++i, a += sa, b += sb)
            for (int c = 0; c < 4; ++c)
                if (!toInt32<T>(a + c * ca, rows[i][c], bad) ||
                    !toInt32<T>(b + c * cb, rows[i][4 + c], bad))
                    return false;
        uint64_t* to = so == 8 ? reinterpret_cast<uint64_t*>(out) : areas;
        loop(reinterpret_cast<const char*>(rows[0]), 32, reinterpret_cast<const char*>(rows[0] + 4),
             32, to, m);
        out = placeAreas(to, areas, out, so, m);
        done += m;
    }
    return true;
}

// n pairs as eight columns, column c at p[c] with stride s[c]; area i at
// out + i * so. Gives what pairsRun() gives.
template <class T>
bool columnsRun(char* const p[8], const ptrdiff_t s[8], char* out, ptrdiff_t so, size_t n,
                Outside& bad, Interrupts* watch = nullptr)
{
    const Kernels& k = chosen();
    bool direct = std::is_same_v<T, int32_t> && so == 8;
    for (int c = 0; c < 8; ++c)
        direct = direct && s[c] == 4;
    if (direct) {
        const int32_t* const c[8] = {
            reinterpret_cast<const int32_t*>(p[0]), reinterpret_cast<const int32_t*>(p[1]),
            reinterpret_cast<const int32_t*>(p[2]), reinterpret_cast<const int32_t*>(p[3]),
            reinterpret_cast<const int32_t*>(p[4]), reinterpret_cast<const int32_t*>(p[5]),
            reinterpret_cast<const int32_t*>(p[6]), reinterpret_cast<const int32_t*>(p[7])};
        for (size_t done = 0; done < n;) {
            const size_t m = watch == nullptr || n - done < kLong ? n - done : kLong;
            const int32_t* const at[8] = {c[0] + done, c[1] + done, c[2] + done, c[3] + done,
                                          c[4] + done, c[5] + done, c[6] + done, c[7] + done};
            k.columns(at, reinterpret_cast<uint64_t*>(out) + done, m);
            done += m;
            if (done < n && watch != nullptr && !watch->goOn())
                return false;
        }
        return true;
    }
    int32_t cols[8][kBlock];
    uint64_t areas[kBlock];
    const int32_t* const c[8] = {cols[0], cols[1], cols[2], cols[3],
                                 cols[4], cols[5], cols[6], cols[7]};
    for (size_t done = 0, blocks = 1; done < n; ++blocks) {
        if (!goOn(watch, blocks))
            return false;
        const size_t m = n - done < kBlock ? n - done : kBlock;
        for (int j = 0; j < 8; ++j) {
            const char* q = p[j] + static_cast<ptrdiff_t>(done) * s[j];
            for (size_t i = 0; i < m; ++i, q += s[j])
                if (!toInt32<T>(q, cols[j][i], bad))
                    return false;
        }
        uint64_t* to = so == 8 ? reinterpret_cast<uint64_t*>(out) : areas;
        k.columns(c, to, m);
        out = placeAreas(to, areas, out, so, m);
        done += m;
    }
    return true;
}

}  // namespace tavokpy
