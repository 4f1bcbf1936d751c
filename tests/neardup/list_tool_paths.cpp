// Prints the name of every vector path in the engine's table that this
// processor runs, one a line, for the CI stage that runs the tool's tests
// once per path.
#include <cstdio>

#include "paths.h"

int main() {
  for (const vorn::neardup::ToolPath& p : vorn::neardup::TOOL_PATHS) {
    if (p.supported()) std::printf("%.*s\n", static_cast<int>(p.name.size()), p.name.data());
  }
  return 0;
}
