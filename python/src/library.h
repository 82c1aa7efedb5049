// The library's reading rules and plain-line reader, as this module uses
// them: the rest of the module sees them in namespace tavokpy, with a
// PlainReader at the most this processor runs.

#pragma once

#include <cstddef>
#include <cstdint>

#include "read/level.h"
#include "tavok/rules.h"

namespace tavokpy {
using namespace ::tavok;

inline const char* libraryVersion() { return ::tavok::tavokVersion; }

// The fast reader at the most this processor runs.
struct Plain {
    ::tavok::PlainReader reader{::tavok::levelSupported()};
    size_t read(const unsigned char* p, size_t size, int32_t x[4], int32_t y[4]) const
    {
        return reader.read(p, size, x, y);
    }
};

}  // namespace tavokpy
