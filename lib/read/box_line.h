// One box from a line, by the rules that read a pair: its first four
// numbers, x0 y0 x1 y1, the first read that gives no number ending reading
// (that coordinate and those after it keep their value, 0 where the caller
// set it), whatever follows the fourth left unread. With `strict`, what
// keeps the line from being exactly four numbers in range with separators
// between them and only separators around them, in the words --strict
// uses for the eight of a pair.

#pragma once

#include <cstdint>
#include <cstdio>

#include "read/strict.h"
#include "tavok/rules.h"

namespace tavok {

// Reads the box into c and gives "" or, with `strict`, what is wrong with
// the line, written in `said` (sayingSize bytes) where it must be.
inline const char* readBoxLine(HeldBytes bytes, bool strict, int32_t c[4], char* said)
{
    Watched<HeldBytes> in{bytes};
    int numbers = 0;
    Token stop = Token::number;
    while (numbers < 4 && (stop = readCoordinate(in, c[numbers])) == Token::number)
        ++numbers;
    if (!strict)
        return "";
    const int k = numbers + 1;
    if (in.touching != 0 && in.touching <= numbers) {
        std::snprintf(said, sayingSize, "number %d of 4 follows number %d with no separator",
                      in.touching, in.touching - 1);
        return said;
    }
    if (numbers == 4) {
        for (int b = in.get(); b != EOF; b = in.get())
            if (!isSeparator(b))
                return "text after the 4th number";
        return "";
    }
    switch (stop) {
    case Token::none:
        std::snprintf(said, sayingSize, "only %d of 4 numbers", numbers);
        break;
    case Token::notANumber:
        std::snprintf(said, sayingSize, "number %d of 4: byte 0x%02x where a number should begin", k,
                      static_cast<unsigned>(in.get()));
        break;
    case Token::signAlone: {
        const int b = in.get();
        if (b == EOF)
            std::snprintf(said, sayingSize, "number %d of 4: a sign with no digits after it", k);
        else
            std::snprintf(said, sayingSize, "number %d of 4: byte 0x%02x after the sign, not a digit", k,
                          static_cast<unsigned>(b));
        break;
    }
    default:
        std::snprintf(said, sayingSize, "number %d of 4 is out of range", k);
        break;
    }
    return said;
}

}  // namespace tavok
