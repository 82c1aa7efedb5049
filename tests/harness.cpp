/*
 * Spawns a program in a private temporary directory, waits for it with a time limit, and gathers
 * its exit status, output file and console text into a Result that the expect functions check with
 * gtest. target() settles what to launch, and Sandbox::start turns it and a Spawn into an argument
 * list, an environment and descriptor actions. The pid from start goes once to finish, which reaps
 * it and then reads files under the sandbox's root, so the Sandbox must still exist then. Result
 * holds copies and may outlive it.
 */
#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavok {

// Worked out on the first call and kept, so a later change to the environment variable has no
// effect.
const Target& target()
{
    static const Target t = [] {
        Target t;
        // The one the build was configured with, unless the environment
        // names another: the mutation check runs one suite on many builds.
        const char* other = std::getenv("TAVOK_TEST_PROGRAM");
        // A variable that is set but empty counts as unset.
        t.program = other != nullptr && *other != '\0' ? other : TAVOK_PROGRAM;
        // The program runs in a sandbox, not where the tests were started:
        // a path is taken from here, and a bare name is looked up in PATH.
        if (fs::path(t.program).has_parent_path())
            t.program = fs::absolute(t.program).string();
        // Split at white space, so no single word of the runner can contain a space; a blank value
        // leaves the runner empty.
        std::istringstream words(TAVOK_RUNNER);
        for (std::string word; words >> word;)
            t.runner.push_back(word);
        const std::string exe = ".exe";
        // The size test comes first because the subtraction is unsigned and would wrap for a name
        // shorter than the suffix.
        t.windows = t.program.size() > exe.size() &&
                    t.program.compare(t.program.size() - exe.size(), exe.size(), exe) == 0;
        const fs::path tavok(t.program);
        // For a bare program name parent_path() is empty, so this too stays a bare name for PATH
        // lookup.
        t.batch = (tavok.parent_path() / ("tavok-batch" + std::string(t.windows ? exe : ""))).string();
        return t;
    }();
    return t;
}

std::string slurp(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so finish() records separately
    // whether the output file exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a program is started on it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string escaped(const std::string& bytes, size_t limit)
{
    std::string shown;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        // Through a signed char, byte 0xff would be widened to a negative int and print as
        // ffffffff rather than ff.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    // The count is of the whole input: 100 bytes with a limit of 80 show the first 80, then "...
    // (100 bytes)".
    if (bytes.size() > limit)
        shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return '"' + shown + '"';
}

Sandbox::Sandbox()
{
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // directory's real name.
    std::string pattern = (fs::temp_directory_path() / "tavok-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // Absolute, as the program, which runs in dir(), is given its paths.
    root_ = fs::absolute(pattern);
    fs::create_directory(dir());
}

Sandbox::~Sandbox()
{
    // The overload taking an error_code reports failure without throwing; an exception leaving a
    // destructor would end the test process.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

pid_t Sandbox::start(const Spawn& how) const
{
    std::vector<std::string> argv = how.wrapper;
    argv.insert(argv.end(), target().runner.begin(), target().runner.end());
    argv.push_back(how.program);
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    // These pointers refer to the strings in argv, which must not change from here until the
    // spawn.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // The run's own entries, then what it keeps of this process's, but for
    // those of the same names. A TAVOK_BATCH_SIMD of the caller's would
    // hold the fast reader lower in every run.
    std::vector<std::string> entries = how.env;
    // With no '=' find gives npos, and the whole entry is the name.
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    const auto given = [&](const std::string& n) {
        return std::any_of(how.env.begin(), how.env.end(),
                           [&](const std::string& e) { return name(e) == n; });
    };
    const std::vector<std::string> needed = {"LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                                             "LSAN_OPTIONS", "TSAN_OPTIONS"};
    const bool all = !how.envAlone || !target().runner.empty();
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string n = name(*e);
        if (given(n) || n == "TAVOK_BATCH_SIMD")
            continue;
        if (all || std::find(needed.begin(), needed.end(), n) != needed.end())
            entries.push_back(*e);
    }
    // Wine's own diagnostics are no part of the program's console.
    if (!target().runner.empty() && std::getenv("WINEDEBUG") == nullptr && !given("WINEDEBUG"))
        entries.push_back("WINEDEBUG=-all");
    // Taken only now that entries is complete, since a push_back could move the strings and leave
    // the pointers dangling.
    std::vector<char*> cenv;
    for (auto& e : entries)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    // posix_spawn, unlike fork, does not copy this process's memory map,
    // which is large under the sanitizers.
    posix_spawn_file_actions_t files;
    // The child carries these actions out in the order they are added, so descriptor 1 must be
    // settled before 2 is made a copy of it.
    posix_spawn_file_actions_init(&files);
    if (how.inputFd >= 0)
        posix_spawn_file_actions_adddup2(&files, how.inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&files, 0, how.input.c_str(), O_RDONLY, 0);
    if (how.closedOutput)
        posix_spawn_file_actions_addclose(&files, 1);
    else if (how.outputFd >= 0)
        posix_spawn_file_actions_adddup2(&files, how.outputFd, 1);
    else
        posix_spawn_file_actions_addopen(&files, 1, (root_ / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (how.errorToOutput)
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    else
        posix_spawn_file_actions_addopen(&files, 2, (root_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Added last, so a relative input path is opened from the tests' own directory.
    posix_spawn_file_actions_addchdir_np(&files, dir().c_str());
    // The program starts with every signal at its default action and none
    // blocked, whatever this process was given (a shell runs a background
    // job with SIGINT ignored, nohup SIGHUP), unless the run asks for
    // SIGPIPE ignored: an ignored signal stays ignored across exec, and so
    // does the mask.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigemptyset(&none);
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    // Spawn attributes can reset a signal to its default but cannot ignore it. So this process
    // ignores SIGPIPE during the spawn for the child to inherit, and the signal leaves the default
    // set, which would undo that.
    if (how.ignorePipe) {
        sigaction(SIGPIPE, &ignore, &saved);
        sigdelset(&defaults, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, cargv[0], &files, &attributes, cargv.data(), cenv.data());
    // Restored before the error check, so the throw below cannot leave SIGPIPE ignored here.
    if (how.ignorePipe)
        sigaction(SIGPIPE, &saved, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

Result Sandbox::batch(const std::vector<std::string>& args, const std::string& input,
                      const std::vector<std::string>& wrapper) const
{
    spit(inputFile(), input);
    Spawn how;
    how.program = target().batch;
    how.args = args;
    how.wrapper = wrapper;
    how.input = inputFile().string();
    return finish(start(how));
}

Result Sandbox::finish(pid_t pid, int seconds) const
{
    Result r;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The pause doubles from 20 microseconds up to 2000 (20, 40, 80 ... 1280, 2000), so short runs
    // are noticed quickly and long ones cost little polling.
    auto pause = std::chrono::microseconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills in status, normally giving 128 + 9 = 137 below.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const fs::path out = dir() / "tavok.out";
    // symlink_status does not follow links, so a symbolic link of this name does not count as
    // written.
    r.written = fs::is_regular_file(fs::symlink_status(out));
    if (r.written)
        r.out = slurp(out);
    r.stdoutText = slurp(root_ / "stdout");
    r.stderrText = slurp(root_ / "stderr");
    return r;
}

Result runOn(const std::string& input)
{
    Sandbox box;
    box.put("tavok.inp", input);
    return box.run();
}

Result batchOn(const std::string& input, const std::vector<std::string>& args)
{
    Sandbox box;
    return box.batch(args, input);
}

std::string asLine(const std::string& input)
{
    std::string line = input;
    std::replace(line.begin(), line.end(), '\n', '\v');
    return line + "\n";
}

std::string consoleText(const std::string& text)
{
    std::string s;
    // Only a CR directly before an LF goes: "a\r\r\n" becomes "a\r\n", and a CR at the very end
    // stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            s += text[i];
    return s;
}

void expectLines(const Result& r, const std::string& lines, const std::string& input)
{
    EXPECT_EQ(r.status, 0) << "input " << escaped(input);
    EXPECT_EQ(r.stdoutText, lines) << "input " << escaped(input);
    EXPECT_EQ(r.stderrText, "") << "input " << escaped(input);
}

bool isReport(const std::string& line, const std::string& head, const std::string& reason)
{
    // A line that is only the head gives no reason and is refused on every platform.
    if (line.compare(0, head.size(), head) != 0 || line.size() == head.size())
        return false;
    // Windows words its reasons its own way.
    return target().windows || line == head + reason;
}

void expectArea(const Result& r, const std::string& area, const std::string& input)
{
    EXPECT_EQ(r.status, 0) << "input " << escaped(input);
    EXPECT_TRUE(r.written) << "input " << escaped(input);
    EXPECT_EQ(r.out, area) << "input " << escaped(input);
    EXPECT_EQ(r.stdoutText, "") << "input " << escaped(input);
    EXPECT_EQ(r.stderrText, "") << "input " << escaped(input);
}

void expectReported(const Result& r, const std::string& what, const std::string& reason)
{
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stdoutText, "");
    const std::string& e = r.stderrText;
    const std::string head = "tavok: cannot " + what + " tavok.out: ";
    if (!target().windows) {
        EXPECT_EQ(e, head + reason + "\n");
        return;
    }
    // Windows words its reasons its own way and ends the line with CR LF.
    ASSERT_EQ(e.compare(0, head.size(), head), 0) << escaped(e);
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << escaped(e);
    // The head ends in a space, so without a reason the last such character is at head.size() - 1
    // and the next check fails.
    const size_t end = e.find_last_not_of("\r\n");
    EXPECT_TRUE(end != std::string::npos && end >= head.size()) << "no reason: " << escaped(e);
    EXPECT_EQ(e.substr(e.size() - 2), "\r\n") << escaped(e);
}

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << ": " << escaped(c.input, 80); }

uint64_t area(const std::vector<int64_t>& c)
{
    // For -100 100 100 -100 -1 2 3 -4, dx is 3 - -1 = 4 and dy is 2 - -4 = 6, giving 24.
    const int64_t dx = std::min(c[2], c[6]) - std::max(c[0], c[4]);
    const int64_t dy = std::min(c[1], c[5]) - std::max(c[3], c[7]);
    // Both signs are tested because two negative gaps would multiply to a positive area. The
    // product is unsigned because two full 32-bit spans give 4294967295 squared, which fits
    // uint64_t but not int64_t.
    return dx > 0 && dy > 0 ? static_cast<uint64_t>(dx) * static_cast<uint64_t>(dy) : 0;
}

}  // namespace tavok
