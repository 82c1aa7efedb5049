#include "options.h"

#include <cstring>

#include "command_line.h"
#include "messages.h"

namespace tavok::joinprogram {

const char program[] = "tavok-join";

namespace {

using batch::quotedOption;

const batch::Option<Command> table[] = {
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
         return batch::jobsFromText(value, mostJobs, c.jobs)
                    ? std::string()
                    : "invalid number of jobs " + quotedOption(value) + " (1 to " +
                          std::to_string(mostJobs) + ")";
     }},
};

}  // namespace

std::string parseCommand(int argc, char** argv, Command& command)
{
    const std::string wrong = batch::readOptions(table, argc, argv, command, Command::Action::join);
    if (!wrong.empty())
        return wrong;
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
    help += batch::optionsHelp(table);
    help +=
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
