// A file's lines read a block at a time into a buffer of a bounded size:
// lines held whole in it by the fast reader where it takes them and by the
// rules otherwise, and a line longer than the buffer by the rules as its
// bytes come, the rest of it passed, so that no line is ever held whole.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/level.h"
#include "rows/rows.h"
#include "system/system.h"

namespace tavok::rows {

// Where the bytes come from: a file at offsets, up to the size it had when
// it was opened (a file that grows is read as it was; one that shrinks
// ends early), or as they come. Every read first asks `watch` whether to go
// on, and one that a signal interrupts asks it again.
struct Source {
    sys::Handle handle;
    bool atOffsets;
    uint64_t size;
    Watch& watch;
    // Up to `most` bytes, at `offset` where it reads at offsets: 0 at the
    // end, -1 with errno set on an error, and -1 with errno 0 once the
    // watch says to stop.
    long read(unsigned char* to, size_t most, uint64_t offset) const;
};

class LineBlocks {
public:
    static constexpr size_t kBefore = 16, kAfter = 160;
    // Reads `source` from offset `at` into a buffer of `capacity` bytes.
    LineBlocks(const Source& source, size_t capacity, uint64_t at);  // throws std::bad_alloc
    LineBlocks(const LineBlocks&) = delete;
    LineBlocks& operator=(const LineBlocks&) = delete;
    ~LineBlocks();

    // The unread bytes held, with kBefore readable bytes before them and
    // kAfter bytes of LF after them.
    const unsigned char* next;
    const unsigned char* end;

    // Keeps the unread bytes and reads more after them. False at the end,
    // on an error or a stop, and with the buffer already full of unread
    // bytes.
    bool refill();
    bool full() const { return static_cast<size_t>(end - next) == capacity_; }
    // Whether the end has come (or an error, or a stop): no more to read.
    bool ended() const { return ended_; }
    int error() const { return error_; }
    uint64_t offsetOf(const unsigned char* p) const
    {
        return read_ - static_cast<uint64_t>(end - p);
    }
    // Passes the bytes up to the next LF and it, but gives up once past
    // `until` with none found. False at the end of the input.
    bool skipLine(uint64_t until = UINT64_MAX);

private:
    unsigned char* data() { return base_ + kBefore; }
    const Source& source_;
    unsigned char* base_;
    size_t capacity_;
    uint64_t read_;  // the offset just past the last byte read
    bool ended_ = false;
    int error_ = 0;
};

// Reads the lines that begin before offset `until`, from where `in` stands
// (where a line begins), each into the row `out` gives. With `strict`,
// the lines --strict reports go to `reports`, numbered from `line`.
template <class Out>
void readLines(const PlainReader& plain, LineBlocks& in, uint64_t until, Out& out, bool strict,
               std::vector<Report>& reports, uint64_t line);

}  // namespace tavok::rows
