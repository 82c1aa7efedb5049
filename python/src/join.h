// tavok._core.overlaps, the overlap join, registered on the module.

#pragma once

#include <pybind11/pybind11.h>

namespace tavokpy {

void registerJoin(pybind11::module_& m);

}  // namespace tavokpy
