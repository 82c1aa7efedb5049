// One input read on threads, as its pieces are filled: what the two ways of
// reading on threads share, a file side by side (side_by_side.h) and a pipe
// in turn (in_turn.h). The thread whose turn it is fills the next piece, so
// that the pieces come in the order of the input.

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/piece.h"
#include "engine/streams.h"

namespace tavok {

class PieceSource {
public:
    virtual ~PieceSource() = default;

    // The input to fill pieces from next: its name, as messages show it,
    // the offset from which no line is answered, and whether the lines
    // before its first were all read.
    void begin(const std::string& name, uint64_t until, bool byOffset)
    {
        name_ = name;
        until_ = until;
        byOffset_ = byOffset;
        first_ = true;
        error_ = 0;
    }

    // Fills a piece with the input's next lines; false once it has no more.
    bool fill(Piece& p)
    {
        p.name = name_;
        p.byOffset = byOffset_;
        p.from = from_;
        p.source = this;
        p.error = 0;
        p.first = first_;
        first_ = false;
        return fillNext(p);
    }

    // A piece of the input could not be read: nothing more of it is.
    void fail(int error) { error_ = error; }

    // The error that stopped the input's reading, or 0.
    int error() const { return error_; }

protected:
    // `from` for an input whose pieces are read at offsets, where they are
    // answered; none for one whose pieces are read as they are filled.
    explicit PieceSource(const AtOffsets* from = nullptr) : from_(from) {}

    // Places the piece in the input, and reads it if it is read in turn.
    virtual bool fillNext(Piece& p) = 0;

    const AtOffsets* const from_;
    std::string name_;
    uint64_t until_ = 0;
    bool byOffset_ = false;
    bool first_ = false;  // nothing of the input is in a piece yet
    std::atomic<int> error_{0};
};

}  // namespace tavok
