// Diagnostics on standard error and the exit status they add up to.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

// Exit statuses, as documented in --help.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INPUT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// A bad command line: the message goes to stderr with a pointer to --help.
struct UsageError {
  std::string message;
};

// Prints "vorn-text: <message>" on stderr, below any progress line, with
// names and everything else in it escaped (escape.h): nothing from outside
// can start a new line or reach the terminal as a control. Safe from any
// thread; allocates nothing. False when stderr could not take it.
bool print_error(std::string_view message);

// Writes `text` to standard output and flushes it. Returns EXIT_OK, or
// reports the failure and returns EXIT_INPUT_FAILED.
int write_stdout(std::string_view text);

// Replaces the progress line on stderr (a terminal) with `line`; an empty
// line clears it.
void show_progress(std::string_view line);

// Counts inputs that could not be read or fingerprinted; any such input
// turns the exit status into EXIT_INPUT_FAILED while the run goes on.
// Reports of one kind (what a message says before its first ": " or " (")
// are printed for the first REPORTS_PER_KIND documents and then only
// counted; summarise() says how many more there were. A report may carry a
// hint, the likely cause and its fix, printed once a kind, after the first
// report that has one.
// Safe from any thread.
class InputFailures {
 public:
  static constexpr std::size_t REPORTS_PER_KIND = 5;

  // One report held back (see InputFailures(Hold)).
  struct Held {
    bool skipped = false;
    std::string where, what, hint;
  };
  enum class Hold { Yes };

  InputFailures() = default;
  // Holds its reports back instead of printing or counting them, for a caller
  // that hands them on in document order (take_held, replay). One thread only.
  explicit InputFailures(Hold) : hold_(true) {}
  // Summarises, if not done before.
  ~InputFailures();
  InputFailures(const InputFailures&) = delete;
  InputFailures& operator=(const InputFailures&) = delete;

  // Every report printed, none counted away (--all-errors), in the whole
  // process.
  static void report_every_one(bool every);

  void add(std::string_view where, std::string_view what, std::string_view hint = {});
  // Reports an input left out on purpose (a device in a folder, a link to a
  // folder); it counts as skipped, not as a failure.
  void note(std::string_view where, std::string_view what, std::string_view hint = {});
  bool any() const { return count() != 0; }
  std::size_t count() const { return count_.load(); }
  std::size_t skipped() const { return skipped_.load(); }
  int exit_status() const { return any() ? EXIT_INPUT_FAILED : EXIT_OK; }

  // The reports held back so far, which are then forgotten.
  std::vector<Held> take_held();
  // Reports and counts held reports as add() and note() would.
  void replay(const std::vector<Held>& reports);

  // Prints "... and N more lines like KIND" for each kind of report that was
  // counted rather than printed, in the order the kinds first came.
  void summarise() const;

 private:
  void report(std::string_view where, std::string_view what, std::string_view hint);

  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> skipped_{0};
  bool hold_ = false;
  std::vector<Held> held_;
  mutable std::mutex mutex_;  // guards what follows
  struct Kind {
    std::size_t order = 0, shown = 0, more = 0;
    bool hinted = false;
  };
  mutable std::map<std::string, Kind, std::less<>> kinds_;
};

}  // namespace vorn::cli
