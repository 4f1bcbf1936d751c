/*
 * Picks this process's one vector path from TOOL_PATHS and hands out its functions.
 * resolve_tool_path chooses either the forced name or the first supported entry. tool_path keeps
 * that choice, including a failure, in a function-local static built on the first call.
 * json_string_run_end keeps its single function pointer the same way.
 */
#include "paths.h"

#include <cstdlib>
#include <stdexcept>

namespace vorn::neardup {

static_assert(TOOL_PATHS[TOOL_PATH_COUNT - 1].name == "plain",
              "the table ends in the path every processor runs");

bool runs_plain() noexcept { return true; }

#if defined(VORN_NEARDUP_X86_PATHS)
// GCC's answers include whether the OS saves the vector registers. Asked
// once per process, when the path is chosen.
bool avx2::runs() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool avx512::runs() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx2");
}
#endif

namespace {

std::string names(bool supported_only) {
  std::string list;
  for (const ToolPath& p : TOOL_PATHS) {
    if (supported_only && !p.supported()) continue;
    if (!list.empty()) list += ", ";
    list += p.name;
  }
  return list;
}

struct Chosen {
  const ToolPath* path;
  std::string why;
};

}  // namespace

const ToolPath* resolve_tool_path(const char* forced, std::string& why) {
  // With null or empty `forced`, the first supported entry wins. The return after the loop is
  // reached only when no entry's supported() answers true.
  if (forced == nullptr || *forced == '\0') {
    for (const ToolPath& p : TOOL_PATHS) {
      if (p.supported()) return &p;
    }
    return &TOOL_PATHS[TOOL_PATH_COUNT - 1];
  }
  const ToolPath* path = find_tool_path(forced);
  if (path == nullptr) {
    // This message lists every entry's name; the unsupported case below lists only the entries
    // this processor runs.
    why = std::string(FORCE_TOOL_PATH) + "=" + forced + " names no vector path; the paths are " +
          names(false);
    return nullptr;
  }
  if (!path->supported()) {
    why = std::string(FORCE_TOOL_PATH) + "=" + forced +
          ": this processor does not run that path; it runs " + names(true);
    return nullptr;
  }
  return path;
}

const ToolPath& tool_path() {
  // A static local is initialized once, even under threads, so the variable is read once and later
  // changes to it are ignored.
  static const Chosen chosen = [] {
    Chosen c{nullptr, {}};
    c.path = resolve_tool_path(std::getenv(FORCE_TOOL_PATH), c.why);
    return c;
  }();
  // A failed choice is kept as well, so every call throws the same reason.
  if (chosen.path == nullptr) throw std::invalid_argument(chosen.why);
  return *chosen.path;
}

std::string_view vector_path() { return tool_path().name; }

const char* json_string_run_end(const char* p, const char* end) {
  // Keeps the pointer itself so later calls skip tool_path; the first call can throw just as
  // tool_path does.
  static const JsonRunEnd run_end = tool_path().json_run_end;
  return run_end(p, end);
}

}  // namespace vorn::neardup
