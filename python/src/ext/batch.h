// Signatures of many texts on several threads. The texts are looked up under
// the GIL a chunk at a time; the chunk is then encoded and fingerprinted with
// the GIL released, by helpers that live for the call: threads - 1 of them
// beside the calling thread for a few texts, `threads` while it waits for
// many (own_threads.h). Memory: the result, the references of one chunk, and one
// encoding buffer per thread (only non-ASCII str texts are encoded).
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn_text.h"

namespace vorn_py {

struct Failure {
  std::size_t index = 0;
  vorn_text_status status = VORN_TEXT_OK;
  // For a str, the index of the unpaired surrogate that has no UTF-8 form;
  // -1 when the library refused the text.
  long long surrogate_at = -1;
};

struct BatchOutcome {
  std::vector<Failure> failures;  // sorted by index
  // The first text that is neither str nor bytes: its index and type name.
  bool type_error = false;
  std::size_t type_error_at = 0;
  std::string type_error_name;
};

// `items` is a list or tuple (PySequence_Fast) of `n` texts; `out` has room
// for n signatures, zero-filled. Needs the GIL on entry and leaves it held.
// With `stop_at_first` the work ends after the chunk holding the first
// failure: every text before it is done, so the first failure reported is
// the first in the input. Throws nanobind::python_error when a signal
// handler raised or the sequence shrank during the call.
BatchOutcome compute_signatures(PyObject* items, std::size_t n, std::uint64_t* out,
                                unsigned threads, bool stop_at_first);

}  // namespace vorn_py
