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

// Says the program's name, ": " and `what` on standard error, as one line:
// tavok-batch's, or that of `name` (tavok-join's messages are said alike).
void say(const std::string& what);
void sayAs(const char* name, const std::string& what);

// Says a usage error, with the hint at --help, and gives its status, 2.
int usage(const std::string& what);
int usageAs(const char* name, const std::string& what);

// What --version writes for the program `name`: its name, tavok's version
// and the licence.
std::string versionText(const char* name);

}  // namespace tavok::batch
