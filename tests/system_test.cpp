// What the system's calls do to a descriptor, in process: the pipe's
// buffer, widened for the program that writes into it, which no answer
// shows (a narrow pipe gives the same bytes, in more reads).

#include <gtest/gtest.h>

#include <cerrno>

#include "pipe_size.h"
#include "system/system.h"

namespace tavok {
namespace {

#if defined(__linux__) && defined(F_GETPIPE_SZ)

struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(ends), 0); }
    ~Pipe()
    {
        close(ends[0]);
        close(ends[1]);
    }
    int size() const { return pipeSize(ends[0]); }
};

TEST(System, WidensAPipeToOneMebibyte)
{
    if (!givesAWidePipe())
        GTEST_SKIP() << "this system gives no pipe a buffer of 1 MiB";
    Pipe p;
    ASSERT_NE(p.size(), widePipe);
    sys::widenPipe(p.ends[0]);
    EXPECT_EQ(p.size(), widePipe);
}

TEST(System, WideningWhatIsNoPipeLeavesErrnoAsItWas)
{
    errno = ENOENT;
    sys::widenPipe(sys::noHandle);
    EXPECT_EQ(errno, ENOENT);
}

#else

TEST(System, WidensAPipeToOneMebibyte) { GTEST_SKIP() << "no pipe sizes on this system"; }

#endif

}  // namespace
}  // namespace tavok
