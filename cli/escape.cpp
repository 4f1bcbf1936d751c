/*
 * Builds one CSV cell for a name: escaped text, a leading ' before formula characters, quoting
 * when needed.
 */
#include "escape.h"

namespace vorn::cli {

void append_csv_name(std::string& out, std::string_view name) {
  std::string cell;
  if (!name.empty() && std::string_view("=+-@'").find(name[0]) != std::string_view::npos) {
    cell += '\'';
  }
  append_escaped(cell, name);
  if (cell.find_first_of(",\"") == std::string::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (const char c : cell) {
    // Quotes inside are doubled, as CSV requires.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace vorn::cli
