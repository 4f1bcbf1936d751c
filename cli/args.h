// Command-line options of one subcommand: "--name value", "--name=value",
// "-x value", flags, "--" ending the options, and "-" as an operand.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::cli {

// One option of a command: what the parser accepts and what --help says of
// it, from the same entry (help.h lays the entries out).
struct OptionSpec {
  constexpr OptionSpec(std::string_view long_name, char letter, std::string_view placeholder,
                       std::string_view what, std::string_view heading = {})
      : name(long_name), short_name(letter), value(placeholder), help(what), group(heading) {}

  std::string_view name;   // long name without dashes
  char short_name;         // 0 when there is none
  std::string_view value;  // the value's placeholder in --help ("FILE"); empty for a flag
  // What it does, one paragraph. Empty: listed on one line with the options
  // after it, up to one that says what they do.
  std::string_view help;
  std::string_view group;  // the heading it is listed under; empty for "Options"

  constexpr bool takes_value() const { return !value.empty(); }
};

// `option` described otherwise, for a command that uses it in its own way:
// under the same heading, or under `group`.
constexpr OptionSpec with_help(OptionSpec option, std::string_view help) {
  option.help = help;
  return option;
}
constexpr OptionSpec with_help(OptionSpec option, std::string_view help, std::string_view group) {
  option.help = help;
  option.group = group;
  return option;
}

class Args {
 public:
  // Throws UsageError on an unknown option or a missing value.
  Args(const std::vector<std::string_view>& argv, std::span<const OptionSpec> options);

  bool has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  std::optional<std::string> value(std::string_view name) const;
  // Every value given to `name`, in command-line order, for an option that
  // may be given more than once.
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<std::string>& operands() const { return operands_; }

  // Typed values; throw UsageError naming the option when malformed.
  std::optional<double> number(std::string_view name) const;
  std::optional<std::size_t> count(std::string_view name, std::size_t min, std::size_t max) const;
  // One of `choices`, or `fallback` when the option is absent.
  std::string choice(std::string_view name, const std::vector<std::string_view>& choices,
                     std::string_view fallback) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;  // last occurrence wins
  std::vector<std::pair<std::string, std::string>> given_;  // every occurrence, in order
  std::vector<std::string> operands_;
};

// The number of worker threads from --jobs, or every core when absent.
std::size_t jobs_option(const Args& args);

// The most bytes one document may take, from --max-size (a whole number of
// bytes, or with a K, M or G suffix for powers of 1024), or the default.
std::size_t max_size_option(const Args& args);

}  // namespace vorn::cli
