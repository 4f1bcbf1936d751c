// The subcommands; each returns the process exit status.
#pragma once

#include <string_view>
#include <vector>

namespace vorn::cli {

int run_fingerprint(const std::vector<std::string_view>& args);
int run_similarity(const std::vector<std::string_view>& args);
int run_dedup(const std::vector<std::string_view>& args);
#ifdef VORN_CLI_INDEX
int run_index(const std::vector<std::string_view>& args);
#endif

}  // namespace vorn::cli
