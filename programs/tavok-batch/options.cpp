/*
 * Turns the arguments into a Command and writes the help text, both from one table whose rows hold
 * an option's names, its help and a function that applies it. parseCommand walks the arguments
 * once, has longOption or shortOption find the row, fetches the value where one is due and calls
 * the row's function on the Command. Errors travel back as strings, the empty one meaning success,
 * and nothing is printed here. What needs the whole command line, such as --range having exactly
 * one FILE, is checked after the walk.
 */
#include "options.h"

#include <cstdint>
#include <cstring>

#include "messages.h"
#include "tavok/rules.h"

namespace tavok::batch {

namespace {

// What an option's use gives: "" when it is taken, or the usage error.
using Use = std::string (*)(Command& command, const char* value);

struct Option {
    const char* name;   // the long name
    char letter;        // the short name, or 0
    // Null also steers the parsing of a long option: longOption then refuses "=VALUE",
    // parseCommand leaves the next argument alone, and `use` is called with a null value that it
    // must not read.
    const char* value;  // the value's name in the help, or nullptr if it takes none
    const char* help;   // the help, one paragraph
    Use use;
};

// The number of --jobs: decimal digits, from 1 to mostJobs.
bool jobsFromText(const char* text, int& jobs)
{
    jobs = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Refusing above mostJobs / 10, which is 102, before multiplying keeps `jobs` at 1029 or
        // less, so no length of text can overflow it. "1025" passes here and fails the last test;
        // "10240" fails here at its fifth digit. Empty text stays 0 and fails the last test too.
        if (!isDigit(static_cast<unsigned char>(*p)) || jobs > mostJobs / 10)
            return false;
        jobs = jobs * 10 + (*p - '0');
    }
    return jobs >= 1 && jobs <= mostJobs;
}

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
const Option table[] = {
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
         // A second --jobs overwrites the first, so the last one holds, but each has to be valid.
         return jobsFromText(value, c.settings.jobs)
                    ? std::string()
                    : "invalid number of jobs " + quotedOption(value) + jobsRange;
     }},
};

// Which option `arg`, which begins with "--", names, and the value given
// after its "=", if any; nullptr, with the usage error, if it names none.
const Option* longOption(const char* arg, const char*& value, std::string& wrong)
{
    const char* const name = arg + 2;
    const char* const equals = std::strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    const Option* found = nullptr;
    int matches = 0;
    std::string possible;
    for (const Option& o : table) {
        // A table name shorter than the typed one differs at its terminating zero, so past this
        // test o.name[length] lies within the name or on its end.
        if (std::strncmp(o.name, name, length) != 0)
            continue;
        found = &o;
        if (o.name[length] == '\0') {  // the whole name, which no prefix can shadow
            matches = 1;
            break;
        }
        ++matches;
        possible += std::string(" '--") + o.name + "'";
    }
    if (matches == 0) {
        wrong = "unrecognized option " + quotedOption(arg);
        return nullptr;
    }
    // The table's names all begin with different letters, so for now only an empty name, as in
    // "--=x", gets here: it is a prefix of every row.
    if (matches > 1) {
        wrong = "option " + quotedOption(arg) + " is ambiguous; possibilities:" + possible;
        return nullptr;
    }
    // "--jobs=" gives an empty value, not a null one, so the next argument is not taken for it and
    // jobsFromText refuses it.
    value = equals != nullptr ? equals + 1 : nullptr;
    if (value != nullptr && found->value == nullptr) {
        wrong = "option " + quotedOption(std::string("--") + found->name) +
                " doesn't allow an argument";
        return nullptr;
    }
    return found;
}

const Option* shortOption(char letter)
{
    for (const Option& o : table)
        if (o.letter != 0 && o.letter == letter)
            return &o;
    return nullptr;
}

// Whether `arg`, standing before any "--", is an option rather than a FILE:
// "-" alone is standard input.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

}  // namespace

// `files` keeps pointers into argv, not copies, so argv has to outlive the command. After an error
// the command may hold the options and files taken before it.
std::string parseCommand(int argc, char** argv, Command& command)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc && command.action == Command::Action::answer; ++i) {
        const char* a = argv[i];
        if (optionsEnded || !isOption(a)) {
            command.files.push_back(a);
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        const char* value = nullptr;
        const Option* o = nullptr;
        std::string wrong;
        if (a[1] != '-') {  // -j N, or -jN
            o = shortOption(a[1]);
            if (o == nullptr)
                return "invalid option -- " + quotedOption(std::string(1, a[1]));
            // Takes the rest of the argument, or else the next one whatever it looks like: "-j4"
            // and "-j 4" both give "4", and "-j --" gives "--", which is then refused. Every
            // letter is made to take a value here, which fits as long as -j is the only one in the
            // table.
            value = a[2] != '\0' ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
            if (value == nullptr)
                return std::string("option requires an argument -- '") + a[1] + "'";
        } else {
            o = longOption(a, value, wrong);
            if (o == nullptr)
                return wrong;
            if (o->value != nullptr && value == nullptr) {
                if (i + 1 == argc)
                    return std::string("option '--") + o->name + "' requires an argument";
                value = argv[++i];
            }
        }
        wrong = o->use(command, value);
        if (!wrong.empty())
            return wrong;
    }
    if (command.action != Command::Action::answer)
        return "";
    // Has to come before "-" is put in for a missing FILE, or --range without one would count as
    // having one. It also ensures that files[0] exists for the next test.
    if (command.range.given && command.files.size() != 1)
        return "option '--range' takes exactly one FILE";
    if (command.range.given && std::strcmp(command.files[0], "-") == 0)
        return "option '--range' needs a FILE that can seek, not standard input";
    if (command.files.empty())
        command.files.push_back("-");
    return "";
}

namespace {

// `text` wrapped to lines of at most 79 bytes, each after `indent` spaces,
// the first after `first` instead, where that is shorter.
std::string wrapped(const std::string& first, const char* text, size_t indent)
{
    std::string out = first;
    size_t column = first.size();
    // A first part as wide as the indent or wider gets a line to itself: "      --range=START:END"
    // is 23 bytes against 18. A shorter one is padded, so at least one space follows it.
    if (column >= indent) {
        out += '\n';
        column = 0;
    }
    for (const char* p = text; *p != '\0';) {
        const char* space = std::strchr(p, ' ');
        const size_t word = space != nullptr ? static_cast<size_t>(space - p) : std::strlen(p);
        // The 1 is the space before the word: from column 70 a word of 8 bytes still fits, and one
        // of 9 moves down. A word too long for any line stays whole, since no break is made at the
        // indent.
        if (column > indent && column + 1 + word > 79) {
            out += '\n';
            column = 0;
        }
        if (column < indent) {
            out.append(indent - column, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out.append(p, word);
        column += word;
        p += word;
        while (*p == ' ')
            ++p;
    }
    return out + '\n';
}

}  // namespace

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
    for (const Option& o : table) {
        // Both beginnings are 8 bytes wide, so the long names line up with or without a letter.
        std::string names = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "      --";
        names += o.name;
        if (o.value != nullptr)
            names += std::string("=") + o.value;
        help += wrapped(names, o.help, 18);
    }
    // Written by hand because "--" has no row: parseCommand handles it before any lookup.
    help += wrapped("      --", "end the options: every argument after it is a FILE", 18);
    help +=
        "An option may be given by any prefix of its name that names no other.\n"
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
