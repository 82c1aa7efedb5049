// Which kernel the plain-line reader runs: chosen once, before any line is
// read, and then held by the reader, which every loop over lines calls.

#pragma once

#include <cstddef>
#include <cstdint>

#include "read/kernel_avx2.h"
#include "read/kernel_sse2.h"

namespace tavok {

// How far the plain-line reader may go on this processor: `none` leaves
// every line to the rules, as on processors that have no kernel at all,
// where sorting bytes eight at a time in plain C++ measured slower than
// reading them.
enum class Level { none, sse2, avx2 };

// The most the processor can run: AVX2 with BMI1 and BMI2, SSE2, or neither.
Level levelSupported();

// The most the processor can run, or less where `wanted` (the environment's
// TAVOK_BATCH_SIMD, for tests and measurements) names a lower one: "none",
// "sse2" or "avx2". A level the processor lacks, or a name that is none of
// these, changes nothing.
Level chooseLevel(const char* wanted);

// The plain-line reader at one level.
struct PlainReader {
    Level level = Level::none;

    // Reads the line at `p`, of which `size` bytes are there to be read, if
    // it is a plain line whose LF is among its first 128 bytes, as
    // readPlainLineWith does; 0 for every line at level none.
    size_t read(const unsigned char* p, size_t size, int32_t x[4], int32_t y[4]) const
    {
#if TAVOK_AVX2
        if (level == Level::avx2)
            return readPlainLineAvx2(p, size, x, y);
#endif
#if TAVOK_SSE2
        if (level == Level::sse2)
            return readPlainLineSse2(p, size, x, y);
#endif
        (void)p, (void)size, (void)x, (void)y;
        return 0;
    }
};

}  // namespace tavok
