// The rules for one line, written out plainly for the fuzzing harnesses to
// hold the programs' readers against: one index walking the bytes, no
// tricks, nothing shared with the programs' code. A line is the bytes
// before its LF.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace reference {

inline bool separator(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Line {
    int64_t c[8] = {};      // x0 y0 x1 y1 x2 y2 x3 y3; 0 where reading did not reach
    int numbers = 0;        // how many were read before reading ended
    int digits[8] = {};     // the digits of each, leading zeros and all
    std::string verdict;    // what --strict reports, or "" for a clean line
};

inline std::string say(const char* format, int a, int b = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

inline Line read(const std::string& line)
{
    Line r;
    const size_t n = line.size();
    const auto at = [&](size_t i) { return static_cast<unsigned char>(line[i]); };
    size_t i = 0;
    int touching = 0;  // the first number, from 1, that begins right after another's digits
    std::string fault;
    for (int k = 0; k < 8; ++k) {
        const size_t start = i;
        while (i < n && separator(at(i)))
            ++i;
        if (i == n) {
            fault = say("only %d of 8 numbers", k);
            break;
        }
        const bool sign = at(i) == '+' || at(i) == '-';
        const bool negative = at(i) == '-';
        if (!sign && !digit(at(i))) {
            fault = say("number %d of 8: byte 0x%02x where a number should begin", k + 1, at(i));
            break;
        }
        const bool touches = k > 0 && i == start && sign;
        size_t j = i + (sign ? 1 : 0);
        if (j == n) {
            fault = say("number %d of 8: a sign with no digits after it", k + 1);
            break;
        }
        if (!digit(at(j))) {
            fault = say("number %d of 8: byte 0x%02x after the sign, not a digit", k + 1, at(j));
            break;
        }
        // The value, kept only while it can still be in range.
        int64_t value = 0;
        bool big = false;
        for (; j < n && digit(at(j)); ++j) {
            value = value * 10 + (at(j) - '0');
            if (value > 2147483648)
                big = true, value = 2147483648;
        }
        if (big || value > (negative ? 2147483648 : 2147483647)) {
            fault = say("number %d of 8 is out of range", k + 1);
            break;
        }
        r.c[k] = negative ? -value : value;
        r.digits[k] = static_cast<int>(j - i - (sign ? 1 : 0));
        r.numbers = k + 1;
        if (touches && touching == 0)
            touching = k + 1;
        i = j;
    }
    if (r.numbers == 8) {
        for (; i < n; ++i)
            if (!separator(at(i))) {
                fault = "text after the 8th number";
                break;
            }
    }
    r.verdict = touching != 0 ? say("number %d of 8 follows number %d with no separator",
                                    touching, touching - 1)
                              : fault;
    return r;
}

// The area the two rectangles of a line share, as its answer writes it.
inline std::string area(const Line& r)
{
    const int64_t* c = r.c;
    const int64_t dx = std::min(c[2], c[6]) - std::max(c[0], c[4]);
    const int64_t dy = std::min(c[1], c[5]) - std::max(c[3], c[7]);
    if (dx <= 0 || dy <= 0)
        return "0";
    return std::to_string(static_cast<uint64_t>(dx) * static_cast<uint64_t>(dy));
}

}  // namespace reference
