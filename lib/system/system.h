// The few system calls the engine makes, behind one small interface: one
// file for each kind of system implements it (posix.cpp, windows.cpp, and
// stdio.cpp, the C streams, for any other), and the build links the one
// that fits. The loop fuzzer links a small world of its own in its place.
//
// Reading and writing go straight to the system, a block at a time: a read
// returns what has arrived rather than waiting for a whole buffer, and
// nothing is translated. A call that a signal interrupts before it has moved
// a byte is made again. Calls that fail give -1 or false with errno set.

#pragma once

#include <cstddef>
#include <cstdint>

namespace tavok::sys {

// An open input: a descriptor, or where there are none, a C stream.
using Handle = intptr_t;
constexpr Handle noHandle = -1;

// Puts standard input and output in binary mode where the system has
// another: a 0x1A byte must not end the input, nor an LF become CR LF.
void binaryStandardStreams();

Handle standardInput();
Handle openFile(const char* name);  // noHandle if it cannot be opened
void closeFile(Handle h);

// Reads up to `size` bytes, as many as have arrived: 0 at the end.
long readSome(Handle h, unsigned char* to, size_t size);

// Reads as readSome does, but gives a call that a signal interrupts back to
// the caller, as -1 with errno EINTR, so that it may ask whether to go on:
// the Python module's, whose Ctrl-C only notes the signal and waits for it
// to ask. openFile does the same on an open that waits (of a FIFO).
long readOnce(Handle h, unsigned char* to, size_t size);

// What one thread gives to end another's wait for input: once given it
// stays given, and every wait on it ends at once. Where the system gives
// none, or cannot wait on it beside an input, a wait goes on until the
// input comes, as it would without one.
struct Wake {
    Handle wait = noHandle, give = noHandle;
};
Wake openWake();
void giveWake(const Wake& w);
void closeWake(const Wake& w);

// Reads as readSome does, unless `w` is given while the read waits, or
// before: then it gives up without reading, and gives 0, as at the end.
long readOrWake(Handle h, unsigned char* to, size_t size, const Wake& w);

// Writes up to `size` bytes to standard output: how many it took.
long writeOutput(const char* from, size_t size);
bool closeOutput();

// Writes a message, a whole line, to standard error.
void writeError(const char* line);

// Moves to `offset`; fails with ESPIPE where the input cannot seek.
bool seekTo(Handle h, uint64_t offset);

// Whether the input is a file that can be read at any offset without moving
// its position, so that threads read their pieces of it side by side: from
// `origin`, where its position stands, and of `size` bytes for now. One
// that says it holds no bytes, as the files of /proc do, may give some all
// the same when read, and is read as it comes.
bool readsAtOffsets(Handle h, uint64_t& origin, uint64_t& size);
long readAt(Handle h, unsigned char* to, size_t size, uint64_t offset);

// Asks for a larger buffer where the input is a pipe: then the program that
// writes into it makes far fewer system calls.
void widenPipe(Handle h);

// Whether a read would give bytes without waiting.
bool readable(Handle h);

// Asks that the `size` bytes at `p`, of this process's memory, lie in huge
// pages where the system has them; a hint, which may be ignored.
void adviseHugePages(void* p, size_t size);

// How many processors this process may run on: those of its affinity mask
// where the system has one, not all the machine's; at least 1.
int processors();

}  // namespace tavok::sys
