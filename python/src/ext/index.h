// vorn_text.Index's way into the engine's index file: _core.IndexStore.
#pragma once

#include <nanobind/nanobind.h>

namespace vorn_py {

void bind_index(nanobind::module_& m);

}  // namespace vorn_py
