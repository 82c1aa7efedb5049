// tavok-join's command line, taken as GNU getopt_long takes one, as
// tavok-batch's is: options in order, anywhere before "--", each long one
// by its whole name or any prefix that names no other, every option a row
// of one table that gives its name, its help and what it does.

#pragma once

#include <string>
#include <vector>

namespace tavok::joinprogram {

extern const char program[];  // "tavok-join"

struct Command {
    enum class Action { join, help, version };
    Action action = Action::join;
    bool strict = false;
    int jobs = 1;
    std::vector<const char*> files;  // one or two; "-" for standard input
};

constexpr int mostJobs = 1024;

// Reads the command line into `command`, whose jobs hold the default;
// gives "", or the usage error to say.
std::string parseCommand(int argc, char** argv, Command& command);

// What --help writes, made from the table.
std::string helpText();

}  // namespace tavok::joinprogram
