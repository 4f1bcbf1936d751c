// Names (paths, ids) come from outside and may hold any bytes. Wherever the
// tool writes one, it is escaped so that it reads back exactly, no two names
// look alike, and nothing in it can act on a terminal or a spreadsheet. The
// text form itself (escape_to, append_escaped) is the engine's, which the
// report page shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine.h"

namespace vorn::cli {

// A CSV cell holding `name` in text form. A cell that would start with = + -
// @ or ' gets one ' in front, so that spreadsheets take it as text (a reader
// removes exactly one leading '); a cell holding , or " is quoted.
void append_csv_name(std::string& out, std::string_view name);

}  // namespace vorn::cli
