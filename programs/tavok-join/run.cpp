#include "run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "text_sink.h"
#include "join/join.h"
#include "messages.h"
#include "options.h"
#include "read/box_line.h"
#include "system/system.h"
#include "tavok/rules.h"

namespace tavok::joinprogram {

// Its output is written as tavok-batch writes its own.
using batch::TextSink;

namespace {

void say(const std::string& what) { batch::sayAs(program, what); }

int usage(const std::string& what) { return batch::usageAs(program, what); }

// The last step of every run that gets going: standard output closed, and
// only if that succeeded can the run end well.
int finish(TextSink& out, int status)
{
    if (!out.close()) {
        say(std::string("cannot write standard output: ") + std::strerror(out.error()));
        return 1;
    }
    return status;
}

// All the bytes of a FILE, or of standard input for "-"; false, with errno
// set, if it cannot be read.
bool readAll(const char* name, std::string& bytes)
{
    const bool standard = std::strcmp(name, "-") == 0;
    const sys::Handle h = standard ? sys::standardInput() : sys::openFile(name);
    if (h == sys::noHandle)
        return false;
    const size_t block = size_t{1} << 16;
    long n = 0;
    do {
        const size_t had = bytes.size();
        bytes.resize(had + block);
        n = sys::readSome(h, reinterpret_cast<unsigned char*>(&bytes[had]), block);
        bytes.resize(had + static_cast<size_t>(n > 0 ? n : 0));
    } while (n > 0);
    const int error = errno;
    if (!standard)
        sys::closeFile(h);
    errno = error;
    return n == 0;
}

// The boxes of a FILE's lines, one for each; the --strict reports said.
// A line is the bytes before an LF; the end of the FILE ends its last, and
// a final LF begins no empty one.
std::vector<int32_t> boxesOf(const std::string& bytes, const std::string& shown, bool strict,
                             bool& reported)
{
    std::vector<int32_t> boxes;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    char said[sayingSize];
    for (size_t line = 1; p < end; ++line) {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const unsigned char* const stop = lf != nullptr ? static_cast<const unsigned char*>(lf) : end;
        int32_t c[4] = {0, 0, 0, 0};
        const char* wrong = readBoxLine({p, stop}, strict, c, said);
        if (*wrong != '\0') {
            say(shown + ":" + std::to_string(line) + ": " + wrong);
            reported = true;
        }
        boxes.insert(boxes.end(), c, c + 4);
        p = stop + 1;
    }
    return boxes;
}

// Writes the pairs, a line each, in blocks; false once a write has failed.
void write(TextSink& out, const join::Overlaps& o)
{
    std::string text;
    const size_t block = size_t{1} << 16;
    char digits[decimalRoom];
    for (size_t k = 0; k < o.count; ++k) {
        text.append(digits, decimal(static_cast<uint64_t>(o.first[k]) + 1, digits));
        text += ' ';
        text.append(digits, decimal(static_cast<uint64_t>(o.second[k]) + 1, digits));
        text += ' ';
        text.append(digits, decimal(o.areas[k], digits));
        text += '\n';
        if (text.size() >= block) {
            if (!out.put(text.data(), text.size()))
                return;
            text.clear();
        }
    }
    out.put(text.data(), text.size());
}

}  // namespace

int run(int argc, char** argv)
{
    sys::binaryStandardStreams();
    Command command;
    command.jobs = sys::processors();
    const std::string wrong = parseCommand(argc, argv, command);
    if (!wrong.empty())
        return usage(wrong);
    TextSink out(program);
    if (command.action != Command::Action::join) {
        const std::string text = command.action == Command::Action::help
                                     ? helpText()
                                     : batch::versionText(program);
        out.put(text.data(), text.size());
        return finish(out, 0);
    }
    try {
        // Each FILE read whole, and each that cannot be read reported.
        std::vector<int32_t> sets[2];
        bool unread = false, reported = false;
        for (size_t k = 0; k < command.files.size(); ++k) {
            const std::string shown = batch::quoted(command.files[k]);
            std::string bytes;
            if (!readAll(command.files[k], bytes)) {
                say("cannot read " + shown + ": " + std::strerror(errno));
                unread = true;
                continue;
            }
            sets[k] = boxesOf(bytes, shown, command.strict, reported);
        }
        if (unread)
            return finish(out, 1);
        const join::Boxes a{sets[0].data(), sets[0].size() / 4}, b{sets[1].data(), sets[1].size() / 4};
        join::Settings settings;
        settings.threads = command.jobs;
        write(out, join::overlaps(a, command.files.size() == 2 ? &b : nullptr, settings));
        return finish(out, reported ? 3 : 0);
    } catch (const std::exception& e) {
        // Memory, or a set of more boxes than an index can number.
        say(dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "memory exhausted" : e.what());
        return finish(out, 1);
    }
}

}  // namespace tavok::joinprogram
