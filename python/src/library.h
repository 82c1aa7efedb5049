// The library's rules, as this module uses them: the rest of the module
// sees them in namespace tavokpy.

#pragma once

#include <cstddef>
#include <cstdint>

#include "tavok/rules.h"

namespace tavokpy {
using namespace ::tavok;

inline const char* libraryVersion() { return ::tavok::tavokVersion; }

}  // namespace tavokpy
