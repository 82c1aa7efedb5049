// What answering a run of consecutive lines gives, in the form its sink
// takes: the answers as text, the areas, or the pairs themselves; and the
// --strict reports on them.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "read/strict.h"
#include "tavok/rules.h"

namespace tavok {

enum class Form {
    text,   // each area's digits and an LF, as tavok writes it
    areas,  // each area, a uint64_t
    pairs,  // each line's eight numbers, x0 y0 x1 y1 x2 y2 x3 y3
};

// The most bytes an answer takes as text: 20 digits and its LF.
constexpr size_t longestAnswer = 21;

struct Results {
    // `textSize` is the room for the text, which is left as the system
    // gives it, so that the memory it takes is the part of it used.
    Results(Form form, size_t textSize)
        : form(form), text(form == Form::text ? new char[textSize] : nullptr), textSize(textSize),
          textLimit(textSize - longestAnswer)
    {
    }

    Form form;
    std::unique_ptr<char[]> text;
    size_t textSize;
    size_t textLimit;              // the most used that leaves room for an answer
    size_t used = 0;               // of the text
    std::vector<uint64_t> areas;   // for Form::areas
    std::vector<int32_t> pairs;    // for Form::pairs, eight for each line
    uint64_t lines = 0;

    // The reports that one run keeps; a run with more ends there.
    static constexpr int mostReports = 64;
    struct Report {
        size_t ends;    // where its line's result ends: in the text, or in lines
        uint64_t line;  // its line's number in this run, from 1
        uint64_t at;    // the offset where its line begins in its input
        char said[sayingSize];
    } reports[mostReports];
    int reported = 0;

    void clear()
    {
        used = 0;
        areas.clear();
        pairs.clear();
        lines = 0;
        reported = 0;
    }

    bool empty() const { return lines == 0; }
    bool reportsFull() const { return reported == mostReports; }
    // Whether the text has no room for another answer; never for the other
    // forms, which use none of it.
    bool textFull() const { return used > textLimit; }

    // Where the results of the lines so far end, as a report's `ends`.
    size_t end() const { return form == Form::text ? used : static_cast<size_t>(lines); }

    // One line's result, in the form `F`, which must be this one's: a loop
    // over lines that knows its form makes no choice for each line.
    template <Form F>
    void addAs(uint64_t area, const int32_t x[4], const int32_t y[4])
    {
        if constexpr (F == Form::text) {
            used += decimal(area, text.get() + used);
            text[used++] = '\n';
        } else if constexpr (F == Form::areas) {
            areas.push_back(area);
        } else {
            const int32_t row[8] = {x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]};
            pairs.insert(pairs.end(), row, row + 8);
        }
        ++lines;
    }

    // What --strict says of the line just added, which begins at `at`.
    void report(uint64_t at, const char* wrong)
    {
        Report& r = reports[reported++];
        if (wrong != r.said)
            std::snprintf(r.said, sizeof r.said, "%s", wrong);
        r.ends = end();
        r.line = lines;
        r.at = at;
    }

    // Both, for a line that may have a report: "" for none.
    template <Form F>
    void addAs(uint64_t area, const int32_t x[4], const int32_t y[4], uint64_t at,
               const char* wrong)
    {
        addAs<F>(area, x, y);
        if (*wrong != '\0')
            report(at, wrong);
    }
};

}  // namespace tavok
