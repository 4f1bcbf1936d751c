/*
 * Sends every write to stderr through one mutex, so progress lines, errors and hints from many
 * threads never interleave, and any progress line is erased before other text appears.
 * InputFailures routes add and note through report, which groups messages by kind, prints the
 * first REPORTS_PER_KIND of each and counts the rest for summarise. An instance that holds its
 * reports queues them instead, for take_held and a later replay.
 */
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "escape.h"

namespace vorn::cli {

namespace {
std::mutex stderr_mutex;
bool progress_shown = false;  // guarded by stderr_mutex

void erase_progress_locked() {
  // A carriage return followed by erase-to-end-of-line, so the next text starts at column 0 on a
  // blank line.
  if (progress_shown) std::fputs("\r\033[K", stderr);
  progress_shown = false;
}
}  // namespace

void show_progress(std::string_view line) {
  std::lock_guard lock(stderr_mutex);
  erase_progress_locked();
  if (!line.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    progress_shown = true;
  }
  // A progress line carries no newline, so without this flush it could stay in the buffer and
  // never appear.
  std::fflush(stderr);
}

bool print_error(std::string_view message) {
  std::lock_guard lock(stderr_mutex);
  erase_progress_locked();
  std::fputs("vorn-text: ", stderr);
  escape_to(message, [](const char* p, std::size_t n) { std::fwrite(p, 1, n, stderr); });
  std::fputc('\n', stderr);
  return std::fflush(stderr) == 0 && !std::ferror(stderr);
}

int write_stdout(std::string_view text) {
  int err = 0;
  // errno is read straight after the failing call, before anything else can change it.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) err = errno;
  if (err == 0 && std::fflush(stdout) != 0) err = errno;
  if (err == 0 && !std::ferror(stdout)) return EXIT_OK;
  char message[160];
  std::snprintf(message, sizeof message, "standard output: write error: %s", std::strerror(err));
  print_error(message);
  return EXIT_INPUT_FAILED;
}

namespace {
std::atomic<bool> every_report{false};

// The kind of a report: what it says before the details.
std::string_view kind_of(std::string_view what) {
  // "cannot read: Permission denied" gives "cannot read", and "too large (70 MB)" gives "too
  // large"; when neither separator occurs, both finds give npos and the whole message is the kind.
  return what.substr(0, std::min(what.find(": "), what.find(" (")));
}

// 492798 as "492,798".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: for the six
    // digits of 492798, i = 3 leaves 3 digits, so the result is "492,798".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
}  // namespace

void InputFailures::report_every_one(bool every) { every_report = every; }

InputFailures::~InputFailures() {
  // A summary is decoration on the way out: nothing may escape from here.
  try {
    summarise();
  } catch (...) {
  }
}

void InputFailures::add(std::string_view where, std::string_view what, std::string_view hint) {
  // Held reports are neither counted nor printed until they are replayed; replaying into an
  // instance that holds would queue them again.
  if (hold_) {
    held_.push_back({false, std::string(where), std::string(what), std::string(hint)});
    return;
  }
  ++count_;
  report(where, what, hint);
}

void InputFailures::note(std::string_view where, std::string_view what, std::string_view hint) {
  if (hold_) {
    held_.push_back({true, std::string(where), std::string(what), std::string(hint)});
    return;
  }
  ++skipped_;
  report(where, what, hint);
}

std::vector<InputFailures::Held> InputFailures::take_held() { return std::exchange(held_, {}); }

void InputFailures::replay(const std::vector<Held>& reports) {
  for (const auto& r : reports) {
    if (r.skipped) {
      note(r.where, r.what, r.hint);
    } else {
      add(r.where, r.what, r.hint);
    }
  }
}

void InputFailures::report(std::string_view where, std::string_view what, std::string_view hint) {
  std::lock_guard lock(mutex_);
  const std::string_view kind = kind_of(what);
  auto at = kinds_.find(kind);
  // A new kind's order is the number of kinds seen before it, so sorting by order restores the
  // order in which kinds first appeared.
  if (at == kinds_.end()) at = kinds_.emplace(std::string(kind), Kind{kinds_.size()}).first;
  Kind& k = at->second;
  // Once five reports of a kind are printed, later ones only raise more, unless the process-wide
  // every_report flag is set.
  if (k.shown == REPORTS_PER_KIND && !every_report) {
    ++k.more;
    return;
  }
  ++k.shown;
  std::string line(where);
  line += ": ";
  line += what;
  print_error(line);
  // One hint for a kind: the first report that has one gives it.
  if (!hint.empty() && !k.hinted) {
    k.hinted = true;
    print_error("hint: " + std::string(hint));
  }
}

void InputFailures::summarise() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::size_t, std::string>> lines;
  for (auto& [kind, k] : kinds_) {
    if (k.more == 0) continue;
    lines.emplace_back(k.order, "\u2026 and " + grouped(k.more) + " more line" +
                                    (k.more == 1 ? "" : "s") + " like this: " + kind +
                                    " (--all-errors shows every one)");
    // Resetting more, allowed in a const method by the mutable map, means the destructor's
    // summarise after an explicit call prints nothing a second time.
    k.more = 0;
  }
  // The pairs sort by order first, so kinds come out in the order they first appeared.
  std::sort(lines.begin(), lines.end());
  for (const auto& [order, line] : lines) print_error(line);
}

}  // namespace vorn::cli
