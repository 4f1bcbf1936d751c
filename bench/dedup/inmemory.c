/*
 * The yardstick for the tool's throughput: one thread fingerprinting texts
 * already in memory, nothing else. Reads a file of texts separated by NUL
 * bytes (generate.py --texts) and prints one JSON line: documents, wall and
 * CPU seconds of the loop alone, documents per second.
 */
#define _POSIX_C_SOURCE 199309L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "vorn_text.h"

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: inmemory TEXTS\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) {
    perror(argv[1]);
    return 1;
  }
  size_t cap = 1 << 20, len = 0, got;
  unsigned char* data = malloc(cap);
  while (data != NULL && (got = fread(data + len, 1, cap - len, f)) > 0) {
    len += got;
    if (len == cap) data = realloc(data, cap *= 2);
  }
  if (data == NULL || ferror(f)) {
    fprintf(stderr, "inmemory: cannot read %s\n", argv[1]);
    return 1;
  }
  fclose(f);

  size_t docs = 0, shingle_bytes = 0;
  double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
  for (size_t start = 0; start <= len;) {
    const unsigned char* end = memchr(data + start, 0, len - start);
    size_t n = end != NULL ? (size_t)(end - data) - start : len - start;
    uint8_t* blob;
    size_t blob_len;
    if (vorn_text_fingerprint(data + start, n, &blob, &blob_len) != VORN_TEXT_OK) {
      fprintf(stderr, "inmemory: document %zu refused\n", docs);
      return 1;
    }
    shingle_bytes += blob_len;
    vorn_text_free(blob, blob_len);
    docs++;
    start += n + 1;
  }
  wall = seconds(CLOCK_MONOTONIC) - wall;
  cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
  printf(
      "{\"documents\":%zu,\"blob_bytes\":%zu,\"wall_s\":%.3f,\"cpu_s\":%.3f,\"docs_per_s\":%.0f}\n",
      docs, shingle_bytes, wall, cpu, (double)docs / wall);
  free(data);
  return 0;
}
