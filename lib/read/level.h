// Which kernel the plain-line reader runs: chosen once, before any line is
// read, from the one table of kernels below, and then held by the reader,
// which every loop over lines calls.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "read/kernel_avx2.h"
#include "read/kernel_avx512.h"
#include "read/kernel_sse2.h"

namespace tavok {

// How far the plain-line reader may go on this processor: `none` leaves
// every line to the rules, as on processors that have no kernel at all,
// where sorting bytes eight at a time in plain C++ measured slower than
// reading them.
enum class Level { none, sse2, avx2, avx512 };

// What a processor may have that a kernel needs, a bit each.
enum Feature : unsigned {
    sse2 = 1u << 0,
    avx2 = 1u << 1,
    bmi = 1u << 2,
    bmi2 = 1u << 3,
    popcnt = 1u << 4,
    avx512f = 1u << 5,
    avx512bw = 1u << 6,
    avx512vl = 1u << 7,
    avx512vbmi = 1u << 8,
    avx512vbmi2 = 1u << 9,
    zmmState = 1u << 10,  // the system saves the 512-bit registers
};

// What a kernel reads: the line at `p`, of which `size` bytes are there to
// be read, as readPlainLineWith does; and the plain lines that follow one
// another from `p`, as readPlainAreasWith does.
using ReadPlainLine = size_t (*)(const unsigned char* p, size_t size, int32_t* x, int32_t* y);
using ReadPlainAreas = size_t (*)(const unsigned char*& p, const unsigned char* stop,
                                  const unsigned char* end, uint64_t* areas, size_t room);

// A kernel: its level, its name in TAVOK_BATCH_SIMD, the features it needs,
// all of them, and its two ways of reading.
struct Kernel {
    Level level;
    const char* name;
    unsigned needs;
    ReadPlainLine line;
    ReadPlainAreas areas;
};

// Every level this build has, the most first. A kernel the compiler cannot
// build is not there, and its name then chooses nothing. The last, level
// none, reads no line, and leaves each to the rules.
inline constexpr Kernel kernels[] = {
#if TAVOK_AVX512
    {Level::avx512, "avx512",
     avx512f | avx512bw | avx512vl | avx512vbmi | avx512vbmi2 | bmi | bmi2 | popcnt | zmmState,
     readPlainLineAvx512, readPlainAreasAvx512},
#endif
#if TAVOK_AVX2
    {Level::avx2, "avx2", avx2 | bmi | bmi2, readPlainLineAvx2, readPlainAreasAvx2},
#endif
#if TAVOK_SSE2
    {Level::sse2, "sse2", sse2, readPlainLineSse2, readPlainAreasSse2},
#endif
    {Level::none, "none", 0,
     [](const unsigned char*, size_t, int32_t*, int32_t*) -> size_t { return 0; },
     [](const unsigned char*&, const unsigned char*, const unsigned char*, uint64_t*, size_t)
         -> size_t { return 0; }},
};
static_assert(kernels[std::size(kernels) - 1].needs == 0, "the last level is one every processor has");
static_assert(kernels[std::size(kernels) - 1].level == Level::none, "the last level reads no line");

// Each feature's name, as the processor's makers and /proc/cpuinfo give it.
struct FeatureName {
    Feature feature;
    const char* name;
};
inline constexpr FeatureName featureNames[] = {
    {sse2, "sse2"},         {avx2, "avx2"},         {bmi, "bmi1"},
    {bmi2, "bmi2"},         {popcnt, "popcnt"},     {avx512f, "avx512f"},
    {avx512bw, "avx512bw"}, {avx512vl, "avx512vl"}, {avx512vbmi, "avx512vbmi"},
    {avx512vbmi2, "avx512vbmi2"}, {zmmState, "the system's saving of the zmm registers"},
};

// The features of the table this processor has.
unsigned processorFeatures();

// The most a processor that has the features `has` can run: the first
// kernel of the table whose features it has.
Level levelFor(unsigned has);

// The most this processor can run.
Level levelSupported();

// The most the processor can run, or less where `wanted` (the environment's
// TAVOK_BATCH_SIMD, for tests and measurements) names a lower one of the
// table. A level the processor lacks, or a name that is none of these,
// changes nothing.
Level chooseLevel(const char* wanted);

// The plain-line reader at one level, its kernel's row of the table chosen
// once, when it is made, and not for every line: the row of level none for
// a level this build has no kernel of.
class PlainReader {
public:
    explicit PlainReader(Level level = Level::none)
        : kernel_(*std::find_if(std::begin(kernels), std::end(kernels), [level](const Kernel& kernel) {
              return kernel.level == level || kernel.level == Level::none;
          }))
    {
    }

    // Reads the line at `p`, of which `size` bytes are there to be read, if
    // it is a plain line whose LF is among its first 128 bytes, as
    // readPlainLineWith does; 0 for every line at level none.
    size_t read(const unsigned char* p, size_t size, int32_t x[4], int32_t y[4]) const
    {
        return kernel_.line(p, size, x, y);
    }

    // Reads the plain lines that follow one another from `p`, before
    // `stop` and among the bytes up to `end`, as readPlainAreasWith does,
    // into at most `room` areas; none at level none.
    size_t areas(const unsigned char*& p, const unsigned char* stop, const unsigned char* end,
                 uint64_t* areas, size_t room) const
    {
        return kernel_.areas(p, stop, end, areas, room);
    }

private:
    Kernel kernel_;
};

}  // namespace tavok
