// How tavok-batch says what went wrong: names quoted so that none can split
// a message or pass for part of it, usage errors as GNU tools say them.

#pragma once

#include <string>

namespace tavok::batch {

extern const char program[];  // "tavok-batch"

// A name as messages show it, quoted as GNU tools quote names: as it is
// when every byte is plain, otherwise in single quotes, with a quote
// written '\'' and each control byte written outside the quotes as $'\n'
// or $'\ooo'. A ':' is quoted too, since it would run into the line number
// of a report.
std::string quoted(const char* name);

// An option's text as a usage error shows it: quoted as a name is, and in
// single quotes where a name would stand bare.
std::string quotedOption(const std::string& text);

// Says "tavok-batch: " and `what` on standard error, as one line.
void say(const std::string& what);

// Says a usage error, with the hint at --help, and gives its status, 2.
int usage(const std::string& what);

}  // namespace tavok::batch
