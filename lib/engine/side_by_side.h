// A regular file on threads, read side by side: cut at fixed offsets, each
// piece read by the thread that answers it, at its own offsets, all at
// once. A piece owns the lines that begin in it, and reads from the byte
// before it, which says whether a line begins at its first byte, and on
// past its end, where its last line ends.

#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/piece_source.h"
#include "engine/streams.h"

namespace tavok {

class SideBySide final : public PieceSource {
public:
    // The pieces of `from`, whose first line begins at `origin`, from
    // `start` on; `size` is its size as it was opened, and `pieceSize` a
    // piece's bytes, of which each piece's lines begin in all but the last
    // sixteenth, the room left for its last line.
    SideBySide(const AtOffsets& from, uint64_t origin, uint64_t start, uint64_t size,
               size_t pieceSize);

    // Its size as last seen, where reading it through would leave it.
    uint64_t size() const { return size_; }

private:
    bool fillNext(Piece& p) override;

    uint64_t origin_, offset_, size_;
    size_t step_;
};

}  // namespace tavok
