#include "engine/in_turn.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/lines.h"

namespace tavok {

// Every fill ends with none of the bytes it carries delivered, the last of
// an input's too, so the next input starts with none.
void InTurn::take(const Input& in, sys::Handle h)
{
    handle_ = h;
    carried_.assign(in.next, in.end);
    offset_ = in.offset();
    ended_ = in.ended();
}

// The bytes just past the last LF among those of `p` from `from`, or 0.
static size_t wholeLines(Piece& p, size_t from)
{
    for (size_t k = p.size; k > from; --k)
        if (p.data()[k - 1] == '\n')
            return k;
    return 0;
}

// Reads on through the line that fills the piece, as it comes, with the
// piece as its buffer; the bytes after it are left in the piece. False if
// it could not be read to its end.
bool InTurn::readLongLine(Piece& p)
{
    CarriedStream stream(*this);
    Input in(p.data(), p.capacity);
    in.resume(stream, p.offset + p.size, p.data(), p.data() + p.size);
    Piece::Long& line = p.longLine;
    line = Piece::Long();
    line.wrong = parseLongLine(in, strict_, line.x, line.y, line.said);
    // The piece then ends the input's filling, and nothing of it is kept.
    if (in.error() != 0) {
        error_ = in.error();
        return false;
    }
    in.endLine();
    line.read = true;
    line.area = area(line.x, line.y);
    line.at = p.offset;
    ended_ = in.ended();
    p.size = static_cast<size_t>(in.end - in.next);
    std::memmove(p.data(), in.next, p.size);
    p.offset = in.offset();
    return true;
}

// Once the sink has failed, a wait for the input gives up as at its end:
// nothing read after that is handed on.
long InTurn::readCarried(unsigned char* to, size_t size)
{
    const size_t left = carried_.size() - delivered_;
    if (left == 0)
        return sys::readOrWake(handle_, to, size, wake_);
    const size_t n = std::min(left, size);
    std::memcpy(to, carried_.data() + delivered_, n);
    delivered_ += n;
    return static_cast<long>(n);
}

// Whether a read of the input would give bytes at once.
bool InTurn::moreWaiting() { return delivered_ < carried_.size() || sys::readable(handle_); }

// Fills a piece with the input's next whole lines, reading as it must;
// false once the input has no more.
bool InTurn::fillNext(Piece& p)
{
    if (ended_ && delivered_ == carried_.size())
        return false;
    p.loaded = true;
    p.size = 0;
    p.offset = offset_;
    p.until = until_;
    p.resume = 0;
    size_t searched = 0;  // the bytes before this hold no LF
    size_t whole = 0;
    for (;;) {
        const bool more = !ended_ || delivered_ < carried_.size();
        const long n =
            more && p.offset < until_ ? readCarried(p.data() + p.size, p.capacity - p.size) : 0;
        if (n <= 0) {
            // At the end of the input its last line is whole; a line cut
            // short by an error gets no answer.
            ended_ = true;
            error_ = n < 0 ? errno : 0;
            if (n == 0)
                whole = p.size;
            break;
        }
        p.size += static_cast<size_t>(n);
        const size_t lines = wholeLines(p, searched);
        searched = p.size;
        if (lines > 0)
            whole = lines;
        // Whole lines are handed on at once, unless more bytes have come
        // already, which then join them in the piece.
        if (whole > 0 && (p.size == p.capacity || !moreWaiting()))
            break;
        if (p.size == p.capacity) {
            if (!readLongLine(p))
                break;
            whole = wholeLines(p, 0);
            break;
        }
    }
    // What follows the last whole line, and what was carried and is not
    // yet in a piece, starts the next; after an error, nothing does.
    std::vector<unsigned char> rest;
    if (error_ == 0) {
        rest.assign(p.data() + whole, p.data() + p.size);
        rest.insert(rest.end(), carried_.begin() + static_cast<ptrdiff_t>(delivered_),
                    carried_.end());
    }
    carried_.swap(rest);
    delivered_ = 0;
    offset_ = p.offset + whole;
    p.size = whole;
    return whole > 0 || p.longLine.read;
}

}  // namespace tavok
