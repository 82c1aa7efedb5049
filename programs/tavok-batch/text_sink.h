// The sink of tavok-batch: each answer's digits and an LF on standard
// output, and each --strict report on standard error, after its line's
// answer, so that the two, sent to one terminal or file, stand in the order
// of the lines.

#pragma once

#include <cstddef>
#include <string>

#include "engine/sink.h"

namespace tavok::batch {

class TextSink final : public Sink {
public:
    // `program` names the program in the reports.
    explicit TextSink(const char* program) : program_(program) {}

    bool take(const Results& results, const Lines& lines) override;

    // Writes bytes to standard output, all of them; false once any write
    // has failed, after which nothing more is written.
    bool put(const char* from, size_t size);

    // Closes standard output, as the last step of a run: a close can be the
    // first to hear of a failed write. A descriptor that was closed before
    // the run is an error only if there was something to write to it, and
    // then the write has said so already.
    bool close();

    // The first error of a write, or 0.
    int error() const { return error_; }

private:
    const char* program_;
    int error_ = 0;
};

}  // namespace tavok::batch
