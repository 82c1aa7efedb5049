// Work cut into parts, one a share of a fork-join: the indices [0, n) in
// `parts` parts as near equal as they can be, each n / parts long or one
// more.

#pragma once

#include <cstddef>

namespace tavok {

// Where the k-th of `parts` parts of [0, n) begins, k from 0 to parts: the
// k-th part ends where the next begins, and the last at n. It is n * k /
// parts, taken so that no product overflows, as n * k would in a 32-bit
// size_t long before n does.
inline size_t partStart(size_t n, size_t k, size_t parts)
{
    return n / parts * k + n % parts * k / parts;
}

}  // namespace tavok
