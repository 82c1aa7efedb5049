/*
 * Replaces the used-up buffer with the stream's next block and finds line ends across blocks,
 * keeping offsets in step.
 */
#include "engine/input.h"

#include <cerrno>
#include <cstring>

namespace tavok {

bool Input::refill()
{
    if (ended_ || error_ != 0 || (before_ != nullptr && !before_->handOn()))
        return false;
    const long n = stream_->next(buffer_, size_);
    if (n <= 0) {
        // Set on an error too, so only ended() with error() 0 means the input's real end.
        ended_ = true;
        error_ = n < 0 ? errno : 0;
        return false;
    }
    next = buffer_;
    end = buffer_ + n;
    read_ += static_cast<uint64_t>(n);
    return true;
}

bool Input::skipLine(uint64_t until)
{
    for (;;) {
        const void* lf = std::memchr(next, '\n', static_cast<size_t>(end - next));
        if (lf != nullptr) {
            next = static_cast<const unsigned char*>(lf);
            return true;
        }
        next = end;
        // Input that runs out before `until` gives true even with no LF found.
        if (offset() >= until || !refill())
            return offset() < until;
    }
}

}  // namespace tavok
