// The system calls on Windows, through its C runtime's descriptors.

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "engine/pool.h"
#include "system/system.h"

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

// Windows has no one call that waits on a pipe or a console and on a
// signal from another thread: there a read waits until its input comes,
// even once the run is to stop.
Wake openWake() { return Wake(); }
void giveWake(const Wake&) {}
void closeWake(const Wake&) {}

long readOrWake(Handle h, unsigned char* to, size_t size, const Wake&)
{
    return readSome(h, to, size);
}

long writeOutput(const char* from, size_t size)
{
    return _write(1, from, static_cast<unsigned>(size));
}

bool closeOutput() { return _close(1) == 0; }

// Flushed at once: where standard error is a file, the C library may hold
// it back, and a message must follow the answers before it.
void writeError(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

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

bool readsAtOffsets(Handle, uint64_t&, uint64_t&) { return false; }
long readAt(Handle, unsigned char*, size_t, uint64_t) { return -1; }
void widenPipe(Handle) {}
bool readable(Handle) { return false; }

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
