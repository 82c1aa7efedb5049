// The shared harness of tavok's tests: a fresh directory for each run, the
// program run in it the way its users run it, and what the run left behind.
//
// The program under test is a build's tavok, or any tavok given when the
// tests are configured, with a runner before it (an emulator such as
// qemu-s390x, or wine). The tests look only at the bytes of "tavok.out",
// the exit status and what reached the console.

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

// The program under test and how it is started.
struct Target {
    std::string program;             // the executable
    std::vector<std::string> runner; // the command before it, if any
    bool windows = false;            // a Windows build: its own error texts
};
const Target& target();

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

    // Starts the program with the given arguments and extra environment
    // entries, with standard input from /dev/null. A wrapper, such as a
    // tracer, comes before the program and its runner.
    pid_t start(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {},
                const std::vector<std::string>& wrapper = {}) const;

    // Waits for the program; one that hangs is killed and shows as such.
    Result finish(pid_t pid) const;

    Result run(const std::vector<std::string>& args = {},
               const std::vector<std::string>& env = {},
               const std::vector<std::string>& wrapper = {}) const
    {
        return finish(start(args, env, wrapper));
    }

private:
    fs::path root_;
};

// Runs the program once on the given bytes in "tavok.inp".
Result runOn(const std::string& input);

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
