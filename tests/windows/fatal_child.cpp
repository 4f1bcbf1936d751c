// Child program for the fail-fast test: drives vorn_text.dll into one of its
// fatal paths, or through an ordinary call and a normal exit. Exit handlers
// and static destructors announce themselves on standard error, so the parent
// can tell that a fatal path skipped them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn_text.h"

namespace {

void say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

struct AnnouncesDestruction {
  ~AnnouncesDestruction() { say("static destructor ran\n"); }
} announcer;

}  // namespace

int main(int argc, char** argv) {
  std::atexit([] { say("exit handler ran\n"); });
  const char* mode = argc > 1 ? argv[1] : "";
  static const std::uint64_t values[2] = {1, 2};
  double similarity = 0.0;
  // The library copies a signature into memory of its own before reading it,
  // so these lengths reach the allocator and never touch `values`.
  std::size_t len = 2;
  if (std::strcmp(mode, "allocation") == 0) len = std::size_t{1} << 59;     // 2^62 bytes
  if (std::strcmp(mode, "size_overflow") == 0) len = std::size_t{1} << 61;  // 2^64 bytes
  vorn_text_jaccard(values, len, values, 2, &similarity);
  return similarity == 1.0 ? 0 : 1;
}
