// What answering a run of consecutive lines gives: the answers as text,
// as tavok writes them, and the --strict reports on them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "read/strict.h"
#include "tavok/rules.h"

namespace tavok {

// The most bytes an answer takes as text: 20 digits and its LF.
constexpr size_t longestAnswer = 21;

struct Results {
    // `textSize` is the room for the text, which is left as the system
    // gives it, so that the memory it takes is the part of it used.
    explicit Results(size_t textSize) : text(new char[textSize]) {}

    std::unique_ptr<char[]> text;  // each area's digits and an LF
    size_t used = 0;               // of the text
    uint64_t lines = 0;

    // The reports that one run keeps; a run with more ends there.
    static constexpr int mostReports = 64;
    struct Report {
        size_t ends;    // where its line's answer ends in the text
        uint64_t line;  // its line's number in this run, from 1
        uint64_t at;    // the offset where its line begins in its input
        char said[sayingSize];
    } reports[mostReports];
    int reported = 0;

    void clear()
    {
        used = 0;
        lines = 0;
        reported = 0;
    }

    bool empty() const { return lines == 0; }
    bool reportsFull() const { return reported == mostReports; }

    // One line's answer.
    void add(uint64_t area)
    {
        used += decimal(area, text.get() + used);
        text[used++] = '\n';
        ++lines;
    }

    // What --strict says of the line just added, which begins at `at`.
    void report(uint64_t at, const char* wrong)
    {
        Report& r = reports[reported++];
        if (wrong != r.said)
            std::snprintf(r.said, sizeof r.said, "%s", wrong);
        r.ends = used;
        r.line = lines;
        r.at = at;
    }

    // Both, for a line that may have a report: "" for none.
    void add(uint64_t area, uint64_t at, const char* wrong)
    {
        add(area);
        if (*wrong != '\0')
            report(at, wrong);
    }
};

}  // namespace tavok
