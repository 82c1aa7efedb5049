// Text read into rows of eight int32, a pair on each line in the text's
// order, by the rules every front end shares: what tavok.read gives.
//
// Text in memory is read where it lies; a file is read in blocks of a
// bounded size, at offsets where it is a regular file and as it comes
// otherwise, so that what a read holds beyond the rows it gives is bounded
// whatever the lengths of the lines: of a line longer than a block, only
// what the rules need is read, and the rest passed. On threads, the lines
// of each piece are counted first, and then read straight into their places
// in one result.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavok::rows {

// A line that --strict would report: its number, from 1, and what it says.
struct Report {
    uint64_t line;
    std::string text;
};

// What a read gives: the rows, malloc'd (the caller frees them, whatever
// else it says), and the reports when asked for.
struct Rows {
    int32_t* data = nullptr;
    size_t count = 0;
    std::vector<Report> reports;
    // The errno of an open or a read that failed, and then the rows are not
    // all read.
    int error = 0;
    // The file held other lines when its pieces were read than when they
    // were counted: it changed while it was read, and the rows are not its.
    bool changed = false;
};

// Asked by a long read whether to go on: a caller whose work can be
// stopped (by Ctrl-C, say) says no once it is to stop.
class Watch {
public:
    virtual ~Watch() = default;
    // Between blocks of work, on any thread.
    virtual bool goOn() { return true; }
    // After a system call that a signal interrupted (EINTR).
    virtual bool goOnNow() { return true; }
};

// Reads all the lines of the `size` bytes at `base` on up to `threads`
// threads, where they lie: nothing before or past them is read. Where
// `watch` stops the reading, the rows are not all read.
Rows readMemory(const unsigned char* base, size_t size, int threads, bool strict, Watch& watch);

// Reads the file `path`: a regular file on up to `threads` threads, at
// offsets, up to the size it had when opened; anything else (a pipe, a file
// of /proc) as it comes, on one. A call that a signal interrupts asks
// `watch` whether to go on, and is made again if it says so.
Rows readFile(const char* path, int threads, bool strict, Watch& watch);

// The number of lines in [p, end): its LFs, and one more for a last line
// with none.
size_t countLines(const unsigned char* p, const unsigned char* end);

}  // namespace tavok::rows
