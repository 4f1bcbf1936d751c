/* Fingerprints each file named on the command line (or two built-in
 * sentences) and prints word and shingle counts and pairwise similarity. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn_text.h"

/* blob is allocated by vorn_text_fingerprint and released with vorn_text_free; sig is decoded from
   the blob's tail. */
typedef struct {
  const char* name;
  uint8_t* blob;
  size_t blob_len;
  uint64_t sig[VORN_TEXT_SIGNATURE_LEN];
} doc;

/* Reads the big-endian counts at the blob's offsets 0 (words) and 4 (shingles). */
static uint32_t be32(const uint8_t* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

/* Doubles the buffer whenever it fills, reading until fread returns 0. A 70000-byte file fills
   65536 bytes, grows to 131072, then reads the last 4464. On success the caller frees *data. */
static int read_file(const char* path, uint8_t** data, size_t* len) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  size_t cap = 1 << 16, n = 0;
  uint8_t* buf = malloc(cap);
  size_t got;
  while (buf && (got = fread(buf + n, 1, cap - n, f)) > 0) {
    n += got;
    if (n == cap) buf = realloc(buf, cap *= 2);
  }
  fclose(f);
  if (!buf) return -1;
  *data = buf;
  *len = n;
  return 0;
}

static int fingerprint(doc* d, const uint8_t* text, size_t len) {
  vorn_text_status st = vorn_text_fingerprint(text, len, &d->blob, &d->blob_len);
  if (st != VORN_TEXT_OK) {
    fprintf(stderr, "%s: %s\n", d->name,
            st == VORN_TEXT_INVALID_UTF8 ? "not well-formed UTF-8" : "invalid argument");
    return -1;
  }
  /* The signature is the blob's last 1024 bytes, little-endian. */
  const uint8_t* s = d->blob + d->blob_len - 8 * VORN_TEXT_SIGNATURE_LEN;
  for (int i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
    uint64_t v = 0;
    /* Walking k from 7 down makes s[8*i+7] the most significant byte, which decodes little-endian. */
    for (int k = 7; k >= 0; --k) v = (v << 8) | s[8 * i + k];
    d->sig[i] = v;
  }
  printf("%s: %u words, %u shingles\n", d->name, be32(d->blob), be32(d->blob + 4));
  return 0;
}

int main(int argc, char** argv) {
  static const char* samples[] = {
      "The quick brown fox jumps over the lazy dog near the river bank.",
      "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG NEAR THE RIVER BANK!",
      "A quick brown fox jumped over a lazy dog by the river bank.",
  };
  /* Without arguments, the three built-in samples are used. */
  int n = argc > 1 ? argc - 1 : 3;
  doc* docs = calloc((size_t)n, sizeof(doc));
  int ok = 0;
  for (int i = 0; i < n; ++i) {
    /* Writing at docs[ok] lets a failed document's slot be reused, so only the first ok entries
       are filled. */
    doc* d = &docs[ok];
    if (argc > 1) {
      uint8_t* data;
      size_t len;
      d->name = argv[i + 1];
      if (read_file(d->name, &data, &len) != 0) {
        fprintf(stderr, "%s: cannot read\n", d->name);
        continue;
      }
      int r = fingerprint(d, data, len);
      free(data);
      if (r == 0) ++ok;
    } else {
      /* The names are static so they outlive the loop for the similarity printout. */
      static char names[3][32];
      snprintf(names[i], sizeof names[i], "sample %d", i + 1);
      d->name = names[i];
      if (fingerprint(d, (const uint8_t*)samples[i], strlen(samples[i])) == 0) ++ok;
    }
  }
  /* Each unordered pair of successfully fingerprinted documents is compared once. */
  for (int i = 0; i < ok; ++i) {
    for (int j = i + 1; j < ok; ++j) {
      double sim = 0;
      vorn_text_jaccard(docs[i].sig, VORN_TEXT_SIGNATURE_LEN, docs[j].sig, VORN_TEXT_SIGNATURE_LEN,
                        &sim);
      printf("similarity(%s, %s) = %.4f\n", docs[i].name, docs[j].name, sim);
    }
  }
  for (int i = 0; i < ok; ++i) vorn_text_free(docs[i].blob, docs[i].blob_len);
  free(docs);
  /* Any unreadable or rejected input makes the exit status 1. */
  return ok == n ? 0 : 1;
}
