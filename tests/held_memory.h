// How much memory the code under test holds at once, through the test's own
// operator new and delete (held_memory.cpp), linked in place of the
// standard library's: a bound on memory that no clock enters into.

#pragma once

#include <cstddef>

namespace tavok {

// The most bytes held at once through operator new since it was made,
// beyond what was held then. One at a time: it sets the count it reads.
class HeldMemory {
public:
    HeldMemory();
    size_t peak() const;

private:
    size_t before_;
};

}  // namespace tavok
