// How the engine answers: gathered in one value, which a front end fills
// from its options.

#pragma once

#include <cstddef>
#include <cstdint>

#include "read/level.h"

namespace tavok {

struct Settings {
    int jobs = 1;                  // threads; 1 answers on the caller's thread alone
    bool strict = false;           // say what keeps each line from being plain
    Level level = Level::none;     // the plain-line reader's
    size_t pieceSize = 1 << 20;    // on threads, a piece's bytes, at most
};

// The lines to answer: those that begin at an offset from `start` up to,
// not including, `end`. A report names a line by its number when the lines
// before it were all read, and by the offset where it begins otherwise.
struct Range {
    uint64_t start = 0;
    uint64_t end = UINT64_MAX;
    bool given = false;
};

// The size of a read on one thread, and of its answers' text: large enough
// that a big file goes through in few system calls, small enough to stay in
// cache.
constexpr size_t block = 1 << 16;

// The room a buffer of lines has around its bytes: the plain-line reader
// looks at the 16 bytes before a line and the 128 from it.
constexpr size_t roomBefore = 16;
constexpr size_t roomAfter = 128;

}  // namespace tavok
