/*
 * Computes areas one pair at a time with the library's area(), and picks the set of loops that the
 * processor can run. The portable loops only gather each pair's coordinates into the point order
 * that area() takes. levels() lists the usable sets, asking the processor once, and chosen() takes
 * the last, so the order in which they are added is the order of preference.
 */
#include "kernels.h"

#include <cstring>

#include "library.h"

namespace tavokpy {

namespace {

int32_t load(const char* p, int k)
{
    int32_t v;
    // Copied bytewise because a byte stride may put a box off an int32_t boundary.
    std::memcpy(&v, p + 4 * k, sizeof v);
    return v;
}

// The library's area() for a box in tavok's order, and for one given as
// xmin ymin xmax ymax, whose upper left corner is (xmin, ymax).
void pairsTavok(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb, uint64_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i, a += sa, b += sb) {
        const int32_t x[4] = {load(a, 0), load(a, 2), load(b, 0), load(b, 2)};
        const int32_t y[4] = {load(a, 1), load(a, 3), load(b, 1), load(b, 3)};
        out[i] = area(x, y);
    }
}

void pairsXyxy(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb, uint64_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i, a += sa, b += sb) {
        const int32_t x[4] = {load(a, 0), load(a, 2), load(b, 0), load(b, 2)};
        // Swapping the y indices makes box 1 2 5 7 the points (1, 7) and (5, 2).
        const int32_t y[4] = {load(a, 3), load(a, 1), load(b, 3), load(b, 1)};
        out[i] = area(x, y);
    }
}

void columns(const int32_t* const c[8], uint64_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t x[4] = {c[0][i], c[2][i], c[4][i], c[6][i]};
        const int32_t y[4] = {c[1][i], c[3][i], c[5][i], c[7][i]};
        out[i] = area(x, y);
    }
}

}  // namespace

const Kernels portable{"portable", pairsTavok, pairsXyxy, columns};

const std::vector<const Kernels*>& levels()
{
    static const std::vector<const Kernels*> all = [] {
        std::vector<const Kernels*> v{&portable};
#if TAVOK_PY_X86
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            v.push_back(&avx2);
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))
            v.push_back(&avx512);
#endif
        return v;
    }();
    return all;
}

const Kernels& chosen()
{
    // The portable set is always in the list, so back() has an element.
    static const Kernels& best = *levels().back();
    return best;
}

}  // namespace tavokpy
