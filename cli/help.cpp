#include "help.h"

#include <algorithm>
#include <vector>

namespace vorn::cli {

namespace {

constexpr std::string_view NO_BREAK_SPACE = "\u00A0";

// Appends the words of `text` (pieces between `separator`s; a separator
// other than a space stays at the end of the piece before it) filled into
// lines of at most HELP_WIDTH, after `first_indent` more spaces on the line
// `out` ends in and `indent` on the lines after it. A word longer than a line gets a line of
// its own.
void fill(std::string& out, std::string_view text, std::size_t first_indent, std::size_t indent,
          std::string_view separator = " ") {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos) {
      words.push_back(text);
      break;
    }
    const std::size_t kept = separator == " " ? end : end + separator.find(' ');
    if (kept > 0) words.push_back(text.substr(0, kept));
    text.remove_prefix(end + separator.size());
  }
  out.append(first_indent, ' ');
  std::size_t column = out.size() - (out.rfind('\n') + 1);  // npos + 1 is 0
  for (std::size_t k = 0; k < words.size(); ++k) {
    // A no-break space holds its neighbours on one line and shows as a space.
    std::string word;
    for (std::string_view rest = words[k]; !rest.empty();) {
      const std::size_t at = std::min(rest.find(NO_BREAK_SPACE), rest.size());
      word.append(rest.substr(0, at));
      if (at == rest.size()) break;
      word += ' ';
      rest.remove_prefix(at + NO_BREAK_SPACE.size());
    }
    if (k > 0 && column + 1 + word.size() > HELP_WIDTH) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (k > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
}

// The first column of options shown together: "-x, --name VALUE, --other".
std::string option_names(std::span<const OptionSpec> together) {
  std::string left = together.front().short_name ? "" : "    ";
  for (std::size_t k = 0; k < together.size(); ++k) {
    const OptionSpec& o = together[k];
    if (k) left += ", ";
    if (o.short_name) {
      left += '-';
      left += o.short_name;
      left += ", ";
    }
    left += "--";
    left += o.name;
    if (o.takes_value()) {
      left += ' ';
      left += o.value;
    }
  }
  return left;
}

}  // namespace

void append_help_row(std::string& out, std::string_view left, std::string_view right,
                     std::size_t second_column) {
  fill(out, left, 2, 6, ", ");
  const std::size_t column = out.size() - (out.rfind('\n') + 1);
  if (column < second_column) {
    fill(out, right, second_column - column, second_column);
  } else {
    out += '\n';
    fill(out, right, second_column, second_column);
  }
  out += '\n';
}

std::string options_help(std::span<const OptionSpec> options) {
  std::vector<std::string_view> groups;
  if (std::any_of(options.begin(), options.end(),
                  [](const OptionSpec& o) { return o.group.empty(); })) {
    groups.emplace_back();
  }
  for (const OptionSpec& o : options) {
    if (std::find(groups.begin(), groups.end(), o.group) == groups.end()) {
      groups.push_back(o.group);
    }
  }
  std::string out;
  for (const std::string_view group : groups) {
    if (!out.empty()) out += '\n';
    out += group.empty() ? std::string_view("Options") : group;
    out += ":\n";
    std::vector<OptionSpec> together;
    for (const OptionSpec& o : options) {
      if (o.group != group) continue;
      together.push_back(o);
      if (o.help.empty()) continue;
      append_help_row(out, option_names(together), o.help);
      together.clear();
    }
  }
  return out;
}

std::string command_help(std::string_view about, std::span<const OptionSpec> options,
                         std::string_view exit_status) {
  std::string out(about);
  out += '\n';
  out += options_help(options);
  out += '\n';
  out += exit_status;
  return out;
}

}  // namespace vorn::cli
