// The engine on threads: each piece filled, answered and handed on.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/engine.h"
#include "engine/lines.h"

namespace tavok {

bool Engine::fillPiece(Piece& p)
{
    p.name = source_.name;
    p.byOffset = source_.byOffset;
    p.from = source_.from;
    p.error = 0;
    p.first = source_.first;
    source_.first = false;
    return source_.from != nullptr ? fillSideBySide(p) : fillInTurn(p);
}

// A piece read at offsets is read where it is answered. The input may have
// grown since it was opened, so its end is looked at once more when it is
// reached.
bool Engine::fillSideBySide(Piece& p)
{
    if (source_.failure != 0 || source_.offset >= source_.until ||
        (source_.offset >= source_.size &&
         !(source_.from->sizeNow(source_.size) && source_.offset < source_.size)))
        return false;
    p.loaded = false;
    p.atEnd = false;
    p.origin = source_.origin;
    p.offset = source_.offset;
    p.until = std::min<uint64_t>(source_.until, source_.offset + pieceStep());
    source_.offset += pieceStep();
    return true;
}

// Reads into the piece, at `at` in its buffer, the bytes of its input from
// `offset` up to the buffer's end; gives how many, having noted the end of
// the input or an error.
size_t Engine::loadBytes(Piece& p, size_t at, uint64_t offset)
{
    size_t got = 0;
    while (at + got < p.capacity) {
        const long n = p.from->readAt(p.data() + at + got, p.capacity - at - got, offset + got);
        if (n <= 0) {
            p.error = n < 0 ? errno : 0;
            p.atEnd = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// Reads a piece at its offset, from its first line up to as far as its
// buffer holds. Where that line begins is found first, from the byte before
// the piece, a block at a time, so that a piece that lies inside one long
// line uses no more than a block of its buffer.
void Engine::loadPiece(Piece& p)
{
    p.loaded = true;
    p.resume = 0;
    p.size = 0;
    if (p.offset > p.origin) {
        OffsetStream stream(*p.from, byteBefore(p.offset));
        Input in(p.data(), std::min(p.capacity, block));
        in.start(stream, byteBefore(p.offset));
        const bool begins = skipEarlierLine(in, p.until);
        p.error = in.error();
        p.atEnd = in.ended() && in.error() == 0;
        // An input that ends before any LF has no line in the piece.
        if (!begins || p.error != 0 || p.atEnd)
            return;
        p.size = static_cast<size_t>(in.end - in.next);
        std::memmove(p.data(), in.next, p.size);
        p.offset = in.offset();
    }
    if (p.error == 0 && !p.atEnd)
        p.size += loadBytes(p, p.size, p.offset + p.size);
    if (p.error != 0)
        p.size = 0;
}

// Answers the lines of a piece from `resume`, until there is no room for
// another report.
void Engine::answerPiece(Piece& p)
{
    Results& r = p.results;
    r.clear();
    if (!p.loaded)
        loadPiece(p);
    if (p.longLine.read) {
        p.longLine.read = false;
        r.add(p.longLine.area, p.longLine.at, p.longLine.wrong);
    }
    const unsigned char* const begin = p.data();
    const unsigned char* const end = begin + p.size;
    // The byte after an input's last line, which the rules may look at as
    // they look at the LF after any other, must be no digit either.
    p.data()[p.size] = '\n';
    const unsigned char* next = begin + p.resume;
    const bool whole = p.from == nullptr || p.atEnd;
    while (next < end && p.offset + static_cast<uint64_t>(next - begin) < p.until &&
           !r.reportsFull()) {
        int32_t x[4] = {}, y[4] = {};
        char* const said = r.reports[r.reported].said;
        const char* wrong = "";
        const uint64_t at = p.offset + static_cast<uint64_t>(next - begin);
        const unsigned char* const lf =
            parseHeldLine(plain_, next, end, whole, settings_.strict, x, y, said, wrong);
        if (lf == nullptr) {
            // The piece's last line, which goes on past its bytes: read on
            // through it, with the piece's buffer, now used up, as the
            // block.
            OffsetStream stream(*p.from, p.offset + p.size);
            Input in(p.data(), p.capacity);
            in.resume(stream, p.offset + p.size, next, end);
            wrong = parseLongLine(in, settings_.strict, x, y, said);
            p.error = in.error();
            if (p.error == 0)
                r.add(area(x, y), at, wrong);
            next = end;
            break;
        }
        r.add(area(x, y), at, wrong);
        next = lf < end ? lf + 1 : end;
    }
    p.resume = static_cast<size_t>(next - begin);
}

// Hands a piece's results to the sink, each report after its line's
// answer; false once the sink has failed. A piece in which no line begins
// gives it nothing. The lines of an input after a piece that could not be
// read are not handed on.
bool Engine::handOnPiece(Piece& p)
{
    if (p.first) {
        written_.lines = 0;
        written_.failed = false;
    }
    if (written_.failed)
        return true;
    for (;;) {
        const Results& r = p.results;
        if (!r.empty() && !sink_.take(r, Lines{p.name, written_.lines, p.byOffset})) {
            sys::giveWake(wake_);
            return false;
        }
        written_.reported = written_.reported || r.reported > 0;
        written_.lines += r.lines;
        if (p.error != 0) {
            written_.failed = true;
            source_.failure = p.error;
            return true;
        }
        if (!r.reportsFull())
            return true;
        answerPiece(p);
    }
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
bool Engine::readLongLine(Piece& p)
{
    CarriedStream stream(*this);
    Input in(p.data(), p.capacity);
    in.resume(stream, p.offset + p.size, p.data(), p.data() + p.size);
    Piece::Long& line = p.longLine;
    line = Piece::Long();
    line.wrong = parseLongLine(in, settings_.strict, line.x, line.y, line.said);
    // The piece then ends the input's filling, and nothing of it is kept.
    if (in.error() != 0) {
        source_.error = in.error();
        return false;
    }
    in.endLine();
    line.read = true;
    line.area = area(line.x, line.y);
    line.at = p.offset;
    source_.ended = in.ended();
    p.size = static_cast<size_t>(in.end - in.next);
    std::memmove(p.data(), in.next, p.size);
    p.offset = in.offset();
    return true;
}

// Once the sink has failed, a wait for the source gives up as at its end:
// nothing read after that is handed on.
long Engine::readCarried(unsigned char* to, size_t size)
{
    const size_t left = source_.carried.size() - source_.delivered;
    if (left == 0)
        return sys::readOrWake(source_.handle, to, size, wake_);
    const size_t n = std::min(left, size);
    std::memcpy(to, source_.carried.data() + source_.delivered, n);
    source_.delivered += n;
    return static_cast<long>(n);
}

// Whether a read of the source would give bytes at once.
bool Engine::moreWaiting()
{
    return source_.delivered < source_.carried.size() || sys::readable(source_.handle);
}

// Fills a piece with the source's next whole lines, reading as it must;
// false once the source has no more.
bool Engine::fillInTurn(Piece& p)
{
    if (source_.ended && source_.delivered == source_.carried.size())
        return false;
    p.loaded = true;
    p.size = 0;
    p.offset = source_.offset;
    p.until = source_.until;
    p.resume = 0;
    size_t searched = 0;  // the bytes before this hold no LF
    size_t whole = 0;
    for (;;) {
        const bool more = !source_.ended || source_.delivered < source_.carried.size();
        const long n =
            more && p.offset < source_.until ? readCarried(p.data() + p.size, p.capacity - p.size) : 0;
        if (n <= 0) {
            // At the end of the input its last line is whole; a line cut
            // short by an error gets no answer.
            source_.ended = true;
            source_.error = n < 0 ? errno : 0;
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
    if (source_.error == 0) {
        rest.assign(p.data() + whole, p.data() + p.size);
        rest.insert(rest.end(),
                    source_.carried.begin() + static_cast<ptrdiff_t>(source_.delivered),
                    source_.carried.end());
    }
    source_.carried.swap(rest);
    source_.delivered = 0;
    source_.offset = p.offset + whole;
    p.size = whole;
    return whole > 0 || p.longLine.read;
}

int Engine::answerInPieces(Input& in, sys::Handle h, const std::string& name, uint64_t until,
                           bool byOffset)
{
    if (in.error() != 0)
        return in.error();
    source_.from = nullptr;
    source_.handle = h;
    source_.name = name;
    source_.until = until;
    source_.byOffset = byOffset;
    source_.carried.assign(in.next, in.end);
    source_.delivered = 0;
    source_.offset = in.offset();
    source_.first = true;
    source_.ended = in.ended();
    source_.error = 0;
    pool_->fillAll();
    return source_.error;
}

int Engine::answerSideBySide(const AtOffsets& from, const std::string& name, uint64_t origin,
                             uint64_t start, uint64_t size, uint64_t until, bool byOffset)
{
    source_.from = &from;
    source_.name = name;
    source_.until = until;
    source_.byOffset = byOffset;
    source_.first = true;
    source_.origin = origin;
    source_.offset = start;
    source_.size = size;
    source_.failure = 0;
    pool_->fillAll();
    // The pieces read `from`, which lives only as long as this call.
    pool_->drain();
    return source_.failure;
}

}  // namespace tavok
