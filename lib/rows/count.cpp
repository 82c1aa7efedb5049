#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rows/rows.h"

namespace tavok::rows {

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

}  // namespace tavok::rows
