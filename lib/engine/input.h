// One input read a block at a time into a buffer, as the loops over lines
// take it.

#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/streams.h"

namespace tavok {

// What must happen before a read that may wait: the answers so far handed
// on. False once they cannot be, when the run must stop.
class BeforeWait {
public:
    virtual ~BeforeWait() = default;
    virtual bool handOn() = 0;
};

class Input {
public:
    // `before`, if any, is called before every read.
    Input(unsigned char* buffer, size_t size, BeforeWait* before = nullptr)
        : buffer_(buffer), size_(size), before_(before)
    {
    }

    // Reads from `stream`, whose next byte is at offset `at`, with the
    // buffer used up, so that the first read fills a block at once.
    void start(ByteStream& stream, uint64_t at = 0)
    {
        stream_ = &stream;
        ended_ = false;
        error_ = 0;
        read_ = at;
        next = end = nullptr;
    }

    // Reads on with bytes that the buffer already holds, from `held` to
    // `heldEnd`, which lie just before offset `at` of the stream.
    void resume(ByteStream& stream, uint64_t at, const unsigned char* held,
                const unsigned char* heldEnd)
    {
        start(stream, at);
        next = held;
        end = heldEnd;
    }

    // The unread bytes of the buffer; none before the first read.
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;

    // Reads the next block once the buffer is used up. False at the end of
    // the input, on a read error, and when what comes before a read fails.
    bool refill();

    // The offset of the next unread byte.
    uint64_t offset() const { return read_ - static_cast<uint64_t>(end - next); }

    // Whether another line begins: the end of the input does not start one.
    bool more() { return next < end || refill(); }

    // Leaves the rest of the line unread, up to its LF, but stops, with
    // false, once it is past `until` with no LF found.
    bool skipLine(uint64_t until = UINT64_MAX);

    // Takes the LF that ends a line, if the end of the input did not.
    void endLine()
    {
        if (next < end)
            ++next;
    }

    int error() const { return error_; }
    bool ended() const { return ended_; }

private:
    unsigned char* buffer_;
    size_t size_;
    BeforeWait* before_;
    ByteStream* stream_ = nullptr;
    bool ended_ = false;
    int error_ = 0;
    uint64_t read_ = 0;  // the offset just past the last byte read
};

// The one rule for where a range's lines begin: a line begins at offset 0
// or just after an LF, so a range reads from the byte before its start,
// which says whether a line begins there.
inline uint64_t byteBefore(uint64_t start) { return start > 0 ? start - 1 : 0; }

// Moves `in`, which stands at the byte before a range's start, past the line
// that holds that byte: that line belongs to the range before, unless the
// byte is its LF. False if no line begins before `until`.
inline bool skipEarlierLine(Input& in, uint64_t until = UINT64_MAX)
{
    if (!in.more())
        return true;
    if (!in.skipLine(until))
        return false;
    in.endLine();
    return true;
}

}  // namespace tavok
