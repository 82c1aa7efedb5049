// tavok.read: text read by tavok-batch's rules, a pair on each line, into
// rows of eight int32 in the text's order. The library's engine reads it,
// on as many threads as asked, and hands each run of lines' pairs to a sink
// that gathers them into one result.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavokpy {

// A line that --strict would report: its number, from 1, and what it says.
struct Report {
    uint64_t line;
    std::string text;
};

// What a read gives: the rows, malloc'd (the caller frees them), and the
// reports when asked for; or the error of a read that failed, and then no
// rows.
struct Rows {
    int32_t* data = nullptr;
    size_t count = 0;
    std::vector<Report> reports;
    int error = 0;
};

// Reads the file at `path`, a regular file side by side at offsets, any
// other (a pipe, a file of /proc) as it comes; error is the errno of the
// open or a read that failed. Throws std::bad_alloc when memory runs out.
Rows readFile(const std::string& path, int threads, bool strict);

// Reads the `size` bytes at `base`, which stay there meanwhile.
Rows readBytes(const unsigned char* base, size_t size, int threads, bool strict);

}  // namespace tavokpy
