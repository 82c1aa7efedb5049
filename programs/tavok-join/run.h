// tavok-join: which boxes of A overlap which of B, and by how much.
//
//   tavok-join [--strict] [--jobs N] [A [B]]
//
// Reads a box from each line of A, and of B, by tavok's rules, and writes
// "I J AREA" for each pair whose area is greater than 0: the boxes' line
// numbers, from 1, in order of I and then J. With A alone, each pair of its
// lines I < J. Standard input stands for a FILE given as "-", or for A when
// no FILE is given.
//
// Exit status: 0; 1 if A or B could not be read, memory ran out, or
// standard output could not be written; 2 for a usage error; 3 if --strict
// reported a line and status 1 does not apply.

#pragma once

namespace tavok::joinprogram {

int run(int argc, char** argv);

}  // namespace tavok::joinprogram
