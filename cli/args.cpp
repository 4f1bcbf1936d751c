/*
 * Parses one subcommand's arguments against its OptionSpec table in a single pass, then answers
 * queries. The constructor records each option twice: in given_ for values(), and in values_ for
 * value(), has() and the typed readers. The typed readers parse the stored text on every call and
 * throw UsageError naming the option. jobs_option and max_size_option are built on these readers.
 */
#include "args.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "documents.h"
#include "report.h"

namespace vorn::cli {

namespace {

const OptionSpec* find_long(std::span<const OptionSpec> options, std::string_view name) {
  for (const auto& s : options) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Entries whose short_name is 0 are skipped, so an option without a letter never matches.
const OptionSpec* find_short(std::span<const OptionSpec> options, char c) {
  for (const auto& s : options) {
    if (s.short_name != 0 && s.short_name == c) return &s;
  }
  return nullptr;
}

}  // namespace

Args::Args(const std::vector<std::string_view>& argv, std::span<const OptionSpec> options) {
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    // An argument is an operand if it is -, empty, lacks a leading dash, or comes after --. A
    // second -- after the first is also an operand.
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const OptionSpec* option;
    std::optional<std::string_view> inline_value;
    std::string shown(arg);
    // Splits on the first =, so --name=a=b gives the value a=b and --name= gives an empty value.
    // shown drops the value for error messages.
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      if (const auto eq = name.find('='); eq != std::string_view::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
        shown = "--" + std::string(name);
      }
      option = find_long(options, name);
    } else {
      // Letters don't combine: -abc is -a with the value bc, and a flag given that way fails as
      // taking no value.
      if (arg.size() > 2) inline_value = arg.substr(2);
      option = find_short(options, arg[1]);
      shown = std::string(arg.substr(0, 2));
    }
    if (!option) throw UsageError{"unknown option " + shown};
    std::string value;
    if (option->takes_value()) {
      if (inline_value) {
        value = std::string(*inline_value);
      } else if (i + 1 < argv.size()) {
        value = std::string(argv[++i]);
      } else {
        throw UsageError{"option " + shown + " needs a value"};
      }
    } else if (inline_value) {
      throw UsageError{"option " + shown + " takes no value"};
    }
    // A flag is stored with an empty value.
    given_.emplace_back(option->name, value);
    values_[std::string(option->name)] = std::move(value);
  }
}

std::vector<std::string> Args::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : given_) {
    if (n == name) out.push_back(v);
  }
  return out;
}

std::optional<std::string> Args::value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> Args::number(std::string_view name) const {
  const auto v = value(name);
  if (!v) return std::nullopt;
  double d = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
  // The whole text must parse, so leading spaces and + are rejected. isfinite turns away inf and
  // nan, which from_chars accepts.
  if (ec != std::errc() || end != v->data() + v->size() || !std::isfinite(d)) {
    throw UsageError{"--" + std::string(name) + " needs a number, not '" + *v + "'"};
  }
  return d;
}

std::optional<std::size_t> Args::count(std::string_view name, std::size_t min,
                                       std::size_t max) const {
  const auto v = value(name);
  if (!v) return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // For an unsigned type, from_chars rejects a minus sign and reports out-of-range input as an
  // error. min and max are inclusive.
  if (ec != std::errc() || end != v->data() + v->size() || n < min || n > max) {
    throw UsageError{"--" + std::string(name) + " needs a whole number from " +
                     std::to_string(min) + " to " + std::to_string(max) + ", not '" + *v + "'"};
  }
  return n;
}

std::string Args::choice(std::string_view name, const std::vector<std::string_view>& choices,
                         std::string_view fallback) const {
  const auto v = value(name);
  if (!v) return std::string(fallback);
  std::string list;
  for (const auto c : choices) {
    // The match is exact and case-sensitive. The error is thrown only after the loop, so it lists
    // every choice.
    if (c == *v) return *v;
    if (!list.empty()) list += ", ";
    list += c;
  }
  throw UsageError{"--" + std::string(name) + " must be one of " + list + ", not '" + *v + "'"};
}

std::size_t jobs_option(const Args& args) {
  if (const auto n = args.count("jobs", 1, 1024)) return *n;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency reports 0 when it cannot tell, and that becomes one worker.
  return cores == 0 ? 1 : cores;
}

std::size_t max_size_option(const Args& args) {
  const auto v = args.value("max-size");
  if (!v) return DEFAULT_MAX_SIZE;
  std::uint64_t n = 0;
  const char* const first = v->data();
  const char* const last = first + v->size();
  auto [end, ec] = std::from_chars(first, last, n);
  int shift = 0;
  // A single trailing K, M or G in either case scales by 2^10, 2^20 or 2^30, so 512K gives 512 <<
  // 10 = 524288. Any other trailing letter sets shift to -1. Two leftover characters, as in 512KB,
  // leave end short of last.
  if (ec == std::errc() && end + 1 == last) {
    const char unit = *end;
    shift = unit == 'K' || unit == 'k'   ? 10
            : unit == 'M' || unit == 'm' ? 20
            : unit == 'G' || unit == 'g' ? 30
                                         : -1;
    if (shift > 0) ++end;
  }
  // Caps the result at half the range of size_t. Comparing n with MAX >> shift before shifting
  // keeps n << shift from overflowing.
  constexpr std::uint64_t MAX = std::numeric_limits<std::size_t>::max() / 2;
  if (ec != std::errc() || end != last || n == 0 || shift < 0 || n > (MAX >> shift)) {
    throw UsageError{"--max-size needs a size in bytes, such as 1048576, 512K, 64M or 2G, not '" +
                     *v + "'"};
  }
  return static_cast<std::size_t>(n << shift);
}

}  // namespace vorn::cli
