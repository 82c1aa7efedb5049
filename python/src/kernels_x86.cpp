// The x86-64 levels: AVX2, and AVX-512 (F, VL, DQ, BW). Each is built here
// with the target attribute of its instruction set, and run only where the
// processor has it (levels() in kernels.cpp asks). The arithmetic is the
// library's, lane by lane: the overlap of each axis is the smaller upper end
// less the larger lower end, in 32 bits, where it is exact as an unsigned
// number whenever it is positive, and 0 where it is not; the two overlaps
// then multiply, unsigned 32 by 32 bits, into 64.

#include "kernels.h"

#if TAVOK_PY_X86

// GCC 12's own AVX-512 header sets off -Wmaybe-uninitialized where it
// leaves a register's unused lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

// The helpers below take and give vectors by value: all of them are inlined
// into loops of the same target, so no call between them crosses an ABI.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace tavokpy {

namespace {

// For a pair of boxes in the lanes of a and b: with m their least and M their
// greatest coordinates lane by lane, the upper end in x is m[2] and the lower
// M[0] in either order; in y, tavok's order has them at m[1] and M[3], xyxy at
// m[3] and M[1].
template <bool Xyxy>
constexpr int upperY = Xyxy ? 3 : 1;
template <bool Xyxy>
constexpr int lowerY = Xyxy ? 1 : 3;

// The most pairs whose areas are stored through the caches; more go past.
constexpr size_t streamed = size_t{1} << 18;

// The portable loop finishes what the wide ones leave.
template <bool Xyxy>
void rest(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb, uint64_t* out, size_t n)
{
    (Xyxy ? portable.xyxy : portable.tavok)(a, sa, b, sb, out, n);
}

// ---- AVX2: two pairs a register, a pair in each 128-bit half.

[[gnu::target("avx2")]] inline __m256i two128(const char* p, const char* q)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
}

// The areas of the pair in each half, in its first 64 bits.
template <bool Xyxy>
[[gnu::target("avx2")]] inline __m256i areas2(__m256i a, __m256i b)
{
    const __m256i m = _mm256_min_epi32(a, b), M = _mm256_max_epi32(a, b);
    const __m256i upper = _mm256_shuffle_epi32(m, upperY<Xyxy> << 4 | 2);
    const __m256i lower = _mm256_shuffle_epi32(M, lowerY<Xyxy> << 4 | 0);
    const __m256i d =
        _mm256_and_si256(_mm256_sub_epi32(upper, lower), _mm256_cmpgt_epi32(upper, lower));
    return _mm256_mul_epu32(d, _mm256_shuffle_epi32(d, 2));
}

template <bool Xyxy>
[[gnu::target("avx2")]] void pairsAvx2(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb,
                                       uint64_t* out, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4, a += 4 * sa, b += 4 * sb) {
        const __m256i r0 = areas2<Xyxy>(two128(a, a + sa), two128(b, b + sb));
        const __m256i r1 = areas2<Xyxy>(two128(a + 2 * sa, a + 3 * sa), two128(b + 2 * sb, b + 3 * sb));
        // [p0 p2 | p1 p3], put in order.
        const __m256i v = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(r0, r1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    rest<Xyxy>(a, sa, b, sb, out + i, n - i);
}

[[gnu::target("avx2")]] inline __m256i overlap8(__m256i upper, __m256i lower)
{
    return _mm256_and_si256(_mm256_sub_epi32(upper, lower), _mm256_cmpgt_epi32(upper, lower));
}

[[gnu::target("avx2")]] inline __m256i at(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] void columnsAvx2(const int32_t* const c[8], uint64_t* out, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i dx = overlap8(_mm256_min_epi32(at(c[2] + i), at(c[6] + i)),
                                    _mm256_max_epi32(at(c[0] + i), at(c[4] + i)));
        const __m256i dy = overlap8(_mm256_min_epi32(at(c[1] + i), at(c[5] + i)),
                                    _mm256_max_epi32(at(c[3] + i), at(c[7] + i)));
        const __m256i even = _mm256_mul_epu32(dx, dy);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(dx, 32), _mm256_srli_epi64(dy, 32));
        const __m256i lo = _mm256_unpacklo_epi64(even, odd);  // 0 1 | 4 5
        const __m256i hi = _mm256_unpackhi_epi64(even, odd);  // 2 3 | 6 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    const int32_t* const tail[8] = {c[0] + i, c[1] + i, c[2] + i, c[3] + i,
                                    c[4] + i, c[5] + i, c[6] + i, c[7] + i};
    portable.columns(tail, out + i, n - i);
}

// ---- AVX-512: four pairs a register, a pair in each 128-bit quarter.

#define TAVOK_PY_AVX512 gnu::target("avx512f,avx512vl,avx512dq,avx512bw")

[[TAVOK_PY_AVX512]] inline __m128i box(const char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[TAVOK_PY_AVX512]] inline __m512i four128(const char* p, ptrdiff_t s)
{
    __m512i v = _mm512_castsi128_si512(box(p));
    v = _mm512_inserti32x4(v, box(p + s), 1);
    v = _mm512_inserti32x4(v, box(p + 2 * s), 2);
    return _mm512_inserti32x4(v, box(p + 3 * s), 3);
}

// The areas of the pair in each quarter, in its first 64 bits.
template <bool Xyxy>
[[TAVOK_PY_AVX512]] inline __m512i areas4(__m512i a, __m512i b)
{
    const __m512i m = _mm512_min_epi32(a, b), M = _mm512_max_epi32(a, b);
    const __m512i upper = _mm512_shuffle_epi32(m, static_cast<_MM_PERM_ENUM>(upperY<Xyxy> << 4 | 2));
    const __m512i lower = _mm512_shuffle_epi32(M, static_cast<_MM_PERM_ENUM>(lowerY<Xyxy> << 4 | 0));
    const __m512i d = _mm512_maskz_sub_epi32(_mm512_cmpgt_epi32_mask(upper, lower), upper, lower);
    return _mm512_mul_epu32(d, _mm512_shuffle_epi32(d, static_cast<_MM_PERM_ENUM>(2)));
}

template <bool Xyxy>
[[TAVOK_PY_AVX512]] void pairsAvx512(const char* a, ptrdiff_t sa, const char* b, ptrdiff_t sb,
                                     uint64_t* out, size_t n)
{
    const __m512i evens = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    size_t i = 0;
    if (sa == 32 && sb == 32 && b == a + 16) {
        // Rows of eight, a pair each, as areas() and read() have them: two
        // rows a 128-bit half each, sorted into boxes a and b.
        const __m512i first = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
        const __m512i second = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
        // Areas of many MiB go past the caches, straight to memory, from a
        // place a cache line begins (where they lie on 8-byte bounds, as
        // numpy's own arrays do): stored through them, each line would
        // first be read, a fifth more of what the loop moves.
        const bool past = n >= streamed && reinterpret_cast<uintptr_t>(out) % 8 == 0;
        if (past) {
            const size_t head = (64 - reinterpret_cast<uintptr_t>(out) % 64) % 64 / 8;
            rest<Xyxy>(a, sa, b, sb, out, head);
            i = head;
            a += static_cast<ptrdiff_t>(head) * sa;
            b += static_cast<ptrdiff_t>(head) * sb;
        }
        for (; i + 8 <= n; i += 8, a += 8 * sa, b += 8 * sb) {
            __m512i r[2];
            for (int k = 0; k < 2; ++k) {
                const __m512i p = _mm512_loadu_si512(a + 128 * k);
                const __m512i q = _mm512_loadu_si512(a + 128 * k + 64);
                r[k] = areas4<Xyxy>(_mm512_permutex2var_epi64(p, first, q),
                                    _mm512_permutex2var_epi64(p, second, q));
            }
            const __m512i v = _mm512_permutex2var_epi64(r[0], evens, r[1]);
            if (past)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), v);
            else
                _mm512_storeu_si512(out + i, v);
        }
        if (past)
            _mm_sfence();
    } else {
        for (; i + 8 <= n; i += 8, a += 8 * sa, b += 8 * sb) {
            const __m512i r0 = areas4<Xyxy>(four128(a, sa), four128(b, sb));
            const __m512i r1 = areas4<Xyxy>(four128(a + 4 * sa, sa), four128(b + 4 * sb, sb));
            _mm512_storeu_si512(out + i, _mm512_permutex2var_epi64(r0, evens, r1));
        }
    }
    rest<Xyxy>(a, sa, b, sb, out + i, n - i);
}

[[TAVOK_PY_AVX512]] inline __m512i overlap16(__m512i upper, __m512i lower)
{
    return _mm512_maskz_sub_epi32(_mm512_cmpgt_epi32_mask(upper, lower), upper, lower);
}

[[TAVOK_PY_AVX512]] inline __m512i at16(const int32_t* p) { return _mm512_loadu_si512(p); }

[[TAVOK_PY_AVX512]] void columnsAvx512(const int32_t* const c[8], uint64_t* out, size_t n)
{
    const __m512i low = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const __m512i high = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i dx = overlap16(_mm512_min_epi32(at16(c[2] + i), at16(c[6] + i)),
                                     _mm512_max_epi32(at16(c[0] + i), at16(c[4] + i)));
        const __m512i dy = overlap16(_mm512_min_epi32(at16(c[1] + i), at16(c[5] + i)),
                                     _mm512_max_epi32(at16(c[3] + i), at16(c[7] + i)));
        const __m512i even = _mm512_mul_epu32(dx, dy);
        const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(dx, 32), _mm512_srli_epi64(dy, 32));
        _mm512_storeu_si512(out + i, _mm512_permutex2var_epi64(even, low, odd));
        _mm512_storeu_si512(out + i + 8, _mm512_permutex2var_epi64(even, high, odd));
    }
    const int32_t* const tail[8] = {c[0] + i, c[1] + i, c[2] + i, c[3] + i,
                                    c[4] + i, c[5] + i, c[6] + i, c[7] + i};
    portable.columns(tail, out + i, n - i);
}

}  // namespace

const Kernels avx2{"avx2", pairsAvx2<false>, pairsAvx2<true>, columnsAvx2};
const Kernels avx512{"avx512", pairsAvx512<false>, pairsAvx512<true>, columnsAvx512};

}  // namespace tavokpy

#endif
