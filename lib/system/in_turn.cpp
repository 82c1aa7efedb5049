// What the systems that read their inputs only in turn share (Windows, and
// the C streams): no file is read at offsets, so threads read every input
// in turn; nothing can wait on an input beside a signal from another
// thread, so a read waits until its input comes, even once the run is to
// stop; and a message to standard error is flushed at once.

#include <cstdio>

#include "system/system.h"

namespace tavok::sys {

Wake openWake() { return Wake(); }
void giveWake(const Wake&) {}
void closeWake(const Wake&) {}

long readOrWake(Handle h, unsigned char* to, size_t size, const Wake&)
{
    return readSome(h, to, size);
}

// Where standard error is a file, the C library may hold it back, and a
// message must follow the answers before it.
void writeError(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

bool readsAtOffsets(Handle, uint64_t&, uint64_t&) { return false; }
long readAt(Handle, unsigned char*, size_t, uint64_t) { return -1; }
void widenPipe(Handle) {}
void adviseHugePages(void*, size_t) {}

// No call here is interrupted by a signal that the caller must hear of.
long readOnce(Handle h, unsigned char* to, size_t size) { return readSome(h, to, size); }
bool readable(Handle) { return false; }

}  // namespace tavok::sys
