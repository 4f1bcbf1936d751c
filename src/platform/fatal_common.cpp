/*
 * Formats the two fatal messages with the allocation-free StderrLine and then ends the process
 * through the platform layer, so neither function returns.
 */
#include "os.h"
#include "platform/fatal.h"
#include "stderr_writer.h"

namespace vorn::platform {

void fail_allocation(std::size_t size) noexcept {
  StderrLine().text("memory allocation of ").number(size).text(" bytes failed").flush();
  os::terminate_now();
}

void fail_invariant(const char* file, int line, const char* condition) noexcept {
  StderrLine()
      .text("vorn_text: thread ")
      .number(os::current_thread_id())
      .text(" failed a check at ")
      .text(file)
      .text(":")
      .number(static_cast<std::uint64_t>(line))
      .text(": ")
      .text(condition)
      .flush();
  // Written as a separate line after the one that names the thread, file, line and condition.
  StderrLine()
      .text("vorn_text: this failure cannot cross the library boundary; ending the process")
      .flush();
  os::terminate_now();
}

}  // namespace vorn::platform
