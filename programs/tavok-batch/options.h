// tavok-batch's command line, taken as GNU getopt_long takes one: options
// in order, anywhere before "--", each long one by its whole name or any
// prefix that names no other. Every option is a row of one table, which
// gives its name, its help and what it does.

#pragma once

#include <string>
#include <vector>

#include "engine/settings.h"

namespace tavok::batch {

// What the command line asks for.
struct Command {
    enum class Action { answer, help, version };
    Action action = Action::answer;
    Settings settings;
    Range range;
    std::vector<const char*> files;  // "-" for standard input
};

// The most threads --jobs takes: far more than any machine's processors.
constexpr int mostJobs = 1024;

// Reads the command line into `command`, whose settings hold the defaults;
// gives "", or the usage error to say.
std::string parseCommand(int argc, char** argv, Command& command);

// What --help writes, made from the table.
std::string helpText();

}  // namespace tavok::batch
