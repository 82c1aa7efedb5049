// How the loops over lines take one line: held whole in a buffer, with the
// plain-line reader if it can take it and by the rules otherwise; or, when
// it goes on past the buffer, by the rules as its bytes come.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/input.h"
#include "read/level.h"
#include "read/strict.h"
#include "tavok/rules.h"

namespace tavok {

// A line that lies whole in a buffer, up to its LF: the common case, read
// without a check for the buffer's end at every byte.
struct SpanBytes {
    static constexpr bool wide = true;
    const unsigned char* next;
    const unsigned char* end;
    int get() { return next < end ? *next++ : EOF; }
    uint64_t eight(int k) const { return eightBytes(next + k); }
    void skip(int n) { next += n; }
    void unget(int) { --next; }
    bool failed() const { return false; }
};

// One line's bytes as an input read a block at a time gives them (an
// Input, or the rows' LineBlocks): the LF that ends the line reads as the
// end of the input, and is left for the next line.
template <class In>
struct LineBytes {
    static constexpr bool wide = false;
    In& in;
    int get()
    {
        if (in.next == in.end && !in.refill())
            return EOF;
        if (*in.next == '\n')
            return EOF;
        return *in.next++;
    }
    void unget(int) { --in.next; }
    bool failed() const { return in.error() != 0; }
};

// Reads the line at `p` as parseHeldLine does, by the rules alone: for a
// line that the plain-line reader has already given up on.
[[gnu::always_inline]] inline const unsigned char* parseHeldLineByRules(
    const unsigned char* p, const unsigned char* end, bool whole, bool strict, int32_t x[4],
    int32_t y[4], char* said, const char*& wrong)
{
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (lf == nullptr && !whole)
        return nullptr;
    SpanBytes bytes{p, lf != nullptr ? static_cast<const unsigned char*>(lf) : end};
    wrong = parseLine(bytes, strict, x, y, said);
    return bytes.end;
}

// Reads the line at `p` when it is held whole before `end`, up to its LF,
// or up to `end` if `whole` says that the input ends there. Gives where the
// line ends, at its LF or at `end`, or nullptr for a line that goes on past
// `end`, of which nothing is then read. `wrong` is what --strict says of
// it, in `said`, with `strict`. Inlined into both loops that call it: a
// call for every line would add a twenty-fifth to the instructions of a
// line.
[[gnu::always_inline]] inline const unsigned char* parseHeldLine(
    const PlainReader& plain, const unsigned char* p, const unsigned char* end, bool whole,
    bool strict, int32_t x[4], int32_t y[4], char* said, const char*& wrong)
{
    const size_t taken = plain.read(p, static_cast<size_t>(end - p), x, y);
    if (taken != 0)
        return p + taken;
    return parseHeldLineByRules(p, end, whole, strict, x, y, said, wrong);
}

// Reads a line that goes on past the buffer, as it comes, to its LF, which
// is left for endLine. Gives what --strict says of it.
inline const char* parseLongLine(Input& in, bool strict, int32_t x[4], int32_t y[4], char* said)
{
    LineBytes<Input> bytes{in};
    const char* const wrong = parseLine(bytes, strict, x, y, said);
    in.skipLine();
    return wrong;
}

}  // namespace tavok
