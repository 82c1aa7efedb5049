// The system calls where there are no descriptors: the C streams, reading up
// to the end of a line at most, so that an answer still comes out before a
// read that may wait.

#include <cerrno>
#include <climits>
#include <cstdio>

#include "system/system.h"

namespace tavok::sys {

namespace {
std::FILE* stream(Handle h) { return reinterpret_cast<std::FILE*>(h); }
}  // namespace

void binaryStandardStreams() { std::setvbuf(stdout, nullptr, _IONBF, 0); }
Handle standardInput() { return reinterpret_cast<Handle>(stdin); }

Handle openFile(const char* name)
{
    std::FILE* f = std::fopen(name, "rb");
    return f != nullptr ? reinterpret_cast<Handle>(f) : noHandle;
}

void closeFile(Handle h) { std::fclose(stream(h)); }

long readSome(Handle h, unsigned char* to, size_t size)
{
    size_t n = 0;
    int c = 0;
    while (n < size && c != '\n' && (c = std::getc(stream(h))) != EOF)
        to[n++] = static_cast<unsigned char>(c);
    return std::ferror(stream(h)) ? -1 : static_cast<long>(n);
}

// The C streams cannot wait on an input beside anything else: a read waits
// until its input comes, even once the run is to stop.
Wake openWake() { return Wake(); }
void giveWake(const Wake&) {}
void closeWake(const Wake&) {}

long readOrWake(Handle h, unsigned char* to, size_t size, const Wake&)
{
    return readSome(h, to, size);
}

long writeOutput(const char* from, size_t size)
{
    const size_t n = std::fwrite(from, 1, size, stdout);
    return n == 0 && std::ferror(stdout) ? -1 : static_cast<long>(n);
}

bool closeOutput() { return std::fclose(stdout) == 0; }
// Flushed at once: where standard error is a file, the C library may hold
// it back, and a message must follow the answers before it.
void writeError(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

bool seekTo(Handle h, uint64_t offset)
{
    return offset <= LONG_MAX && std::fseek(stream(h), static_cast<long>(offset), SEEK_SET) == 0;
}

bool readsAtOffsets(Handle, uint64_t&, uint64_t&) { return false; }
long readAt(Handle, unsigned char*, size_t, uint64_t) { return -1; }
void widenPipe(Handle) {}
bool readable(Handle) { return false; }
int processors() { return 1; }

}  // namespace tavok::sys
