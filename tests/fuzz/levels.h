// What the tests say of a level of the plain-line reader that this
// processor cannot run, and so is not tested here.

#pragma once

#include <string>

#include "read/level.h"

namespace tavok {

// The names of the features of `needs` missing from `has`, a space before
// each.
inline std::string missingFeatures(unsigned needs, unsigned has)
{
    std::string missing;
    for (const FeatureName& f : featureNames)
        if ((needs & ~has & f.feature) != 0)
            missing += std::string(" ") + f.name;
    return missing;
}

}  // namespace tavok
