// The --help texts: each command's prose around sections laid out from its
// tables, so that an option is described where it is declared.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "args.h"

namespace vorn::cli {

// Where the second column of every table starts, and how wide a line gets.
inline constexpr std::size_t HELP_COLUMN = 24;
inline constexpr std::size_t HELP_WIDTH = 79;

// One row of a two-column table: `left` two spaces in (broken after a ", "
// if it must be), `right` filled into the second column, or from the next
// line when `left` reaches into it. Help texts are one paragraph each; a
// no-break space (U+00A0) in them keeps its neighbours on one line.
void append_help_row(std::string& out, std::string_view left, std::string_view right,
                     std::size_t second_column = HELP_COLUMN);

// "Options:" and the options of no group, then each group under its own
// heading, in the order the groups first appear; within a group, table
// order.
std::string options_help(std::span<const OptionSpec> options);

// A command's whole --help: `about` (usage and description), the options,
// then `exit_status`; each part ends with a line feed and a blank line
// separates them.
std::string command_help(std::string_view about, std::span<const OptionSpec> options,
                         std::string_view exit_status);

}  // namespace vorn::cli
