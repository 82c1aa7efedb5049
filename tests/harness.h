// The shared harness of the tests: a fresh directory for each run, the
// programs run in it the way their users run them, and what the run left
// behind.
//
// The programs under test are a build's tavok and tavok-batch, or any tavok
// given when the tests are configured and the tavok-batch beside it, with a
// runner before them (an emulator such as qemu-s390x, or wine). The tests
// look only at the bytes of "tavok.out", standard output, the exit status
// and what reached the console.

#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace tavok {

namespace fs = std::filesystem;

// What one run of the program left behind.
struct Result {
    int status = -1;         // exit status, or 128 + the signal that ended it
    bool written = false;    // whether "tavok.out" exists as a regular file
    std::string out;         // the bytes of "tavok.out"
    std::string stdoutText;  // what the program printed on standard output
    std::string stderrText;  // ... and on standard error
};

// The programs under test and how they are started.
struct Target {
    std::string program;             // tavok
    std::string batch;               // tavok-batch, beside it
    std::vector<std::string> runner; // the command before either, if any
    bool windows = false;            // a Windows build: its own error texts
};
const Target& target();

// How one run is started. By default: tavok, no arguments, standard input
// from /dev/null, standard output and standard error captured, every signal
// at its default action and none blocked, and this process's environment
// but for TAVOK_BATCH_SIMD, which a test that wants it gives. With envAlone
// the program gets the entries of `env`, then of this process's only the
// sanitizers' options, which must reach it to do their work, and
// LD_LIBRARY_PATH, which a build linked dynamically may need to start;
// under a runner (an emulator, wine), which needs its own settings, all of
// this process's environment follows.
struct Spawn {
    std::string program = target().program;
    std::vector<std::string> args;
    std::vector<std::string> env;      // extra environment entries, each in place of this
                                       // process's entry of the same name
    bool envAlone = false;             // `env` is all of the environment, as above
    std::vector<std::string> wrapper;  // a command before the runner, such as a tracer
    std::string input = "/dev/null";   // the file on standard input...
    int inputFd = -1;                  // ... or this descriptor
    int outputFd = -1;                 // standard output to this descriptor, not captured
    bool closedOutput = false;         // standard output closed
    bool errorToOutput = false;        // standard error to where standard output goes, as 2>&1
    bool ignorePipe = false;           // SIGPIPE ignored, not at its default action
};

std::string slurp(const fs::path& path);
void spit(const fs::path& path, const std::string& bytes);

// Shows bytes so that a failing case can be reproduced by hand.
std::string escaped(const std::string& bytes, size_t limit = 400);

// A fresh empty working directory for the program, with its console
// captured beside it; all of it is removed afterwards.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The program's working directory.
    fs::path dir() const { return root_ / "work"; }
    fs::path operator/(const std::string& name) const { return dir() / name; }

    void put(const std::string& name, const std::string& bytes) { spit(dir() / name, bytes); }

    pid_t start(const Spawn& how) const;

    // Starts tavok with the given arguments and extra environment entries,
    // with standard input from /dev/null. A wrapper, such as a tracer, comes
    // before the program and its runner.
    pid_t start(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {},
                const std::vector<std::string>& wrapper = {}) const
    {
        Spawn how;
        how.args = args;
        how.env = env;
        how.wrapper = wrapper;
        return start(how);
    }

    // Waits for the program; one that hangs is killed after `seconds` and
    // shows as such.
    Result finish(pid_t pid, int seconds = 60) const;

    Result run(const std::vector<std::string>& args = {},
               const std::vector<std::string>& env = {},
               const std::vector<std::string>& wrapper = {}) const
    {
        return finish(start(args, env, wrapper));
    }

    // Runs tavok-batch in the directory with the given arguments and the
    // given bytes on standard input.
    Result batch(const std::vector<std::string>& args, const std::string& input = "",
                 const std::vector<std::string>& wrapper = {}) const;

    // Where the bytes for a batch run's standard input are kept.
    fs::path inputFile() const { return root_ / "stdin"; }

private:
    fs::path root_;
};

// Runs tavok once on the given bytes in "tavok.inp".
Result runOn(const std::string& input);

// Runs tavok-batch once with the given bytes on standard input.
Result batchOn(const std::string& input, const std::vector<std::string>& args = {});

// The same bytes as one line for tavok-batch: each LF turned into a
// vertical tab, which separates numbers just as LF does, and an LF at the
// end. Its answer must be the area tavok gives for the bytes as they were.
std::string asLine(const std::string& input);

// The lines of console text, with the CR that Windows puts before each LF
// taken away, so that they compare alike on every platform.
std::string consoleText(const std::string& text);

// The run every input must make through tavok-batch when all is well: the
// given lines on standard output, exit status 0, nothing on standard error.
void expectLines(const Result& r, const std::string& lines, const std::string& input);

// One line on standard error that tavok-batch gives for a failure: `head`
// and the reason, which is checked word for word only where it is glibc's.
bool isReport(const std::string& line, const std::string& head, const std::string& reason);

// The run every input must make when "tavok.out" can be written: exactly
// the area's digits, exit status 0 and a silent console.
void expectArea(const Result& r, const std::string& area, const std::string& input);

// The one failure the program reports: "tavok.out" could not be opened or
// written. One line on standard error naming the file and the reason, exit
// status 1, nothing on standard output. The reason's text is the C
// library's, so it is checked word for word only where that is glibc's.
void expectReported(const Result& r, const std::string& what, const std::string& reason);

// One row of a table: a name that says what is broken when the row fails,
// the bytes of "tavok.inp" and the bytes "tavok.out" must hold afterwards.
struct Case {
    const char* name;
    std::string input;
    std::string area;
};
std::string caseName(const testing::TestParamInfo<Case>& info);
void PrintTo(const Case& c, std::ostream* os);

// The area as the rules define it, worked out in wide arithmetic from the
// eight coordinates x0 y0 x1 y1 x2 y2 x3 y3.
uint64_t area(const std::vector<int64_t>& c);

}  // namespace tavok
