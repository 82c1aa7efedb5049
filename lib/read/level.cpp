#include "read/level.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if TAVOK_AVX512
#include <cpuid.h>
#endif

namespace tavok {

unsigned processorFeatures()
{
    unsigned has = 0;
#if TAVOK_SSE2
    has |= sse2;
#endif
#if TAVOK_AVX2 || TAVOK_AVX512
    // Each as the compiler's runtime reads it from cpuid.
    const auto cpu = [&has](bool supported, Feature feature) { has |= supported ? unsigned{feature} : 0u; };
    cpu(__builtin_cpu_supports("avx2"), avx2);
    cpu(__builtin_cpu_supports("bmi"), bmi);
    cpu(__builtin_cpu_supports("bmi2"), bmi2);
    cpu(__builtin_cpu_supports("popcnt"), popcnt);
    cpu(__builtin_cpu_supports("avx512f"), avx512f);
    cpu(__builtin_cpu_supports("avx512bw"), avx512bw);
    cpu(__builtin_cpu_supports("avx512vl"), avx512vl);
    cpu(__builtin_cpu_supports("avx512vbmi"), avx512vbmi);
    cpu(__builtin_cpu_supports("avx512vbmi2"), avx512vbmi2);
#endif
#if TAVOK_AVX512
    // The registers are only there to use where the system saves them when
    // it switches threads: XCR0 says so, with the bits of the SSE, AVX,
    // opmask and both halves of the 512-bit state (0xE6), and XGETBV, which
    // reads it, is there only where cpuid says OSXSAVE.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    uint32_t xcr0 = 0, xcr0High = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_OSXSAVE) != 0)
        __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    cpu((xcr0 & 0xE6) == 0xE6, zmmState);
#endif
    return has;
}

Level levelFor(unsigned has)
{
    // The table ends with the portable level, which needs nothing.
    return std::find_if(std::begin(kernels), std::end(kernels),
                        [has](const Kernel& kernel) { return (kernel.needs & ~has) == 0; })
        ->level;
}

Level levelSupported() { return levelFor(processorFeatures()); }

Level chooseLevel(const char* wanted)
{
    const Level most = levelSupported();
    Level asked = most;
    for (const Kernel& kernel : kernels)
        if (wanted != nullptr && std::strcmp(wanted, kernel.name) == 0)
            asked = kernel.level;
    return asked < most ? asked : most;
}

}  // namespace tavok
