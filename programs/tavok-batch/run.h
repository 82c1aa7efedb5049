// tavok-batch: tavok's answer for many pairs at once, one pair per line.
//
//   tavok-batch [--strict] [--jobs N] [FILE]...
//   tavok-batch [--strict] [--jobs N] --range START:END FILE
//
// Reads each FILE in turn, or standard input when there is none or a FILE
// is "-", and writes one line to standard output for each line of input:
// the area's digits and LF, exactly what tavok writes to "tavok.out" when
// "tavok.inp" holds that line. Output line N answers input line N, so
// `paste` can join them.
//
// A record is the bytes before an LF; the end of a file also ends its last
// record, and a final LF starts no empty one.
//
// With --range, only the lines of FILE that begin at a byte offset from
// START up to, not including, END are answered, where a line begins at
// offset 0 or just after an LF. However a file is cut into consecutive
// ranges, their answers, one after the other, are the file's: that is what
// lets many processes, or many machines, share one file.
//
// Exit status: 0; 1 if a FILE could not be read (the others are still
// answered) or standard output could not be written (which stops the run);
// 2 for a usage error; 3 if --strict reported a line and status 1 does not
// apply.

#pragma once

#include <cstddef>

namespace tavok::batch {

// The whole of a run; `pieceSize` sets the threads' pieces, which the loop
// fuzzer makes small.
int run(int argc, char** argv, size_t pieceSize);

}  // namespace tavok::batch
