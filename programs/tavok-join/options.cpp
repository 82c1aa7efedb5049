#include "options.h"

#include <cstring>

#include "messages.h"
#include "tavok/rules.h"

namespace tavok::joinprogram {

const char program[] = "tavok-join";

namespace {

using batch::quotedOption;

// What an option's use gives: "" when it is taken, or the usage error.
using Use = std::string (*)(Command& command, const char* value);

struct Option {
    const char* name;   // the long name
    char letter;        // the short name, or 0
    const char* value;  // the value's name in the help, or nullptr if it takes none
    const char* help;
    Use use;
};

// The number of --jobs: decimal digits, from 1 to mostJobs.
bool jobsFromText(const char* text, int& jobs)
{
    jobs = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigit(static_cast<unsigned char>(*p)) || jobs > mostJobs / 10)
            return false;
        jobs = jobs * 10 + (*p - '0');
    }
    return jobs >= 1 && jobs <= mostJobs;
}

const Option table[] = {
    {"strict", 0, nullptr,
     "also report each line that is not exactly four numbers in range with separators "
     "between them and only separators around them (its box is still joined)",
     [](Command& c, const char*) {
         c.strict = true;
         return std::string();
     }},
    {"help", 0, nullptr, "display this help and exit",
     [](Command& c, const char*) {
         c.action = Command::Action::help;
         return std::string();
     }},
    {"version", 0, nullptr, "output version information and exit",
     [](Command& c, const char*) {
         c.action = Command::Action::version;
         return std::string();
     }},
    {"jobs", 'j', "N",
     "join on N threads, from 1 to 1024, the pairs still in the same order "
     "(default: one for each processor this may run on)",
     [](Command& c, const char* value) {
         return jobsFromText(value, c.jobs) ? std::string()
                                            : "invalid number of jobs " + quotedOption(value) +
                                                  " (1 to " + std::to_string(mostJobs) + ")";
     }},
};

const Option* longOption(const char* arg, const char*& value, std::string& wrong)
{
    const char* const name = arg + 2;
    const char* const equals = std::strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    // No two names begin alike, so a prefix names one option or none.
    const Option* found = nullptr;
    for (const Option& o : table)
        if (std::strncmp(o.name, name, length) == 0)
            found = &o;
    if (found == nullptr) {
        wrong = "unrecognized option " + quotedOption(arg);
        return nullptr;
    }
    value = equals != nullptr ? equals + 1 : nullptr;
    if (value != nullptr && found->value == nullptr) {
        wrong = "option " + quotedOption(std::string("--") + found->name) + " doesn't allow an argument";
        return nullptr;
    }
    return found;
}

const Option* shortOption(char letter)
{
    for (const Option& o : table)
        if (o.letter == letter)
            return &o;
    return nullptr;
}

// `text` wrapped to lines of at most 79 bytes, each after `indent` spaces,
// the first after `first` instead, which is shorter.
std::string wrapped(const std::string& first, const char* text, size_t indent)
{
    std::string out = first;
    size_t column = first.size();
    for (const char* p = text; *p != '\0';) {
        const char* space = std::strchr(p, ' ');
        const size_t word = space != nullptr ? static_cast<size_t>(space - p) : std::strlen(p);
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

std::string parseCommand(int argc, char** argv, Command& command)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc && command.action == Command::Action::join; ++i) {
        const char* a = argv[i];
        if (optionsEnded || a[0] != '-' || a[1] == '\0') {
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
    if (command.action != Command::Action::join)
        return "";
    if (command.files.size() > 2)
        return "extra operand " + quotedOption(command.files[2]);
    if (command.files.size() == 2 && std::strcmp(command.files[0], "-") == 0 &&
        std::strcmp(command.files[1], "-") == 0)
        return "standard input can be read only once: give at most one of A and B as -";
    if (command.files.empty())
        command.files.push_back("-");
    return "";
}

std::string helpText()
{
    std::string help =
        "Usage: tavok-join [OPTION]... [A [B]]\n"
        "Write every pair of boxes, one from A and one from B, whose areas overlap by\n"
        "more than 0, as I J AREA: the line numbers of the two boxes, from 1, and the\n"
        "area they share, in order of I, then J. With A alone, every pair of its lines\n"
        "I < J. With no A, or when A or B is -, read standard input.\n"
        "\n"
        "A line holds a box, x0 y0 x1 y1, read by tavok's rules: the corner with the\n"
        "smaller x and the larger y, then the one with the larger x and the smaller y;\n"
        "the first thing that is not a number in 32-bit range ends reading, and it and\n"
        "the numbers after it count as 0; whatever follows the fourth number is\n"
        "skipped. A box given another way has no area and overlaps nothing; boxes that\n"
        "only touch share no area. Each AREA is what tavok writes for the pair.\n"
        "\n";
    for (const Option& o : table) {
        std::string names = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "      --";
        names += o.name;
        if (o.value != nullptr)
            names += std::string("=") + o.value;
        help += wrapped(names, o.help, 18);
    }
    help += wrapped("      --", "end the options: every argument after it is a FILE", 18);
    help +=
        "An option may be given by any prefix of its name that names no other.\n"
        "\n"
        "Exit status: 0 if all is well; 1 if A or B could not be read or standard\n"
        "output could not be written; 2 for a usage error; 3 if --strict reported\n"
        "a line.\n"
        "\n"
        "The manual page has the whole of it: man tavok-join, or from the source,\n"
        "man -l programs/tavok-join/tavok-join.1\n";
    return help;
}

}  // namespace tavok::joinprogram
