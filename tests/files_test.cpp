// The life of the two files: "tavok.out" is created or emptied at start-up,
// holds the digits once the run ends, and a result that cannot be written is
// reported. An input that cannot be read counts as zeros, silently.

#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace tavok {
namespace {

// An input that cannot be read counts as eight zeros, silently.
TEST(InputFile, UnreadableGivesZero)
{
    const struct {
        const char* what;
        void (*make)(const fs::path& input);
    } inputs[] = {
        {"missing", [](const fs::path&) {}},
        {"a directory", [](const fs::path& input) { fs::create_directory(input); }},
        {"a dangling symlink",
         [](const fs::path& input) { fs::create_symlink("nowhere/tavok.inp", input); }},
    };
    for (const auto& input : inputs) {
        Sandbox box;
        input.make(box / "tavok.inp");
        expectArea(box.run(), "0", input.what);
    }
}

TEST(OutputFile, LongerOldContentIsTruncated)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5\n");
    box.put("tavok.out", "18446744065119617025\nold result\n");
    expectArea(box.run(), "25", "0 10 10 0 5 15 15 5\n");
}

TEST(OutputFile, ArgumentsStdinAndLocaleAreIgnored)
{
    Sandbox box;
    const std::string input = "-2147483648 2147483647 2147483647 -2147483648 "
                              "-2147483648 2147483647 2147483647 -2147483648";
    box.put("tavok.inp", input);
    box.put("other.inp", "0 1 1 0 0 1 1 0");
    const Result r = box.run({"--help", "-o", "other.inp", "other.inp"},
                             {"LC_ALL=en_US.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=de_DE"});
    expectArea(r, "18446744065119617025", input);
}

// "tavok.out" that cannot be opened or written is the one failure the
// program reports.

TEST(OutputFile, DirectoryIsReportedAndLeftAlone)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5");
    fs::create_directory(box / "tavok.out");
    expectReported(box.run(), "open", "Is a directory");
    EXPECT_TRUE(fs::is_empty(box / "tavok.out"));
}

TEST(OutputFile, FullDiskIsReported)
{
    Sandbox box;
    box.put("tavok.inp", "0 10 10 0 5 15 15 5");
    fs::create_symlink("/dev/full", box / "tavok.out");
    expectReported(box.run(), "write", "No space left on device");
}

TEST(OutputFile, MissingDirectoryIsReportedAndNothingCreated)
{
    Sandbox box;
    fs::create_symlink("nowhere/tavok.out", box / "tavok.out");
    expectReported(box.run(), "open", "No such file or directory");
    EXPECT_FALSE(fs::exists(box / "nowhere"));
}

TEST(OutputFile, UnwritableWithoutInputIsStillReported)
{
    Sandbox box;
    fs::create_symlink("/dev/full", box / "tavok.out");
    expectReported(box.run(), "write", "No space left on device");
}

// With a FIFO for "tavok.inp" the run can be watched while it reads: the
// output is already there and empty, and the program finishes as soon as
// it has the eighth number, without waiting for the end of the input.
TEST(OutputFile, IsEmptyDuringTheRunAndReadingStopsAtEighthNumber)
{
    Sandbox box;
    box.put("tavok.out", "old result");
    ASSERT_EQ(mkfifo((box / "tavok.inp").c_str(), 0600), 0);
    const pid_t pid = box.start();
    const int fifo = open((box / "tavok.inp").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "0 10 10 0 ", 10), 10);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::file_size(box / "tavok.out") != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(slurp(box / "tavok.out"), "");

    // The separator after the eighth number ends it; the FIFO stays open.
    ASSERT_EQ(write(fifo, "5 15 15 5 ", 10), 10);
    const Result r = box.finish(pid);
    close(fifo);
    expectArea(r, "25", "0 10 10 0 5 15 15 5 ");
}

}  // namespace
}  // namespace tavok
