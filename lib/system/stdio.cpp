// The system calls where there are no descriptors: the C streams, reading up
// to the end of a line at most, so that an answer still comes out before a
// read that may wait. What it shares with Windows (no reads at offsets, no
// wake) is in_turn.cpp.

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

long writeOutput(const char* from, size_t size)
{
    const size_t n = std::fwrite(from, 1, size, stdout);
    return n == 0 && std::ferror(stdout) ? -1 : static_cast<long>(n);
}

bool closeOutput() { return std::fclose(stdout) == 0; }

bool seekTo(Handle h, uint64_t offset)
{
    return offset <= LONG_MAX && std::fseek(stream(h), static_cast<long>(offset), SEEK_SET) == 0;
}

int processors() { return 1; }

}  // namespace tavok::sys
