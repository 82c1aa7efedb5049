// What --strict says of a line: read by the rules, and watched for anything
// that keeps it from being exactly eight numbers in range with separators
// between them and only separators around them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tavok/rules.h"

namespace tavok {

// The room for what --strict says of a line, with its NUL: the longest
// saying is about 60 bytes.
constexpr size_t sayingSize = 96;

// The bytes of a line held in memory, from `next` up to `end`, one at a
// time: for the reading by the rules of a line whose end is known.
struct HeldBytes {
    static constexpr bool wide = false;
    const unsigned char* next;
    const unsigned char* end;
    int get() { return next < end ? *next++ : EOF; }
    void unget(int) { --next; }
    bool failed() const { return false; }
};

// The bytes of a line as `in` gives them, watched for a number that begins
// directly after the digits of the one before it, as the -3 of "5-3" does.
// The rules read that as two numbers; --strict reports it.
template <class Bytes>
struct Watched {
    static constexpr bool wide = false;
    Bytes& in;
    int last = EOF;    // the byte got most recently
    int numbers = 0;   // runs of digits so far
    int touching = 0;  // the first number, from 1, with no separator before it; 0 for none

    int get()
    {
        const int c = in.get();
        if (isDigit(c) && !isDigit(last))
            ++numbers;
        if ((c == '-' || c == '+') && isDigit(last) && touching == 0)
            touching = numbers + 1;
        last = c;
        return c;
    }
    // The rules put back only a byte that is no digit, and get it again
    // next: what it shows was seen when it was first got.
    void unget(int c) { in.unget(c); }
    bool failed() const { return in.failed(); }
};

// Reads the line by the rules, and says what keeps it from being plain, or
// "" if nothing does, in `said` (sayingSize bytes) where it must be
// written out. The first fault in the line is the one said. Reads on to the
// end of the line.
template <class Bytes>
const char* parseStrictly(Bytes& bytes, int32_t x[4], int32_t y[4], char* said)
{
    Watched<Bytes> in{bytes};
    const Reading r = readPair(in, x, y);
    const int k = r.numbers + 1;
    if (in.touching != 0 && in.touching <= r.numbers) {
        std::snprintf(said, sayingSize, "number %d of 8 follows number %d with no separator",
                      in.touching, in.touching - 1);
        return said;
    }
    if (r.numbers == 8) {
        for (int c = in.get(); c != EOF; c = in.get())
            if (!isSeparator(c))
                return "text after the 8th number";
        return "";
    }
    switch (r.stop) {
    case Token::none:
        std::snprintf(said, sayingSize, "only %d of 8 numbers", r.numbers);
        break;
    case Token::notANumber:
        std::snprintf(said, sayingSize, "number %d of 8: byte 0x%02x where a number should begin",
                      k, static_cast<unsigned>(in.get()));
        break;
    case Token::signAlone: {
        const int c = in.get();
        if (c == EOF)
            std::snprintf(said, sayingSize, "number %d of 8: a sign with no digits after it", k);
        else
            std::snprintf(said, sayingSize, "number %d of 8: byte 0x%02x after the sign, not a digit",
                          k, static_cast<unsigned>(c));
        break;
    }
    default:
        std::snprintf(said, sayingSize, "number %d of 8 is out of range", k);
        break;
    }
    return said;
}

// Reads the line by the rules, and with `strict`, says what parseStrictly
// says of it; "" otherwise.
template <class Bytes>
const char* parseLine(Bytes& bytes, bool strict, int32_t x[4], int32_t y[4], char* said)
{
    if (strict)
        return parseStrictly(bytes, x, y, said);
    readPair(bytes, x, y);
    return "";
}

}  // namespace tavok
