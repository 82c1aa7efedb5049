// The plain-line reader's kernel for AVX2, with BMI1 and BMI2 for finding
// bits. It is there to be chosen on every x86-64, when the processor has it:
// the build itself assumes no more than SSE2, so that one program runs on
// all, and only a processor that has them may run it.

#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVOK_AVX2 1
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "read/kernel_sse2.h"
#include "read/plain_line.h"

namespace tavok {

// The classes 32 bytes at a time, from a table of each half of a byte, and
// two numbers joined at once, one in each half of a 32-byte register.
struct Avx2 {
    // A byte's class is the bits its two halves share in these tables:
    // 0x80 a digit, 0x40 a sign, 0x20 an LF; 0x01 a separator from \t to \r
    // and 0x02 a space; none at all for the others. A table is looked up
    // in each 16-byte half of the register, so it stands in both.
    [[gnu::target("avx2")]] static __m256i classes32(const unsigned char* p)
    {
        const __m256i high = _mm256_setr_epi8(
            0x21, 0, 0x42, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
            0x21, 0, 0x42, static_cast<char>(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const char d = static_cast<char>(0x80);
        const __m256i low = _mm256_setr_epi8(
            static_cast<char>(0x82), d, d, d, d, d, d, d, d, static_cast<char>(0x81), 0x21, 0x41,
            0x01, 0x41, 0, 0,  //
            static_cast<char>(0x82), d, d, d, d, d, d, d, d, static_cast<char>(0x81), 0x21, 0x41,
            0x01, 0x41, 0, 0);
        const __m256i halves = _mm256_set1_epi8(0x0F);
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_and_si256(
            _mm256_shuffle_epi8(low, _mm256_and_si256(b, halves)),
            _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(b, 4), halves)));
    }

    // The top bit of each byte of `t`, a bit for each, the first the lowest.
    [[gnu::target("avx2")]] static uint64_t tops(__m256i t)
    {
        return static_cast<uint32_t>(_mm256_movemask_epi8(t));
    }

    [[gnu::target("avx2")]] static ByteClasses classify(const unsigned char* p)
    {
        const __m256i t = classes32(p), u = classes32(p + 32);
        const __m256i zero = _mm256_setzero_si256();
        ByteClasses c;
        c.digits = tops(t) | tops(u) << 32;
        c.signs = tops(_mm256_add_epi8(t, t)) | tops(_mm256_add_epi8(u, u)) << 32;
        c.lf = tops(_mm256_slli_epi16(t, 2)) | tops(_mm256_slli_epi16(u, 2)) << 32;
        c.others = tops(_mm256_cmpeq_epi8(t, zero)) | tops(_mm256_cmpeq_epi8(u, zero)) << 32;
        return c;
    }

    // The values of the nA (1 to 16) digits that end at `lastA` and the nB
    // that end at `lastB`, as Sse2::digitsEndingAt gives each: pairs of
    // digits are joined by a multiply-add of bytes, then fours and eights.
    [[gnu::target("avx2")]] static void twoNumbers(const unsigned char* lastA, int nA,
                                                   const unsigned char* lastB, int nB,
                                                   uint64_t& a, uint64_t& b)
    {
        const auto sixteen = [](const unsigned char* at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(sixteen(lastA - 15)), sixteen(lastB - 15), 1);
        const __m256i keep = _mm256_inserti128_si256(
            _mm256_castsi128_si256(sixteen(lastBytes + nA)), sixteen(lastBytes + nB), 1);
        const __m256i d = _mm256_and_si256(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), keep);
        const __m256i pairs = _mm256_maddubs_epi16(d, _mm256_set1_epi16(1 << 8 | 10));
        const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(1 << 16 | 100));
        const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours),
                                                 _mm256_set1_epi32(1 << 16 | 10000));
        // The first eight digits, times 10^8, and the last eight, in the
        // first 8 bytes of each half.
        const __m256i v = _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                                           _mm256_srli_epi64(eights, 32));
        a = static_cast<uint64_t>(_mm256_extract_epi64(v, 0));
        b = static_cast<uint64_t>(_mm256_extract_epi64(v, 2));
    }
};
[[gnu::target("avx2,bmi,bmi2")]] inline size_t readPlainLineAvx2(const unsigned char* p,
                                                                 size_t size, int32_t x[4],
                                                                 int32_t y[4])
{
    return readPlainLineWith<Avx2>(p, size, x, y);
}

[[gnu::target("avx2,bmi,bmi2")]] inline size_t readPlainAreasAvx2(const unsigned char*& p,
                                                                  const unsigned char* stop,
                                                                  const unsigned char* end,
                                                                  uint64_t* areas, size_t room)
{
    return readPlainAreasWith(PlainLineArea<Avx2>{}, p, stop, end, areas, room);
}

}  // namespace tavok
#else
#define TAVOK_AVX2 0
#endif
