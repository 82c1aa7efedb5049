// The system calls on POSIX systems.

// Offsets past 2 GiB on 32-bit systems, for files as large as users have.
#define _FILE_OFFSET_BITS 64

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include "system/system.h"

namespace tavok::sys {

namespace {

// A call made again for as long as a signal interrupts it before it has
// moved a byte.
template <class Call>
long retried(Call call)
{
    long n;
    do
        n = static_cast<long>(call());
    while (n < 0 && errno == EINTR);
    return n;
}

int fd(Handle h) { return static_cast<int>(h); }

}  // namespace

void binaryStandardStreams() {}
Handle standardInput() { return 0; }
Handle openFile(const char* name) { return open(name, O_RDONLY); }
void closeFile(Handle h) { close(fd(h)); }

long readSome(Handle h, unsigned char* to, size_t size)
{
    return retried([&] { return read(fd(h), to, size); });
}

long readOnce(Handle h, unsigned char* to, size_t size)
{
    return static_cast<long>(read(fd(h), to, size));
}

// The wake is a pipe, which a wait polls beside the input: giving it
// writes a byte, which stays unread. With no descriptors to spare there is
// none. (tavok-batch starts no other program, so its ends are left to be
// inherited.)
Wake openWake()
{
    int ends[2];
    return pipe(ends) == 0 ? Wake{ends[0], ends[1]} : Wake();
}

void giveWake(const Wake& w)
{
    retried([&] { return write(fd(w.give), "", 1); });
}

void closeWake(const Wake& w)
{
    if (w.wait == noHandle)
        return;
    close(fd(w.wait));
    close(fd(w.give));
}

// Poll leaves out a descriptor of -1, a wake that is not there. A wait
// that fails sets nothing, and leaves it to the read, which then waits as
// it would alone.
long readOrWake(Handle h, unsigned char* to, size_t size, const Wake& w)
{
    pollfd f[] = {{fd(h), POLLIN, {}}, {fd(w.wait), POLLIN, {}}};
    retried([&] { return poll(f, 2, -1); });
    if (f[1].revents != 0)
        return 0;
    return readSome(h, to, size);
}

long writeOutput(const char* from, size_t size)
{
    return retried([&] { return write(1, from, size); });
}

bool closeOutput() { return close(1) == 0; }

void writeError(const char* line) { std::fputs(line, stderr); }

bool seekTo(Handle h, uint64_t offset)
{
    return lseek(fd(h), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool readsAtOffsets(Handle h, uint64_t& origin, uint64_t& size)
{
    struct stat st;
    const off_t at = fstat(fd(h), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                         ? lseek(fd(h), 0, SEEK_CUR)
                         : -1;
    if (at < 0)
        return false;
    origin = static_cast<uint64_t>(at);
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

long readAt(Handle h, unsigned char* to, size_t size, uint64_t offset)
{
    return retried([&] { return pread(fd(h), to, size, static_cast<off_t>(offset)); });
}

// A pipe's buffer is 64 KiB unless its reader asks for more.
void widenPipe(Handle h)
{
#if defined(F_SETPIPE_SZ)
    const int saved = errno;
    fcntl(fd(h), F_SETPIPE_SZ, 1 << 20);
    errno = saved;
#else
    (void)h;
#endif
}

bool readable(Handle h)
{
    pollfd f{fd(h), POLLIN, 0};
    return poll(&f, 1, 0) == 1 && (f.revents & POLLIN) != 0;
}

// Only the whole huge pages inside the memory, and only for memory of a few:
// below that a huge page saves nothing.
void adviseHugePages(void* p, size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t{1} << 21;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + size) & ~(huge - 1);
    if (size >= 4 * huge && to > from) {
        const int saved = errno;
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        errno = saved;
    }
#else
    (void)p, (void)size;
#endif
}

int processors()
{
    int n = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
#endif
    n = n > 0 ? n : static_cast<int>(std::thread::hardware_concurrency());
    return n > 0 ? n : 1;
}

}  // namespace tavok::sys
