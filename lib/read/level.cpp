/*
 * Finds the highest kernel level that both the build and the processor offer, which a name can
 * lower but never raise.
 */
#include "read/level.h"

#include <cstring>

namespace tavok {

Level levelSupported()
{
    Level most = Level::none;
#if TAVOK_SSE2
    most = Level::sse2;
#endif
#if TAVOK_AVX2
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        most = Level::avx2;
#endif
    return most;
}

Level chooseLevel(const char* wanted)
{
    const Level most = levelSupported();
    Level asked = most;
    if (wanted != nullptr && std::strcmp(wanted, "none") == 0)
        asked = Level::none;
    else if (wanted != nullptr && std::strcmp(wanted, "sse2") == 0)
        asked = Level::sse2;
    // Levels compare in declaration order, so "sse2" gives sse2 where most is avx2, but none where
    // most is none.
    return asked < most ? asked : most;
}

}  // namespace tavok
