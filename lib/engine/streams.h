// Where an Input's bytes come from, a block at a time: each way of reading
// is a small struct of its own.

#pragma once

#include <cstddef>
#include <cstdint>

#include "system/system.h"

namespace tavok {

// Gives the next bytes, up to `size`: 0 at the end, -1 with errno set on
// an error.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual long next(unsigned char* to, size_t size) = 0;
};

// An input read at the offsets of its bytes, side by side, without a
// position: a regular file.
class AtOffsets {
public:
    virtual ~AtOffsets() = default;
    virtual long readAt(unsigned char* to, size_t size, uint64_t offset) const = 0;
    // Its size as it stands now, which a file that grows changes; false if
    // it can no longer be read at offsets.
    virtual bool sizeNow(uint64_t& size) const = 0;
};

// A descriptor read as it comes: a pipe, a terminal, or a file read in turn.
struct HandleStream final : ByteStream {
    explicit HandleStream(sys::Handle h) : handle(h) {}
    long next(unsigned char* to, size_t size) override { return sys::readSome(handle, to, size); }
    sys::Handle handle;
};

// A regular file, read at offsets.
struct FileAtOffsets final : AtOffsets {
    explicit FileAtOffsets(sys::Handle h) : handle(h) {}
    long readAt(unsigned char* to, size_t size, uint64_t offset) const override
    {
        return sys::readAt(handle, to, size, offset);
    }
    bool sizeNow(uint64_t& size) const override
    {
        uint64_t origin = 0;
        return sys::readsAtOffsets(handle, origin, size);
    }
    sys::Handle handle;
};

// An input read at offsets, from one offset on, as a stream.
struct OffsetStream final : ByteStream {
    OffsetStream(const AtOffsets& from, uint64_t offset) : from(from), offset(offset) {}
    long next(unsigned char* to, size_t size) override
    {
        const long n = from.readAt(to, size, offset);
        if (n > 0)
            offset += static_cast<uint64_t>(n);
        return n;
    }
    const AtOffsets& from;
    uint64_t offset;
};

}  // namespace tavok
