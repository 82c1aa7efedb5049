// A command line taken as GNU getopt_long takes one, for tavok-batch and
// tavok-join alike: options in order, anywhere before "--", each long one by
// its whole name or any prefix that names no other, every option a row of
// one table that gives its name, its help and what it does; the other
// arguments are FILEs, "-" among them.

#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "messages.h"
#include "tavok/rules.h"

namespace tavok::batch {

// An option of a program whose command line is read into a Command, which
// has an `action`, and `files` for the arguments that are not options.
template <class Command>
struct Option {
    const char* name;   // the long name
    char letter;        // the short name, or 0
    const char* value;  // the value's name in the help, or nullptr if it takes none
    const char* help;   // the help, one paragraph
    // "" when it is taken, or the usage error.
    std::string (*use)(Command& command, const char* value);
};

// The number of --jobs: decimal digits, from 1 to `most`.
inline bool jobsFromText(const char* text, int most, int& jobs)
{
    jobs = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!isDigit(static_cast<unsigned char>(*p)) || jobs > most / 10)
            return false;
        jobs = jobs * 10 + (*p - '0');
    }
    return jobs >= 1 && jobs <= most;
}

// Which option `arg`, which begins with "--", names, and the value given
// after its "=", if any; nullptr, with the usage error, if it names none.
// The table's order is the order an ambiguous prefix lists its possibilities.
template <class Command, size_t N>
const Option<Command>* longOption(const Option<Command> (&table)[N], const char* arg,
                                  const char*& value, std::string& wrong)
{
    const char* const name = arg + 2;
    const char* const equals = std::strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    const Option<Command>* found = nullptr;
    int matches = 0;
    std::string possible;
    for (const Option<Command>& o : table) {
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
    if (matches > 1) {
        wrong = "option " + quotedOption(arg) + " is ambiguous; possibilities:" + possible;
        return nullptr;
    }
    value = equals != nullptr ? equals + 1 : nullptr;
    if (value != nullptr && found->value == nullptr) {
        wrong = "option " + quotedOption(std::string("--") + found->name) +
                " doesn't allow an argument";
        return nullptr;
    }
    return found;
}

template <class Command, size_t N>
const Option<Command>* shortOption(const Option<Command> (&table)[N], char letter)
{
    for (const Option<Command>& o : table)
        if (o.letter != 0 && o.letter == letter)
            return &o;
    return nullptr;
}

// Reads the options of the command line into `command`, and the other
// arguments into its files, while its action is still `going` (--help and
// --version end the reading); gives "", or the usage error to say.
template <class Command, size_t N>
std::string readOptions(const Option<Command> (&table)[N], int argc, char** argv,
                        Command& command, typename Command::Action going)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc && command.action == going; ++i) {
        const char* a = argv[i];
        // "-" alone is standard input.
        if (optionsEnded || a[0] != '-' || a[1] == '\0') {
            command.files.push_back(a);
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        const char* value = nullptr;
        const Option<Command>* o = nullptr;
        std::string wrong;
        if (a[1] != '-') {  // -j N, or -jN
            o = shortOption(table, a[1]);
            if (o == nullptr)
                return "invalid option -- " + quotedOption(std::string(1, a[1]));
            value = a[2] != '\0' ? a + 2 : i + 1 < argc ? argv[++i] : nullptr;
            if (value == nullptr)
                return std::string("option requires an argument -- '") + a[1] + "'";
        } else {
            o = longOption(table, a, value, wrong);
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
    return "";
}

// `text` wrapped to lines of at most 79 bytes, each after `indent` spaces,
// the first after `first` instead, where that is shorter.
inline std::string wrapped(const std::string& first, const char* text, size_t indent)
{
    std::string out = first;
    size_t column = first.size();
    if (column >= indent) {
        out += '\n';
        column = 0;
    }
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

// The options' part of --help, made from the table, "--" after them.
template <class Command, size_t N>
std::string optionsHelp(const Option<Command> (&table)[N])
{
    std::string help;
    for (const Option<Command>& o : table) {
        std::string names = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "      --";
        names += o.name;
        if (o.value != nullptr)
            names += std::string("=") + o.value;
        help += wrapped(names, o.help, 18);
    }
    return help + wrapped("      --", "end the options: every argument after it is a FILE", 18) +
           "An option may be given by any prefix of its name that names no other.\n";
}

}  // namespace tavok::batch
