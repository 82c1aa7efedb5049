// A pipe's buffer, where the system says its size (Linux): the engine
// widens a pipe it reads to 1 MiB, which changes no answer, only the size
// of the reads, and so only the pipe's size shows it.

#pragma once

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavok {

#if defined(__linux__) && defined(F_GETPIPE_SZ)

constexpr int widePipe = 1 << 20;

inline int pipeSize(int fd) { return fcntl(fd, F_GETPIPE_SZ); }

// Whether this system gives a pipe a buffer of 1 MiB: one may hold its
// users' pipes smaller (fs/pipe-max-size).
inline bool givesAWidePipe()
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    const bool given = fcntl(ends[0], F_SETPIPE_SZ, widePipe) == widePipe;
    close(ends[0]);
    close(ends[1]);
    return given;
}

#endif

}  // namespace tavok
