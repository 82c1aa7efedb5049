// The plain-line reader's kernel for what every x86-64 has, SSE2: the
// classes sixteen bytes at a time, and a number's digits joined by
// multiply-adds of 16-bit lanes. Built only where the compiler targets SSE2.

#pragma once

#if defined(__SSE2__)
#define TAVOK_SSE2 1
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "read/plain_line.h"

namespace tavok {

// What every x86-64 has.
struct Sse2 {
    // A bit for each of the 16 bytes in `b` that is in lo..hi: less lo, it
    // is then at most hi - lo, unsigned.
    static uint64_t bytesIn(__m128i b, char lo, char hi)
    {
        const __m128i d = _mm_sub_epi8(b, _mm_set1_epi8(lo));
        return static_cast<uint16_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(hi - lo)), d)));
    }

    static uint64_t bytesEqual(__m128i b, char c)
    {
        return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(c))));
    }

    // The classes of the 16 bytes at p + k, put in place in `c`, where the
    // separators are kept in `others` until all 64 are in.
    static void classify16(const unsigned char* p, int k, ByteClasses& c)
    {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        c.digits |= bytesIn(b, '0', '9') << k;
        c.others |= (bytesIn(b, '\t', '\r') | bytesEqual(b, ' ')) << k;
        c.signs |= (bytesEqual(b, '+') | bytesEqual(b, '-')) << k;
        c.lf |= bytesEqual(b, '\n') << k;
    }

    static ByteClasses classify(const unsigned char* p)
    {
        ByteClasses c;
        classify16(p, 0, c);
        classify16(p, 16, c);
        classify16(p, 32, c);
        classify16(p, 48, c);
        c.others = ~(c.digits | c.others | c.signs);
        return c;
    }

    // The value of the n (1 to 16) digits that end at `last`, of which the
    // 15 bytes before it must be readable.
    static uint64_t digitsEndingAt(const unsigned char* last, int n)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - 15));
        const __m128i d =
            _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastBytes + n)));
        // Pairs of digits, then fours, then eights, each joined by one
        // multiply-add of neighbouring lanes, the first the more significant.
        const __m128i zero = _mm_setzero_si128();
        const __m128i ten = _mm_set1_epi32(1 << 16 | 10);
        const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(d, zero), ten),
                                              _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), ten));
        const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
        const __m128i eights =
            _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(1 << 16 | 10000));
        const uint64_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(eights));
        const uint64_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
        return high * 100000000 + low;
    }

    // The values of two numbers, as digitsEndingAt gives each.
    static void twoNumbers(const unsigned char* lastA, int nA, const unsigned char* lastB,
                           int nB, uint64_t& a, uint64_t& b)
    {
        a = digitsEndingAt(lastA, nA);
        b = digitsEndingAt(lastB, nB);
    }
};

inline size_t readPlainLineSse2(const unsigned char* p, size_t size, int32_t x[4], int32_t y[4])
{
    return readPlainLineWith<Sse2>(p, size, x, y);
}

inline size_t readPlainAreasSse2(const unsigned char*& p, const unsigned char* stop,
                                 const unsigned char* end, uint64_t* areas, size_t room)
{
    return readPlainAreasWith(PlainLineArea<Sse2>{}, p, stop, end, areas, room);
}

}  // namespace tavok
#else
#define TAVOK_SSE2 0
#endif
