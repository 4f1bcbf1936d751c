#include "report.h"

#include <cstdio>
#include <mutex>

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

void print_error(std::string_view message) {
  std::lock_guard lock(stderr_mutex);
  erase_progress_locked();
  std::fprintf(stderr, "vorn-text: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

void InputFailures::add(std::string_view where, std::string_view what) {
  ++count_;
  std::string line(where);
  line += ": ";
  line += what;
  print_error(line);
}

}  // namespace vorn::cli
