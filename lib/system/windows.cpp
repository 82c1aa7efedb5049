// The system calls on Windows, through its C runtime's descriptors. What it
// shares with the C streams' (no reads at offsets, no wake) is in_turn.cpp.

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "system/system.h"
#include "system/threads.h"

namespace tavok::sys {

namespace {
int fd(Handle h) { return static_cast<int>(h); }
}  // namespace

void binaryStandardStreams()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

Handle standardInput() { return 0; }
Handle openFile(const char* name) { return _open(name, _O_RDONLY | _O_BINARY); }
void closeFile(Handle h) { _close(fd(h)); }

long readSome(Handle h, unsigned char* to, size_t size)
{
    return _read(fd(h), to, static_cast<unsigned>(size));
}

long writeOutput(const char* from, size_t size)
{
    return _write(1, from, static_cast<unsigned>(size));
}

bool closeOutput() { return _close(1) == 0; }

// Windows says nothing certain of a seek on a pipe or a console, so only a
// file on disk is taken.
bool seekTo(Handle h, uint64_t offset)
{
    struct _stati64 st;
    if (_fstati64(fd(h), &st) != 0)
        return false;
    if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        errno = ESPIPE;
        return false;
    }
    return _lseeki64(fd(h), static_cast<__int64>(offset), SEEK_SET) >= 0;
}

int processors()
{
#if TAVOK_THREADS
    const int n = static_cast<int>(std::thread::hardware_concurrency());
    return n > 0 ? n : 1;
#else
    return 1;
#endif
}

}  // namespace tavok::sys
