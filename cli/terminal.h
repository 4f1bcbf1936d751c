// Whether a stream is a terminal, on both platforms the tool builds for.
#pragma once

#include <cstdio>

namespace vorn::cli {

bool is_terminal(std::FILE* stream);

}  // namespace vorn::cli
