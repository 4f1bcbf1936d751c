#include "report.h"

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
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) err = errno;
  if (err == 0 && std::fflush(stdout) != 0) err = errno;
  if (err == 0 && !std::ferror(stdout)) return EXIT_OK;
  char message[160];
  std::snprintf(message, sizeof message, "standard output: write error: %s", std::strerror(err));
  print_error(message);
  return EXIT_INPUT_FAILED;
}

void InputFailures::add(std::string_view where, std::string_view what) {
  if (hold_) {
    held_.push_back({false, std::string(where), std::string(what)});
    return;
  }
  ++count_;
  report(where, what);
}

void InputFailures::note(std::string_view where, std::string_view what) {
  if (hold_) {
    held_.push_back({true, std::string(where), std::string(what)});
    return;
  }
  ++skipped_;
  report(where, what);
}

std::vector<InputFailures::Held> InputFailures::take_held() { return std::exchange(held_, {}); }

void InputFailures::replay(const std::vector<Held>& reports) {
  for (const auto& r : reports) {
    if (r.skipped) {
      note(r.where, r.what);
    } else {
      add(r.where, r.what);
    }
  }
}

void InputFailures::report(std::string_view where, std::string_view what) {
  std::string line(where);
  line += ": ";
  line += what;
  print_error(line);
}

}  // namespace vorn::cli
