// Fuzzes tavok-batch's readers of a line against the rules written out
// plainly (reference.h): the plain-line reader (at each level of the table
// of kernels that the processor has), the wide byte reader and the byte reader must
// each store the numbers the rules give, --strict must give the rules'
// verdict through each, and a plain-line reader that gives up must leave
// nothing that the byte reader, reading on top of it as the program does,
// would not put right. Where the plain-line reader exists, it must also take
// every line of its form: a line it gives up on goes the slow way, which no
// answer shows.
//
// One input is one line and the bytes around it. Its last three bytes say
// how they lie: the byte just before the line, the byte that fills the
// buffer past the input, and how many of the input's last bytes lie past
// what has been read. The rest is the line, up to its first LF, and what
// follows. The buffer is laid out exactly as the readers' contract asks (16
// bytes before the line, 128 from its start, 15 past its LF, and the whole
// input) and no larger, so that AddressSanitizer sees any read past it.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "levels.h"
#include "reference.h"

#include "engine/lines.h"
#include "read/level.h"
#include "read/strict.h"
#include "tavok/rules.h"

using namespace tavok;

namespace {

// The line a byte at a time, as the byte reader takes a record that crosses
// the end of a block.
struct StringBytes {
    static constexpr bool wide = false;
    const std::string& line;
    size_t next = 0;
    int get() { return next < line.size() ? static_cast<unsigned char>(line[next++]) : EOF; }
    void unget(int) { --next; }
    bool failed() const { return false; }
};

struct Check {
    const uint8_t* data;
    size_t size;
    const reference::Line& want;

    void numbers(const char* reader, const int32_t x[4], const int32_t y[4]) const
    {
        for (int i = 0; i < 4; ++i)
            if (x[i] != want.c[2 * i] || y[i] != want.c[2 * i + 1])
                fuzz::fail(std::string(reader) + ": coordinate " + std::to_string(2 * i) + " or " +
                               std::to_string(2 * i + 1) + " is " + std::to_string(x[i]) + " " +
                               std::to_string(y[i]) + ", the rules say " +
                               std::to_string(want.c[2 * i]) + " " +
                               std::to_string(want.c[2 * i + 1]),
                           data, size);
    }

    void verdict(const char* reader, const std::string& said) const
    {
        if (said != want.verdict)
            fuzz::fail(std::string(reader) + " under --strict says " + fuzz::shown(said) +
                           ", the rules say " + fuzz::shown(want.verdict),
                       data, size);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Take take{data, size};
    unsigned before = take.byte();
    if (before == '-')
        before = '\n';  // the readers' contract: the byte before a line is never '-'
    const unsigned fill = take.byte();
    const unsigned pastCount = take.byte();
    const std::string bytes(reinterpret_cast<const char*>(data), take.size);
    const size_t past = std::min<size_t>(pastCount, bytes.size());
    const size_t read = bytes.size() - past;  // what the reader may count on
    const size_t lf = bytes.find('\n');
    const std::string line = bytes.substr(0, lf);
    const bool whole = lf != std::string::npos && lf < read;  // its LF has been read
    const reference::Line want = reference::read(line);
    const Check check{data, size, want};

    // The wide byte reader may look at the 15 bytes past a line's LF.
    const size_t extent = std::max({bytes.size(), size_t{128}, whole ? lf + 16 : 0});
    std::vector<unsigned char> buffer(16 + extent, static_cast<unsigned char>(fill));
    buffer[15] = static_cast<unsigned char>(before);
    std::memcpy(buffer.data() + 16, bytes.data(), bytes.size());
    const unsigned char* const p = buffer.data() + 16;
    char said[sayingSize];

    // Each plain-line reader this processor can run, and the byte reader
    // after it where it gives up, on the same coordinates, as the record
    // loop has it.
    struct Reader {
        const char* name;
        PlainReader reader;
    };
    static const std::vector<Reader> readers = [] {
        std::vector<Reader> all;
        const unsigned has = processorFeatures();
        for (const Kernel& kernel : kernels) {
            if (kernel.level == Level::none)
                continue;
            if ((kernel.needs & ~has) == 0)
                all.push_back({kernel.name, PlainReader{kernel.level}});
            else
                std::fprintf(stderr, "the plain-line reader at %s is not checked: this processor lacks%s\n",
                             kernel.name, missingFeatures(kernel.needs, has).c_str());
        }
        return all;
    }();
    for (const Reader& reader : readers) {
        int32_t x[4] = {}, y[4] = {};
        const size_t taken = reader.reader.read(p, read, x, y);
        if (taken != 0) {
            if (!whole || taken != lf)
                fuzz::fail(std::string("the plain-line reader at ") + reader.name + " took " + std::to_string(taken) +
                               " bytes of a line of " + std::to_string(line.size()) +
                               (whole ? "" : " whose LF was not read"),
                           data, size);
            if (!want.verdict.empty())
                fuzz::fail(std::string("the plain-line reader at ") + reader.name + " took a line --strict reports: " +
                               want.verdict,
                           data, size);
            check.numbers((std::string("the plain-line reader at ") + reader.name).c_str(), x, y);
        } else {
#if TAVOK_SSE2
            const bool plain = whole && lf < 128 && want.verdict.empty() &&
                               std::all_of(want.digits, want.digits + 8,
                                           [](int n) { return n <= 16; });
            if (plain)
                fuzz::fail(std::string("the plain-line reader at ") + reader.name + " gave up on a plain line", data, size);
#endif
            if (whole) {
                SpanBytes bytes{p, p + lf};
                readPair(bytes, x, y);
            } else {
                StringBytes bytes{line};
                readPair(bytes, x, y);
            }
            check.numbers((std::string("the byte reader after the plain-line reader at ") + reader.name)
                              .c_str(),
                          x, y);
        }
    }

    // The wide byte reader, which takes a line held whole up to its LF, and
    // the byte reader, each from the start, with and without --strict.
    if (whole) {
        int32_t x[4] = {}, y[4] = {};
        SpanBytes bytes{p, p + lf};
        readPair(bytes, x, y);
        check.numbers("the wide byte reader", x, y);
        int32_t sx[4] = {}, sy[4] = {};
        SpanBytes strict{p, p + lf};
        check.verdict("the wide byte reader", parseStrictly(strict, sx, sy, said));
        check.numbers("the wide byte reader under --strict", sx, sy);
    }
    {
        int32_t x[4] = {}, y[4] = {};
        StringBytes bytes{line};
        readPair(bytes, x, y);
        check.numbers("the byte reader", x, y);
        int32_t sx[4] = {}, sy[4] = {};
        StringBytes strict{line};
        check.verdict("the byte reader", parseStrictly(strict, sx, sy, said));
        check.numbers("the byte reader under --strict", sx, sy);
    }
    return 0;
}
