// The rules every front end shares, so that they cannot drift apart: how
// the eight numbers of a pair are read, which rectangles they make, the area
// those share, and how that area is written. tavok reads a pair from the
// file "tavok.inp", tavok-batch one from each line of its input, the Python
// module from arrays and text; all hand their bytes to the reader below and
// get the same numbers back. tavok needs nothing else of the library.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tavok {

// The package's version, for --version; the build reads it from here too.
constexpr const char* tavokVersion = "1.2.0";

// Exactly these six bytes separate tokens: not NUL, not 0x1A, no byte of
// 0x80 and above, whatever the locale says.
inline bool isSeparator(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// How one read of a coordinate ended.
enum class Token {
    number,      // a number in range, stored
    none,        // the input ended, or failed, before a number began
    notANumber,  // a byte that cannot begin a number, left unread
    signAlone,   // a sign with no digit directly after it; the byte after it is left unread
    outOfRange,  // a number outside -2147483648 to 2147483647, not stored
};

// Eight bytes as one number, the first byte in the lowest bits, whatever
// the machine's byte order: compilers make this a single load where they
// can.
inline uint64_t eightBytes(const unsigned char* p)
{
    return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
           uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 |
           uint64_t{p[7]} << 56;
}

// The position of the lowest bit set in `bits`, which must not be 0.
inline int lowestBit(uint64_t bits)
{
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int i = 0;
    for (; (bits & 1) == 0; bits >>= 1)
        ++i;
    return i;
#endif
}

// How many of the eight bytes in `w` (as eightBytes gives them) are decimal
// digits before the first that is not one: 0 to 8. It agrees with isDigit
// for every byte value.
inline int leadingDigits(uint64_t w)
{
    const uint64_t ones = 0x0101010101010101u;
    // A byte is a digit when, less '0', it is below 10: adding 0x76 then
    // sets its top bit exactly when it is not, or it had its top bit
    // already. A byte that overflows into the next is itself no digit, so
    // the first mark is always right, whatever the marks after it.
    const uint64_t offset = w ^ 0x30 * ones;
    const uint64_t marks = ((offset + 0x76 * ones) | offset) & 0x80 * ones;
    if (marks == 0)
        return 8;
    return lowestBit(marks) / 8;
}

// The value of the first n (0 to 8) bytes of `w`, all digits, the first the
// most significant: moved to the top (in two steps, so that no shift is by
// 64 bits), where the bytes below them count as leading zeros, and then
// joined in pairs, fours and all eight at once.
inline uint64_t digitsValue(uint64_t w, int n)
{
    uint64_t v = (w << (32 - 4 * n) << (32 - 4 * n)) & 0x0F0F0F0F0F0F0F0Fu;
    v = ((v * (10 << 8 | 1)) >> 8) & 0x00FF00FF00FF00FFu;
    v = ((v * (100 << 16 | 1)) >> 16) & 0x0000FFFF0000FFFFu;
    return (v * (uint64_t{10000} << 32 | 1)) >> 32;
}

// The largest magnitude a coordinate may have: the range is -2147483648 to
// 2147483647.
inline uint64_t largest(bool negative) { return 2147483647u + uint64_t{negative}; }

inline int32_t coordinate(uint64_t magnitude, bool negative)
{
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}

// Reads one coordinate from `in`, which gives bytes one at a time:
//   int get()       the next byte, or EOF at the end of the input or on an error
//   void unget(int) puts back the byte get() just returned
//   bool failed()   whether the input could not be read
// An input whose bytes lie in memory, and so cannot fail, may say `wide` and
// give them eight at a time: eight(k) for the eight bytes from the k-th next,
// k being 0 or 8 (those past its end need only be readable, and the end
// itself must not be a digit), and skip(n) to pass n of them.
//
// Skips separators, then takes an optional sign directly followed by decimal
// digits, up to the first byte that is not a digit, which is left for the
// next read (so "5-3" is 5 and -3). Stores the value only if it fits in 32
// bits: a token out of range is never clamped or wrapped.
template <class Bytes>
[[gnu::always_inline]] inline Token readCoordinate(Bytes& in, int32_t& v)
{
    int c = in.get();
    while (isSeparator(c))
        c = in.get();
    if (c == EOF)
        return Token::none;
    const bool negative = c == '-';
    const bool sign = negative || c == '+';
    // Leading zeros may run for any length, so the digits are never kept:
    // the magnitude stops growing once it is past the range, which is all
    // the range check needs.
    const uint64_t limit = largest(negative);
    uint64_t magnitude = 0;
    if constexpr (Bytes::wide) {
        // The same steps, on eight bytes at once: the sign is passed without
        // a branch, and a run of digits taken whole.
        static const uint64_t scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000};
        in.unget(c);
        in.skip(sign);
        uint64_t w = in.eight(0);
        int n = leadingDigits(w);
        if (n == 0)
            return sign ? Token::signAlone : Token::notANumber;
        // The next eight bytes are looked at in the same step, whether or
        // not the first eight were all digits, so that numbers of up to
        // sixteen digits, leading zeros and all, are taken in one round.
        const uint64_t w2 = in.eight(8);
        const int more = n == 8 ? leadingDigits(w2) : 0;
        magnitude = digitsValue(w, n) * scale[more] + digitsValue(w2, more);
        in.skip(n + more);
        n = more;
        while (n == 8) {
            w = in.eight(0);
            n = leadingDigits(w);
            if (magnitude <= limit)
                magnitude = magnitude * scale[n] + digitsValue(w, n);
            in.skip(n);
        }
    } else {
        if (sign)
            c = in.get();
        if (!isDigit(c)) {
            if (c != EOF)
                in.unget(c);
            return sign ? Token::signAlone : Token::notANumber;
        }
        while (isDigit(c)) {
            if (magnitude <= limit)
                magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            c = in.get();
        }
        // The end of the input ends a token like any other byte. A read
        // error loses the token: nothing shows where it would have ended.
        if (c == EOF && in.failed())
            return Token::none;
        if (c != EOF)
            in.unget(c);
    }
    if (magnitude > limit)
        return Token::outOfRange;
    v = coordinate(magnitude, negative);
    return Token::number;
}

// How reading a pair ended: the numbers stored, and, if fewer than eight,
// what stopped reading at the next one.
struct Reading {
    int numbers;
    Token stop;
};

// Reads the pair x0 y0 x1 y1 x2 y2 x3 y3 into x[i], y[i]. The first read
// that gives no number ends reading: that coordinate and every one after it
// keep their value, even where valid numbers follow. Whatever follows the
// eighth number is left unread.
template <class Bytes>
[[gnu::always_inline]] inline Reading readPair(Bytes& in, int32_t x[4], int32_t y[4])
{
    for (int i = 0; i < 4; ++i) {
        Token t = readCoordinate(in, x[i]);
        if (t != Token::number)
            return {2 * i, t};
        t = readCoordinate(in, y[i]);
        if (t != Token::number)
            return {2 * i + 1, t};
    }
    return {8, Token::number};
}

inline int32_t min(int32_t a, int32_t b) { return a < b ? a : b; }

inline int32_t max(int32_t a, int32_t b) { return a > b ? a : b; }

// The overlap, on one axis, of the interval a..b with the interval c..d,
// where a and c are the lower ends: its length when positive, 0 when they
// meet in a point, minus the gap between them when negative. Two 32-bit ends
// can lie 2^32 - 1 apart, so the difference is taken in 64 bits and is exact.
inline int64_t dist(int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int64_t upper = min(b, d);
    const int64_t lower = max(a, c);
    return upper - lower;
}

// The area the two rectangles share. Points 0 and 1 are the first, 2 and 3
// the second; the first point of each is its corner with the smaller x and
// the larger y, so along x the first point gives the lower end and along y
// the second point does. Corners are never reordered. Both lengths must be
// positive: two negative ones, for rectangles apart on both axes, must not
// make an area. The largest, (2^32 - 1)^2, fits in 64 unsigned bits.
//
// A length that is not positive is taken as 0, and the product is always
// made: a branch on whether the rectangles meet goes the way the data say,
// which a processor cannot guess, and tavok-batch, which meets it on every
// line, was about a tenth slower with it on pairs of which about a quarter
// meet.
inline uint64_t area(const int32_t x[4], const int32_t y[4])
{
    const int64_t dx = dist(x[0], x[1], x[2], x[3]);
    const int64_t dy = dist(y[1], y[0], y[3], y[2]);
    const uint64_t res =
        static_cast<uint64_t>(dx > 0 ? dx : 0) * static_cast<uint64_t>(dy > 0 ? dy : 0);
    return res;
}

// Puts the eight bytes of `w` at `p`, the lowest first, as eightBytes reads
// them, whatever the machine's byte order: compilers make this a single
// store where they can.
inline void putEightBytes(char* p, uint64_t w)
{
    p[0] = static_cast<char>(w);
    p[1] = static_cast<char>(w >> 8);
    p[2] = static_cast<char>(w >> 16);
    p[3] = static_cast<char>(w >> 24);
    p[4] = static_cast<char>(w >> 32);
    p[5] = static_cast<char>(w >> 40);
    p[6] = static_cast<char>(w >> 48);
    p[7] = static_cast<char>(w >> 56);
}

// The eight decimal digits of `v`, below 10^8, leading zeros and all, as
// the values 0 to 9 of eight bytes in eightBytes' order, the most
// significant first. `v` is cut into its two halves of four digits, each
// half into two of two digits and those into digits, every cut made on all
// the parts at once, each part in a lane of the word wide enough that no
// product reaches the next: x / 100 is x * 5243 >> 19 for every x below
// 10^4, and x / 10 is x * 103 >> 10 for every x below 100.
inline uint64_t eightDigits(uint64_t v)
{
    const uint64_t high = v / 10000;
    uint64_t w = high | (v - high * 10000) << 32;
    const uint64_t hundreds = (w * 5243 >> 19) & 0x0000007F0000007Fu;
    w = hundreds | (w - hundreds * 100) << 16;
    const uint64_t tens = (w * 103 >> 10) & 0x000F000F000F000Fu;
    return tens | (w - tens * 10) << 8;
}

// The most bytes decimal writes: 20 digits.
constexpr size_t decimalRoom = 20;

// Writes the area's decimal digits, most significant first, with no sign,
// no leading zeros and no grouping, into `out`, and returns how many there
// are: 1 to 20. A single digit, as most areas of disjoint rectangles (0)
// are, is written at once. A longer area is cut into parts of eight digits
// (one to three), each written in one store, the first from its first digit
// that is not 0; it may leave bytes of no meaning after the digits, up to
// the eighth byte, so `out` needs room for decimalRoom bytes.
inline size_t decimal(uint64_t v, char* out)
{
    if (v < 10) {
        out[0] = static_cast<char>('0' + v);
        return 1;
    }
    constexpr uint64_t part = 100000000;
    constexpr uint64_t zeros = 0x3030303030303030u;
    uint64_t first = v, second = 0, third = 0;
    if (v >= part * part) {
        first = v / (part * part);
        const uint64_t rest = v - first * (part * part);
        second = rest / part;
        third = rest - second * part;
    } else if (v >= part) {
        first = v / part;
        second = v - first * part;
    }
    const uint64_t digits = eightDigits(first);
    // The first part is not 0: its first digit that is not 0 is its lowest
    // byte that is not.
    const int leadingZeros = lowestBit(digits) / 8;
    putEightBytes(out, (digits | zeros) >> 8 * leadingZeros);
    size_t n = static_cast<size_t>(8 - leadingZeros);
    if (v >= part) {
        putEightBytes(out + n, eightDigits(second) | zeros);
        n += 8;
    }
    if (v >= part * part) {
        putEightBytes(out + n, eightDigits(third) | zeros);
        n += 8;
    }
    return n;
}

}  // namespace tavok
