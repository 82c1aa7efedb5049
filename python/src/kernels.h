// The inner loops of the area ufuncs over int32 coordinates, built once for
// each instruction set: the portable one, which every build has, and on
// x86-64 the AVX2 and AVX-512 ones, chosen once, at import, by what the
// processor runs. Every level gives exactly what the portable loop gives,
// which is the library's own area(); the tests hold each level to it.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavokpy {

// n pairs of boxes, each box four int32 side by side: box i of the first at
// a + i * sa bytes, of the second at b + i * sb; the areas go to out[i].
using PairsLoop = void (*)(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb,
                           uint64_t* out, size_t n);

// n pairs given as eight int32 columns x0 y0 x1 y1 x2 y2 x3 y3, each
// contiguous; the areas go to out[i].
using ColumnsLoop = void (*)(const int32_t* const c[8], uint64_t* out, size_t n);

struct Kernels {
    const char* name;
    PairsLoop tavok;  // boxes as x0 y0 x1 y1: upper left, then lower right
    PairsLoop xyxy;   // boxes as xmin ymin xmax ymax
    ColumnsLoop columns;
};

// Every level this processor runs, the portable one first.
const std::vector<const Kernels*>& levels();

// The level the ufuncs run: the last of levels(), chosen on first use.
const Kernels& chosen();

// The portable level, which every build has.
extern const Kernels portable;

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVOK_PY_X86 1
extern const Kernels avx2;
extern const Kernels avx512;
#else
#define TAVOK_PY_X86 0
#endif

}  // namespace tavokpy
