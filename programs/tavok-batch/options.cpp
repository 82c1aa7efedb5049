#include "options.h"

#include <cstdint>
#include <cstring>

#include "command_line.h"
#include "messages.h"
#include "tavok/rules.h"

namespace tavok::batch {

namespace {

// An offset of a range: decimal digits, none for `none`, at most 2^63 - 1,
// the largest offset a system can seek to. False for anything else.
bool offsetFromText(const char* from, const char* to, uint64_t none, uint64_t& offset)
{
    // Only an empty side counts as left out; a written "0" goes through the loop.
    if (from == to) {
        offset = none;
        return true;
    }
    offset = 0;
    for (const char* p = from; p < to; ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // The bound is offset * 10 + digit <= INT64_MAX, rearranged so that it cannot overflow.
        // After 922337203685477580 a 7 is taken, since (INT64_MAX - 7) / 10 is that same number,
        // and an 8 is refused, since the quotient is then one less. For a byte that is no digit,
        // `digit` may have wrapped, but the first test returns before it is used.
        if (!isDigit(static_cast<unsigned char>(*p)) || offset > (INT64_MAX - digit) / 10)
            return false;
        offset = offset * 10 + digit;
    }
    return true;
}

// START:END, either of which may be left out: from the file's start, or to
// its end.
bool rangeFromText(const char* text, Range& range)
{
    // The split is at the first ':', so in "1:2:3" the end is "2:3", which offsetFromText refuses.
    // A bare ":" is taken and means the whole file, its end being UINT64_MAX, larger than an
    // offset that can be typed.
    const char* const colon = std::strchr(text, ':');
    if (colon == nullptr)
        return false;
    range.given = true;
    return offsetFromText(text, colon, 0, range.start) &&
           offsetFromText(colon + 1, colon + std::strlen(colon), UINT64_MAX, range.end);
}

// Follows mostJobs by itself, but the help of --jobs in the table spells out 1024 and has to be
// changed along with the constant.
const std::string jobsRange = " (1 to " + std::to_string(mostJobs) + ")";

// The table, in the order that an ambiguous prefix lists its possibilities.
const Option<Command> table[] = {
    {"strict", 0, nullptr,
     "also report each line that is not exactly eight numbers in range with separators "
     "between them and only separators around them (it still gets its answer)",
     [](Command& c, const char*) {
         c.settings.strict = true;
         return std::string();
     }},
    {"help", 0, nullptr, "display this help and exit",
     [](Command& c, const char*) {
         // An action other than answer ends parseCommand's loop, so in "--help --bogus" the second
         // argument is not looked at, while a wrong option before --help is still an error.
         c.action = Command::Action::help;
         return std::string();
     }},
    {"version", 0, nullptr, "output version information and exit",
     [](Command& c, const char*) {
         c.action = Command::Action::version;
         return std::string();
     }},
    {"range", 0, "START:END",
     "answer only the lines of FILE that begin at a byte offset from START up to, not "
     "including, END; either may be left out. Ranges that cut a file one after the other "
     "give, one after the other, the answers of the whole file",
     [](Command& c, const char* value) {
         return rangeFromText(value, c.range)
                    ? std::string()
                    : "invalid range " + quotedOption(value) +
                          " (START:END, in bytes; either may be left out)";
     }},
    {"jobs", 'j', "N",
     "answer on N threads, from 1 to 1024, the answers still in the order of the lines "
     "(default: one for each processor this may run on)",
     [](Command& c, const char* value) {
         return jobsFromText(value, mostJobs, c.settings.jobs)
                    ? std::string()
                    : "invalid number of jobs " + quotedOption(value) + jobsRange;
     }},
};

}  // namespace

std::string parseCommand(int argc, char** argv, Command& command)
{
    const std::string wrong = readOptions(table, argc, argv, command, Command::Action::answer);
    if (!wrong.empty())
        return wrong;
    if (command.action != Command::Action::answer)
        return "";
    if (command.range.given && command.files.size() != 1)
        return "option '--range' takes exactly one FILE";
    if (command.range.given && std::strcmp(command.files[0], "-") == 0)
        return "option '--range' needs a FILE that can seek, not standard input";
    if (command.files.empty())
        command.files.push_back("-");
    return "";
}

std::string helpText()
{
    std::string help =
        "Usage: tavok-batch [OPTION]... [FILE]...\n"
        "  or:  tavok-batch [OPTION]... --range START:END FILE\n"
        "Write, for each line of each FILE, the area that the two rectangles on it share:\n"
        "its decimal digits and a line feed. With no FILE, or when FILE is -, read\n"
        "standard input.\n"
        "\n"
        "A line holds eight integers, x0 y0 x1 y1 x2 y2 x3 y3, read by tavok's rules:\n"
        "the first point of each rectangle is its corner with the smaller x and the\n"
        "larger y; the first thing that is not a number in 32-bit range ends reading,\n"
        "and it and the numbers after it count as 0; whatever follows the eighth number\n"
        "is skipped. Each answer is what tavok writes to tavok.out for that line.\n"
        "\n";
    help += optionsHelp(table);
    help +=
        "\n"
        "Exit status: 0 if all is well; 1 if a FILE could not be read or standard\n"
        "output could not be written; 2 for a usage error; 3 if --strict reported\n"
        "a line.\n"
        "\n"
        "The manual page has the whole of it: man tavok-batch, or from the source,\n"
        "man -l programs/tavok-batch/tavok-batch.1\n";
    return help;
}

}  // namespace tavok::batch
