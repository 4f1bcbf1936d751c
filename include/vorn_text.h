/*
 * vorn_text — near-duplicate fingerprints of UTF-8 text.
 *
 * Canonicalizing a text is one pass of three steps: Unicode Normalization
 * Form C, then the full (context-sensitive) lowercase mapping, then its
 * trailing white space replaced by one line feed.
 *
 * A fingerprint is one byte buffer (the "blob") holding, in this order:
 *   - the word count, 4 bytes big-endian (low 32 bits of the count),
 *   - the shingle count, 4 bytes big-endian (low 32 bits of the count),
 *   - the canonical text: the input after one canonicalization pass, L bytes
 *     of UTF-8,
 *   - the MinHash signature of the words of the canonical text after a
 *     second pass: VORN_TEXT_SIGNATURE_LEN slots of 8 bytes each,
 *     little-endian.
 * The second pass changes the text only where lowercasing undid NFC: "J"
 * followed by U+030C lowercases to "j" U+030C, which NFC composes to U+01F0.
 * The blob then holds "j" U+030C as text, and its signature is that of
 * U+01F0, the same as for an input that was U+01F0 from the start. The
 * second pass never moves white space, so the counts are those of both.
 * A blob is always L + 1032 bytes long; the signature is its last 1024.
 * Fingerprints are identical in every process, on every platform and in every
 * version of this library, so they may be stored and compared later: the
 * Unicode data they are made with (the two versions below) is part of them
 * and never changes.
 *
 * Conventions of every function:
 *   - An input sequence is a pointer and a length counted in elements. A null
 *     pointer is accepted only with length 0; with length 0 the pointer is
 *     never read. The library never writes to caller memory other than the
 *     out-parameters.
 *   - Out-parameters must be non-null. They are written only when the call
 *     returns VORN_TEXT_OK; after any other status they keep their values.
 *   - No function keeps state between calls; all are safe to call from any
 *     number of threads at once.
 *   - Conditions no argument can cause (memory exhaustion, a broken internal
 *     invariant) end the process after a message on standard error; nothing
 *     ever unwinds out of the library.
 */
#ifndef VORN_TEXT_H
#define VORN_TEXT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VORN_TEXT_BUILDING)
#define VORN_TEXT_API __declspec(dllexport)
#else
#define VORN_TEXT_API __declspec(dllimport)
#endif
#elif defined(VORN_TEXT_BUILDING)
#define VORN_TEXT_API __attribute__((visibility("default")))
#else
#define VORN_TEXT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every function that can fail. No other value is ever returned. */
typedef int32_t vorn_text_status;

/* Success: every out-parameter has been written. */
#define VORN_TEXT_OK ((vorn_text_status)0)
/* A required out-parameter is null, or an input pointer is null while its
 * length is non-zero. */
#define VORN_TEXT_INVALID_ARGUMENT ((vorn_text_status)-1)
/* The input text is not well-formed UTF-8 (Unicode Table 3-7). */
#define VORN_TEXT_INVALID_UTF8 ((vorn_text_status)-2)

/* The Unicode versions fingerprints are made with: the normalization data
 * (NFC) and the case data (lowercase mappings, Cased, Case_Ignorable). */
#define VORN_TEXT_UNICODE_NFC_VERSION "15.1.0"
#define VORN_TEXT_UNICODE_CASE_VERSION "17.0.0"

/* This library's version, the one in the VERSION file of its source tree
 * (the version_agreement test keeps the two equal). Fingerprints do not
 * depend on it: they are the same in every version. */
#define VORN_TEXT_VERSION_MAJOR 1
#define VORN_TEXT_VERSION_MINOR 0
#define VORN_TEXT_VERSION_PATCH 0
#define VORN_TEXT_VERSION_STRING "1.0.0"

/* Number of 64-bit slots in a signature. */
#define VORN_TEXT_SIGNATURE_LEN 128
/* Bytes a blob carries besides its canonical text (header + signature). */
#define VORN_TEXT_BLOB_OVERHEAD 1032

/*
 * Fingerprints `text_len` bytes of UTF-8 at `text`.
 *
 * text:         the input; may be NULL only when text_len is 0. A byte order
 *               mark and NUL bytes are ordinary characters.
 * out_blob:     receives the address of a new blob (alignment 1).
 * out_blob_len: receives its length in bytes (at least 1033).
 *
 * Returns VORN_TEXT_OK, VORN_TEXT_INVALID_ARGUMENT (checked first, in the
 * order out_blob, out_blob_len, text) or VORN_TEXT_INVALID_UTF8.
 * On VORN_TEXT_OK the caller owns the blob and must release it exactly once
 * with vorn_text_free(*out_blob, *out_blob_len), never with its own allocator.
 * The input must not change while the call runs.
 */
VORN_TEXT_API vorn_text_status vorn_text_fingerprint(const uint8_t* text, size_t text_len,
                                                     uint8_t** out_blob, size_t* out_blob_len);

/*
 * Releases a blob returned by vorn_text_fingerprint, with the very length it
 * reported. A NULL blob or a length of 0 does nothing. Any other pointer, a
 * different length or a second release is undefined behaviour. A blob may be
 * released on any thread.
 */
VORN_TEXT_API void vorn_text_free(uint8_t* blob, size_t blob_len);

/*
 * Estimates the similarity of two signatures as the fraction of slots, among
 * the first min(a_len, b_len), whose 64-bit values are equal. Writes exactly
 * 1.0 when either length is 0. Lengths need not be 128 nor agree; values are
 * read in native byte order (a blob stores them little-endian).
 *
 * a, b:           may be NULL only with length 0.
 * out_similarity: receives the estimate, in [0.0, 1.0].
 *
 * Returns VORN_TEXT_OK or VORN_TEXT_INVALID_ARGUMENT (out_similarity is
 * checked first, then a, then b).
 */
VORN_TEXT_API vorn_text_status vorn_text_jaccard(const uint64_t* a, size_t a_len, const uint64_t* b,
                                                 size_t b_len, double* out_similarity);

#ifdef __cplusplus
}
#endif

#endif /* VORN_TEXT_H */
