// A piece's lines answered, and a piece read at offsets loaded first.

#include "engine/piece.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/input.h"
#include "engine/lines.h"

namespace tavok {

// Reads into the piece, at `at` in its buffer, the bytes of its input from
// `start` up to the buffer's end; gives how many, having noted the end of
// the input or an error.
size_t Piece::loadBytes(size_t at, uint64_t start)
{
    size_t got = 0;
    while (at + got < capacity) {
        const long n = from->readAt(data() + at + got, capacity - at - got, start + got);
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            atEnd = n == 0;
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
void Piece::load()
{
    loaded = true;
    resume = 0;
    size = 0;
    if (offset > origin) {
        OffsetStream stream(*from, byteBefore(offset));
        Input in(data(), std::min(capacity, block));
        in.start(stream, byteBefore(offset));
        const bool begins = skipEarlierLine(in, until);
        error = in.error();
        atEnd = in.ended() && in.error() == 0;
        // An input that ends before any LF has no line in the piece.
        if (!begins || error != 0 || atEnd)
            return;
        size = static_cast<size_t>(in.end - in.next);
        std::memmove(data(), in.next, size);
        offset = in.offset();
    }
    if (error == 0 && !atEnd)
        size += loadBytes(size, offset + size);
    if (error != 0)
        size = 0;
}

void Piece::answer(const PlainReader& plain, bool strict)
{
    Results& r = results;
    r.clear();
    if (!loaded)
        load();
    if (longLine.read) {
        longLine.read = false;
        r.add(longLine.area, longLine.at, longLine.wrong);
    }
    const unsigned char* const begin = data();
    const unsigned char* const end = begin + size;
    // The byte after an input's last line, which the rules may look at as
    // they look at the LF after any other, must be no digit either.
    data()[size] = '\n';
    const unsigned char* next = begin + resume;
    const bool whole = from == nullptr || atEnd;
    Answers answers(r);
    while (next < end && offset + static_cast<uint64_t>(next - begin) < until &&
           !r.reportsFull()) {
        int32_t x[4] = {}, y[4] = {};
        char* const said = r.reports[r.reported].said;
        const char* wrong = "";
        const uint64_t at = offset + static_cast<uint64_t>(next - begin);
        const unsigned char* const lf =
            parseHeldLine(plain, next, end, whole, strict, x, y, said, wrong);
        if (lf == nullptr) {
            answers.put();
            // The piece's last line, which goes on past its bytes: read on
            // through it, with the piece's buffer, now used up, as the
            // block.
            OffsetStream stream(*from, offset + size);
            Input in(data(), capacity);
            in.resume(stream, offset + size, next, end);
            wrong = parseLongLine(in, strict, x, y, said);
            error = in.error();
            if (error == 0)
                r.add(area(x, y), at, wrong);
            resume = size;
            return;
        }
        answers.add(area(x, y));
        if (*wrong != '\0') {
            answers.put();
            r.report(at, wrong);
        }
        next = lf < end ? lf + 1 : end;
    }
    answers.put();
    resume = static_cast<size_t>(next - begin);
}

}  // namespace tavok
