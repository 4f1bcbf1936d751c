// Diagnostics on standard error and the exit status they add up to.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::cli {

// Exit statuses, as documented in --help.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INPUT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// A bad command line: the message goes to stderr with a pointer to --help.
struct UsageError {
  std::string message;
};

// Prints "vorn-text: <message>" on stderr, below any progress line. Safe
// from any thread.
void print_error(std::string_view message);

// Replaces the progress line on stderr (a terminal) with `line`; an empty
// line clears it.
void show_progress(std::string_view line);

// Counts inputs that could not be read or fingerprinted; any such input
// turns the exit status into EXIT_INPUT_FAILED while the run goes on.
// Safe from any thread.
class InputFailures {
 public:
  void add(std::string_view where, std::string_view what);
  bool any() const { return count() != 0; }
  std::size_t count() const { return count_.load(); }
  int exit_status() const { return any() ? EXIT_INPUT_FAILED : EXIT_OK; }

 private:
  std::atomic<std::size_t> count_{0};
};

}  // namespace vorn::cli
