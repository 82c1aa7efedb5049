// The randomized inputs that the round trips and the batch comparison share:
// eight coordinates from every corner of the 32-bit range, written in a
// random layout that keeps their meaning, or with one token damaged. The
// seed is fixed; TAVOK_SEED picks another and TAVOK_RUNS sets the number of
// runs.

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tavok {

using namespace std::string_literals;

inline uint64_t seedFromEnvironment()
{
    const char* text = std::getenv("TAVOK_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : 20261221;
}

inline int runsFromEnvironment(int fallback)
{
    const char* text = std::getenv("TAVOK_RUNS");
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// For a test whose run costs many times a pair's: `fallback` runs by
// default, and under TAVOK_RUNS=N its share of N as a test of 1,500 runs
// would make them, never fewer than `least`. Builds that run the suite
// slowly (emulated, sanitized) ask for fewer runs, not more.
inline int runsInShare(int fallback, int least)
{
    const char* text = std::getenv("TAVOK_RUNS");
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::max(least, static_cast<int>(std::atoll(text) * fallback / 1500));
}

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    int64_t below(int64_t n) { return std::uniform_int_distribution<int64_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    // Eight coordinates: the limits, small numbers and the full range. The
    // second rectangle is mostly drawn over the first, some of its ends
    // equal to the first's for touching edges, and most corners are put in
    // their roles, so that many areas are positive.
    std::vector<int64_t> coordinates()
    {
        const int64_t lo = INT32_MIN, hi = INT32_MAX;
        const bool small = chance(40);
        const auto any = [&]() -> int64_t {
            if (chance(10))
                return chance(50) ? lo : hi;
            return small ? below(41) - 20 : lo + below(hi - lo + 1);
        };
        std::vector<int64_t> c(8);
        if (chance(25)) {
            // Both rectangles around the origin, where a coordinate read as 0
            // instead of its value still leaves an area, and a different one.
            for (int i = 0; i < 8; ++i) {
                const int64_t size = 1 + (small ? below(20) : below(hi));
                c[i] = i == 0 || i == 3 || i == 4 || i == 7 ? -size : size;
            }
            return c;
        }
        for (int i = 0; i < 4; ++i)
            c[i] = any();
        const bool over = chance(70);
        for (int i = 4; i < 8; ++i) {
            const int64_t a = std::min(c[i % 2], c[i % 2 + 2]);
            const int64_t b = std::max(c[i % 2], c[i % 2 + 2]);
            const int64_t slack = (b - a) / 4 + 2;
            if (!over)
                c[i] = any();
            else if (chance(15))
                c[i] = chance(50) ? a : b;
            else
                c[i] = std::clamp(a - slack + below(b - a + 2 * slack + 1), lo, hi);
        }
        for (int r = 0; r < 8; r += 4) {
            if (chance(80) && c[r] > c[r + 2])
                std::swap(c[r], c[r + 2]);
            if (chance(80) && c[r + 1] < c[r + 3])
                std::swap(c[r + 1], c[r + 3]);
        }
        return c;
    }

    std::string separators(int atLeast)
    {
        static const char* const pieces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"};
        std::string s;
        const int n = atLeast + static_cast<int>(chance(10) ? below(60) : below(3));
        for (int i = 0; i < n; ++i)
            s += pieces[below(7)];
        return s;
    }

    // A number as a user might write it: leading zeros, sometimes a plus.
    std::string number(int64_t v)
    {
        std::string s = v < 0 ? "-" : (chance(20) ? "+" : "");
        if (chance(25))
            s += std::string(static_cast<size_t>(chance(5) ? below(5000) : below(12)), '0');
        const std::string digits = std::to_string(v);
        return s + (v < 0 ? digits.substr(1) : digits);
    }

    // Anything may follow the eighth number, as long as it does not go on
    // with a digit.
    std::string trailing()
    {
        if (chance(40))
            return "";
        std::string s = chance(50) ? separators(1) : std::string(1, "x.,;-+#\0\xff"[below(9)]);
        const int64_t n = chance(10) ? below(20000) : below(20);
        for (int64_t i = 0; i < n; ++i)
            s += static_cast<char>(below(256));
        return s;
    }

    // The input for the coordinates: a sign may be glued to the number before.
    std::string layout(const std::vector<int64_t>& c)
    {
        std::string s = chance(30) ? separators(0) : "";
        for (size_t i = 0; i < c.size(); ++i) {
            const std::string n = number(c[i]);
            if (i > 0)
                s += (n[0] == '-' || n[0] == '+') && chance(30) ? "" : separators(1);
            s += n;
        }
        return s + trailing();
    }

    // The same input with the token at position k damaged, so that reading
    // must end there: coordinate k and every later one count 0.
    std::string damaged(const std::vector<int64_t>& c, size_t k)
    {
        std::string s;
        for (size_t i = 0; i < c.size(); ++i) {
            if (i != k) {
                s += (i > 0 ? separators(1) : "") + number(c[i]);
                continue;
            }
            // Every damage but a glued letter and a cut stands apart from the
            // number before.
            const int64_t kind = below(8);
            if (kind <= 4 && i > 0)
                s += separators(1);
            switch (kind) {
            case 0: {  // a byte that cannot begin a token
                static const std::string bad[] = {"x", ".", ",", "#", "_", "*", "\0"s,
                                                  "\x1a", "\x80", "\xff", "\xef\xbb\xbf"};
                s += bad[below(11)] + number(c[i]).substr(0, 3);
                break;
            }
            case 1:  // a lone sign
                s += chance(50) ? "-" : "+";
                if (i + 1 == c.size() && chance(50))
                    return s;
                s += separators(1) + std::to_string(std::abs(c[i]));
                break;
            case 2: {  // two signs
                static const char* const signs[] = {"--", "-+", "+-", "++"};
                s += signs[below(4)] + std::to_string(std::abs(c[i]));
                break;
            }
            case 3:  // one past the range
                s += number(chance(50) ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MIN} - 1);
                break;
            case 4:  // far beyond it, some values 2^32 or 2^64 away from a small one
                if (chance(50)) {
                    static const char* const wraps[] = {"4294967296", "4294967301", "-4294967303",
                                                        "18446744073709551616",
                                                        "-18446744073709551621"};
                    s += wraps[below(5)];
                } else {
                    std::string digits(1, static_cast<char>('1' + below(9)));
                    for (int64_t d = 10 + below(30); d > 0; --d)
                        digits += static_cast<char>('0' + below(10));
                    s += (chance(50) ? "-" : "") + digits;
                }
                break;
            case 5:  // a letter glued on the end of the number before
                s += std::string(1, static_cast<char>('a' + below(26))) + number(c[i]);
                break;
            default:  // the line cut after the number before, with only separators after it
                return s + (chance(50) ? separators(0) : "");
            }
        }
        return s + trailing();
    }

    // A line for tavok-batch: an intact or a damaged pair, or bytes at
    // random, with no LF in it (LFs the layouts would hold become vertical
    // tabs, another separator) and sometimes the CR of a CR LF line end.
    std::string record()
    {
        std::string s;
        const int64_t kind = below(3);
        if (kind == 0)
            s = layout(coordinates());
        else if (kind == 1)
            s = damaged(coordinates(), static_cast<size_t>(below(8)));
        else
            s = bytes();
        std::replace(s.begin(), s.end(), '\n', '\v');
        return chance(20) ? s + "\r" : s;
    }

    // Bytes at random, mostly the ones that make numbers: digits, signs,
    // separators, the limits and values just past them, and now and then
    // any byte at all.
    std::string bytes()
    {
        static const char* const pieces[] = {
            "0", "1", "7", "9", "00000000", "12345678", "99999999", "2147483647", "2147483648",
            "4294967296", "-", "+", " ", "\t", "\r", "\v", "\f", "  ", "x", ".", ","};
        std::string s;
        for (int64_t n = below(30); n > 0; --n) {
            if (chance(5))
                s += static_cast<char>(below(256));
            else
                s += pieces[below(21)];
        }
        return s;
    }

private:
    std::mt19937_64 rng_;
};

inline std::string describe(const std::vector<int64_t>& c)
{
    std::ostringstream s;
    for (int64_t v : c)
        s << v << ' ';
    return s.str();
}

}  // namespace tavok
