// A blob may be released on any thread: one made on this thread and released
// on another must give back every byte it took. The count of live bytes
// comes from the sanitizer's allocator, so this runs in the ASan build only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "vorn_text.h"

extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

TEST(Free, BlobReleasedOnAnotherThreadGivesEverythingBack) {
  // A first thread, so that whatever the runtime keeps for threads is
  // already allocated before counting.
  std::thread([] {}).join();
  const std::size_t before = __sanitizer_get_current_allocated_bytes();

  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  const char text[] = "released elsewhere";
  ASSERT_EQ(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text), sizeof text - 1,
                                  &blob, &len),
            VORN_TEXT_OK);
  EXPECT_GE(__sanitizer_get_current_allocated_bytes(), before + len);
  std::thread([&] { vorn_text_free(blob, len); }).join();

  EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
}

}  // namespace
