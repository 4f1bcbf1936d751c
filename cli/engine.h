// The near-duplicate engine, under the tool's own namespace.
#pragma once

#include <vorn/neardup.h>

namespace vorn::cli {
using namespace vorn::neardup;  // NOLINT: the tool is the engine's front end
}  // namespace vorn::cli
