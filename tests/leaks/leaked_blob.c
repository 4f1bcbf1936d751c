/* Deliberately leaks one blob; the leak check must name it. */
#include <string.h>

#include "vorn_text.h"

/* The blob pointer lives only in this frame, which scrub() then overwrites,
 * so no stale copy on the stack can hide the leak. */
__attribute__((noinline)) static int leak_one_blob(void) {
  uint8_t* blob = NULL;
  size_t len = 0;
  return vorn_text_fingerprint((const uint8_t*)"never released", 14, &blob, &len);
}

__attribute__((noinline)) static void scrub(void) {
  volatile char junk[8192];
  memset((char*)junk, 0, sizeof junk);
}

int main(void) {
  const int status = leak_one_blob();
  scrub();
  return status;
}
