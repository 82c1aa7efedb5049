// The join reads boxes in the order of the sweep, or of the answer, which
// is no order in memory: each is asked for a few ahead, so that the waits
// for memory overlap.

#pragma once

#include <cstddef>

namespace tavok::join {

constexpr size_t ahead = 8;

inline void prefetch(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace tavok::join
