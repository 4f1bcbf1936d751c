/* A program that uses vorn_text the way an outside project would: the
 * installed header and library only. Prints "ok" when a known fingerprint
 * comes out. */
#include <stdio.h>
#include <string.h>
#include <vorn_text.h>

int main(void) {
  const char* text = "The quick brown fox";
  uint8_t* blob = NULL;
  size_t len = 0;
  if (vorn_text_fingerprint((const uint8_t*)text, strlen(text), &blob, &len) != VORN_TEXT_OK) {
    fprintf(stderr, "fingerprint failed\n");
    return 1;
  }
  uint64_t sig[VORN_TEXT_SIGNATURE_LEN];
  const uint8_t* s = blob + len - 8 * VORN_TEXT_SIGNATURE_LEN;
  for (int i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | s[8 * i + k];
    sig[i] = v;
  }
  double similarity = 0.0;
  const int ok = len == 1052 && sig[0] == 0xD4004A692A122D3CULL &&
                 vorn_text_jaccard(sig, VORN_TEXT_SIGNATURE_LEN, sig, VORN_TEXT_SIGNATURE_LEN,
                                   &similarity) == VORN_TEXT_OK &&
                 similarity == 1.0;
  vorn_text_free(blob, len);
  puts(ok ? "ok" : "wrong fingerprint");
  return ok ? 0 : 1;
}
