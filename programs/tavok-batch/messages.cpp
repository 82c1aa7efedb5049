#include "messages.h"

#include <cstdio>
#include <cstring>

#include "system/system.h"
#include "tavok/rules.h"

namespace tavok::batch {

const char program[] = "tavok-batch";

std::string quoted(const char* name)
{
    // The loop below stops at NUL before asking, since strchr would find the terminator and call
    // it plain.
    const auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c >= 0x80 ||
               std::strchr("%+,-./@_", c) != nullptr;
    };
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(name);
    size_t n = 0;
    while (bytes[n] != 0 && plain(bytes[n]))
        ++n;
    if (n > 0 && bytes[n] == 0)
        return name;
    std::string q;
    bool inside = false;  // within single quotes
    for (const unsigned char* p = bytes; *p != 0; ++p) {
        const unsigned char c = *p;
        const bool control = c < 0x20 || c == 0x7f;
        // Quotes and control characters must stand outside single quotes, all else inside; a'b
        // becomes 'a'\''b'.
        if (inside == (control || c == '\'')) {
            q += '\'';
            inside = !inside;
        }
        if (c == '\'') {
            q += "\\'";
        } else if (control) {
            static const char letters[] = "abtnvfr";
            // The longest escape, such as $'\033', fills all eight with its NUL.
            char escape[8];
            if (c >= '\a' && c <= '\r')
                std::snprintf(escape, sizeof escape, "$'\\%c'", letters[c - '\a']);
            else
                std::snprintf(escape, sizeof escape, "$'\\%03o'", c);
            q += escape;
        } else {
            q += static_cast<char>(c);
        }
    }
    if (inside || q.empty())
        q += inside ? "'" : "''";
    return q;
}

std::string quotedOption(const std::string& text)
{
    const std::string q = quoted(text.c_str());
    // Unchanged text was plain and has no quotes yet.
    return q == text ? "'" + q + "'" : q;
}

void sayAs(const char* name, const std::string& what)
{
    sys::writeError((std::string(name) + ": " + what + "\n").c_str());
}

void say(const std::string& what) { sayAs(program, what); }

int usageAs(const char* name, const std::string& what)
{
    sayAs(name, what + "\nTry '" + name + " --help' for more information.");
    return 2;
}

int usage(const std::string& what) { return usageAs(program, what); }

std::string versionText(const char* name)
{
    return std::string(name) + " (tavok) " + tavokVersion +
           "\n"
           "Copyright (C) 2026 the tavok authors.\n"
           "License MIT: <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace tavok::batch
