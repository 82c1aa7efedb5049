// tavok.read: text in memory read by tavok-batch's rules, a pair on each
// line, into rows of eight int32 in the text's order.
//
// The library's fast plain-line reader and its wide reading of numbers look
// a little past either end of a line: the text is read where it lies but
// for the lines near its ends, which are read from copies in a Padded
// buffer, with room before and after them. The rest is cut into pieces of
// whole lines, each read on its own, so that pieces can be read on threads
// side by side, into their places in one result.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interrupts.h"

namespace tavokpy {

// Bytes with 16 bytes of LF before them and kAfter bytes of LF after them.
class Padded {
public:
    static constexpr size_t kBefore = 16, kAfter = 160;
    Padded() = default;
    explicit Padded(size_t capacity);  // throws std::bad_alloc
    Padded(const Padded&) = delete;
    Padded& operator=(const Padded&) = delete;
    ~Padded();
    unsigned char* data() { return base_ + kBefore; }
    const unsigned char* data() const { return base_ + kBefore; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Sets how many bytes hold text (at most capacity()) and pads after them.
    void resize(size_t size);
    // Makes room for at least `capacity` bytes, keeping those held.
    void reserve(size_t capacity);

private:
    unsigned char* base_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// A line that --strict would report: its number, from 1, and what it says.
struct Report {
    uint64_t line;
    std::string text;
};

// What read() gives: the rows, malloc'd (the caller frees them), and the
// reports when asked for.
struct Rows {
    int32_t* data = nullptr;
    size_t count = 0;
    std::vector<Report> reports;
};

// Reads all the lines of the `size` bytes at `base` on up to `threads`
// threads, where they lie: nothing past either end is read. Where `watch`
// stops the reading, the rows are not all read (the caller frees them).
Rows readMemory(const unsigned char* base, size_t size, int threads, bool strict,
                Interrupts& watch);

// Reads the file at `path`: a regular file is mapped and read where it
// lies, its pages mapped at once; anything else (a pipe, a file of /proc,
// a system without mmap) is read into memory first. `error` is the errno
// of an open or a read that failed, and then there are no rows. A read that
// a signal interrupts asks `watch` whether to go on.
Rows readPath(const std::string& path, int threads, bool strict, Interrupts& watch, int& error);

// The number of lines in [p, end): its LFs, and one more for a last line
// with none.
size_t countLines(const unsigned char* p, const unsigned char* end);

}  // namespace tavokpy
