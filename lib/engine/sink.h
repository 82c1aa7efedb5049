// Where the engine hands the results of the lines, in the order of the
// lines: each output is a sink.

#pragma once

#include <cstdint>
#include <string>

#include "engine/results.h"

namespace tavok {

// Which lines a Results holds.
struct Lines {
    const std::string& name;  // the input's, as messages show it
    uint64_t before;          // the lines of the input before them
    bool byOffset;            // the lines before them were not all read
};

class Sink {
public:
    virtual ~Sink() = default;
    // Takes the next results, of one line or more; false once it has
    // failed, which stops the run.
    virtual bool take(const Results& results, const Lines& lines) = 0;
};

}  // namespace tavok
