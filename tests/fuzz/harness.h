// What the fuzzing harnesses share: tavok-batch's own code, taken in whole
// (its main renamed), so that they drive its real readers and its real
// record loop; and a way to say what went wrong and stop.
//
// Built with libFuzzer, each harness is a fuzzer; built without it, it is a
// replayer: `HARNESS FILE|DIRECTORY...` runs the check on each file, which
// is how the corpus is replayed on every build, and how a finding is
// reproduced.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Shows the input that failed, in hex, and stops: a finding is never
// quiet.
[[noreturn]] inline void fail(const std::string& what, const uint8_t* data, size_t size)
{
    std::fprintf(stderr, "MISMATCH: %s\ninput (%zu bytes):", what.c_str(), size);
    for (size_t i = 0; i < size; ++i)
        std::fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The bytes as C would write them, for messages.
inline std::string shown(const std::string& bytes)
{
    std::string s = "\"";
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    return s + "\"";
}

// Parameters taken from the end of the input, as libFuzzer's own data
// provider does, so that the bytes at the front stay the data itself.
struct Take {
    const uint8_t* data;
    size_t size;
    unsigned byte() { return size == 0 ? 0 : data[--size]; }
    unsigned word() { return byte() | byte() << 8; }
};

}  // namespace fuzz
