#include "engine/side_by_side.h"

#include <algorithm>

namespace tavok {

SideBySide::SideBySide(const AtOffsets& from, uint64_t origin, uint64_t start, uint64_t size,
                       size_t pieceSize)
    : PieceSource(&from),
      origin_(origin),
      offset_(start),
      size_(size),
      step_(pieceSize - pieceSize / 16)
{
}

// A piece is only placed here; it is read where it is answered. The input
// may have grown since it was opened, so its end is looked at once more
// when it is reached. The error of the first piece that could not be read
// ends it.
bool SideBySide::fillNext(Piece& p)
{
    if (error_ != 0 || offset_ >= until_ ||
        (offset_ >= size_ && !(from_->sizeNow(size_) && offset_ < size_)))
        return false;
    p.loaded = false;
    p.atEnd = false;
    p.origin = origin_;
    p.offset = offset_;
    p.until = std::min<uint64_t>(until_, offset_ + step_);
    offset_ += step_;
    return true;
}

}  // namespace tavok
