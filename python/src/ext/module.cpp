// The vorn_text._core extension: the library's C API made callable from
// Python. Argument checks that need no C++ live in the Python package; this
// module trusts the shapes and types the package hands it, except for texts,
// which it checks one by one as it reads them.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>
#include <time.h>
#include <vorn/neardup.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "arrow.h"
#include "batch.h"
#include "blob.h"
#include "dedup.h"
#include "index.h"
#include "report.h"
#include "text_source.h"
#include "vorn_text.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace vorn_py {

using vorn::neardup::band_key;
using vorn::neardup::Banding;
using vorn::neardup::choose_banding;
namespace {

using Signatures = nb::ndarray<nb::numpy, std::uint64_t, nb::ndim<2>, nb::c_contig>;
using SignatureIn = nb::ndarray<const std::uint64_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using SignaturesIn = nb::ndarray<const std::uint64_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;

// Short texts are fingerprinted with the GIL held: releasing and taking it
// back would cost more than other threads could gain in that time.
constexpr std::size_t kReleaseGilBytes = 16 * 1024;

// The package's exception for a status, raised in place of the C++ error.
[[noreturn]] void raise_status(vorn_text_status status, long long surrogate_at) {
  // A negative position stands for no surrogate, so the package's _error factory gets None rather
  // than an int; a surrogate_at of 7 passes 7.
  const nb::object at =
      surrogate_at < 0 ? nb::object(nb::none()) : nb::object(nb::int_(surrogate_at));
  nb::object error =
      nb::module_::import_("vorn_text._errors").attr("_error")(status, nb::none(), at);
  // _error returns an exception instance; raising it under its own type keeps whichever subclass
  // the factory picked, and python_error carries it out through nanobind.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw nb::python_error();
}

[[noreturn]] void raise_not_text(nb::handle obj) {
  PyErr_Format(PyExc_TypeError, "text must be str or bytes, not %.200s",
               Py_TYPE(obj.ptr())->tp_name);
  throw nb::python_error();
}

nb::bytes fingerprint_blob(nb::handle text) {
  TextRef ref;
  // Anything text_ref turns down becomes a TypeError naming its type, before any conversion is
  // tried.
  if (!text_ref(text.ptr(), ref)) raise_not_text(text);
  // buffer lives in this scope through blob.make, so whatever to_utf8 writes there outlasts the
  // fingerprint call.
  std::string buffer;
  Utf8 utf8;
  std::size_t bad = 0;
  // On failure `bad` holds the offending position, which goes to the package as the surrogate
  // index of an INVALID_UTF8 error.
  if (!to_utf8(ref, buffer, utf8, bad))
    raise_status(VORN_TEXT_INVALID_UTF8, static_cast<long long>(bad));
  Blob blob;
  vorn_text_status status;
  // At 16 KiB and above the GIL is released: a 20,000-byte text frees other threads, while a
  // 10,000-byte one keeps the GIL.
  if (utf8.size >= kReleaseGilBytes) {
    nb::gil_scoped_release unlocked;  // `text` is kept alive by the caller's reference
    status = blob.make(utf8);
  } else {
    status = blob.make(utf8);
  }
  if (status != VORN_TEXT_OK) raise_status(status, -1);
  return nb::bytes(blob.data(), blob.size());
}

// (signatures, failures as (index, status, surrogate index or -1), index of
// the first text of a wrong type or -1, and that type's name).
std::tuple<Signatures, std::vector<std::tuple<std::size_t, int, long long>>, long long, std::string>
signatures(nb::handle texts, unsigned threads, bool stop_at_first) {
  // PySequence_Fast returns a list or tuple as it is and turns any other iterable into a list, so
  // the size is known up front; steal takes the new reference.
  nb::object items =
      nb::steal(PySequence_Fast(texts.ptr(), "texts must be a sequence or an iterable"));
  if (!items.is_valid()) throw nb::python_error();
  const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.ptr()));

  // The trailing () zero-fills the buffer, so a row that is never written stays all zeros.
  auto* data = new std::uint64_t[n * VORN_TEXT_SIGNATURE_LEN]();
  // The capsule owns the buffer: the returned NumPy array keeps it alive, and delete[] runs when
  // the last reference drops.
  nb::capsule owner(data, [](void* p) noexcept { delete[] static_cast<std::uint64_t*>(p); });
  Signatures result(data, {n, std::size_t{VORN_TEXT_SIGNATURE_LEN}}, owner);

  // items holds the materialised sequence for the whole call, so the texts stay alive while
  // compute_signatures reads them on `threads` threads.
  const BatchOutcome outcome = compute_signatures(items.ptr(), n, data, threads, stop_at_first);
  std::vector<std::tuple<std::size_t, int, long long>> failures;
  failures.reserve(outcome.failures.size());
  for (const Failure& f : outcome.failures)
    failures.emplace_back(f.index, f.status, f.surrogate_at);
  return {result, std::move(failures),
          outcome.type_error ? static_cast<long long>(outcome.type_error_at) : -1,
          outcome.type_error_name};
}

double jaccard(SignatureIn a, SignatureIn b) {
  double similarity = 0.0;
  // Lengths are passed through unchecked here; any status other than OK from the C API becomes the
  // package's exception.
  const vorn_text_status status =
      vorn_text_jaccard(a.data(), a.shape(0), b.data(), b.shape(0), &similarity);
  if (status != VORN_TEXT_OK) raise_status(status, -1);
  return similarity;
}

// Both blobs come from fingerprint(), so each holds a whole signature.
double jaccard_blobs(nb::bytes a, nb::bytes b) {
  std::uint64_t sa[VORN_TEXT_SIGNATURE_LEN], sb[VORN_TEXT_SIGNATURE_LEN];
  const auto read = [](nb::bytes blob, std::uint64_t* out) {
    // The signature is read from the last VORN_TEXT_SIGNATURE_LEN * 8 bytes of the blob, whatever
    // precedes them.
    const auto* p = static_cast<const std::uint8_t*>(static_cast<const void*>(blob.c_str()));
    const std::uint8_t* slots = p + blob.size() - VORN_TEXT_SIGNATURE_LEN * 8;
    for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
      std::uint64_t v = 0;
      // Bytes are assembled from byte 7 down, least significant first, so the host's byte order
      // does not matter: 01 02 00 00 00 00 00 00 gives 513.
      for (int k = 7; k >= 0; --k) v = (v << 8) | slots[i * 8 + k];
      out[i] = v;
    }
  };
  read(a, sa);
  read(b, sb);
  double similarity = 0.0;
  const vorn_text_status status =
      vorn_text_jaccard(sa, VORN_TEXT_SIGNATURE_LEN, sb, VORN_TEXT_SIGNATURE_LEN, &similarity);
  if (status != VORN_TEXT_OK) raise_status(status, -1);
  return similarity;
}

std::tuple<std::uint32_t, std::uint32_t> banding_for(double threshold) {
  const Banding b = choose_banding(threshold);
  return {b.bands, b.rows};
}

Signatures band_keys(SignaturesIn signatures, std::uint32_t bands, std::uint32_t rows) {
  // Rows are addressed by shape(1), and the keys form an n by bands array: with bands = 16, row
  // 2's band 3 lands at index 35.
  const std::size_t n = signatures.shape(0);
  const std::size_t width = signatures.shape(1);
  auto* keys = new std::uint64_t[n * bands];
  nb::capsule owner(keys, [](void* p) noexcept { delete[] static_cast<std::uint64_t*>(p); });
  {
    // The GIL is off for the loop; the signatures parameter holds its array for the whole call.
    nb::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i)
      for (std::uint32_t band = 0; band < bands; ++band)
        keys[i * bands + band] = band_key(signatures.data() + i * width, band, rows);
  }
  return Signatures(keys, {n, std::size_t{bands}}, owner);
}

// CPU seconds of this thread per vorn_text_fingerprint and vorn_text_free
// call on `text`, the mean of `repeat` calls: the bare C cost the benchmark
// sets fingerprint() beside (CPU time, as the machine may be busy).
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double time_c_fingerprint(nb::bytes text, std::size_t repeat) {
  // The pointer into `text` stays valid once the GIL is released, because the caller holds the
  // bytes object for the whole call.
  const auto* data = static_cast<const std::uint8_t*>(static_cast<const void*>(text.c_str()));
  const std::size_t size = text.size();
  nb::gil_scoped_release unlocked;
  const double start = thread_seconds();
  for (std::size_t i = 0; i < repeat; ++i) {
    std::uint8_t* blob = nullptr;
    std::size_t blob_len = 0;
    // Only blobs from successful calls are freed, but every call counts toward the mean.
    if (vorn_text_fingerprint(data, size, &blob, &blob_len) == VORN_TEXT_OK)
      vorn_text_free(blob, blob_len);
  }
  // A repeat of 0 returns 0.0 instead of dividing by zero; 3 calls over 0.03 CPU seconds give
  // 0.01.
  return repeat == 0 ? 0.0 : (thread_seconds() - start) / static_cast<double>(repeat);
}

}  // namespace
}  // namespace vorn_py

NB_MODULE(_core, m) {
  using namespace vorn_py;
  m.doc() = "The vorn_text library's C API; use the vorn_text package instead.";
  m.attr("__version__") = VORN_TEXT_PACKAGE_VERSION;
  m.attr("SIGNATURE_LEN") = VORN_TEXT_SIGNATURE_LEN;
  m.attr("BLOB_OVERHEAD") = VORN_TEXT_BLOB_OVERHEAD;
  m.attr("STATUS_INVALID_ARGUMENT") = VORN_TEXT_INVALID_ARGUMENT;
  m.attr("STATUS_INVALID_UTF8") = VORN_TEXT_INVALID_UTF8;
  m.def("fingerprint_blob", &fingerprint_blob, "text"_a, "The blob of one str or bytes text.");
  m.def("signatures", &signatures, "texts"_a, "threads"_a, "stop_at_first"_a,
        "Signatures of many texts on `threads` threads, with the GIL released.");
  // noconvert makes nanobind refuse arrays that would need a copy or a dtype change, so jaccard
  // reads the caller's uint64 memory directly.
  m.def("jaccard", &jaccard, "a"_a.noconvert(), "b"_a.noconvert(), "Similarity of two signatures.");
  m.def("jaccard_blobs", &jaccard_blobs, "a"_a, "b"_a,
        "Similarity of the signatures of two blobs.");
  m.def("choose_banding", &banding_for, "threshold"_a, "(bands, rows) for a threshold.");
  m.def("band_keys", &band_keys, "signatures"_a.noconvert(), "bands"_a, "rows"_a,
        "Band keys of each row of an (n, 128) signature array.");
  // A DedupEngine is built with its banding and exhaustive flag; rows go in through add, add_arrow
  // or add_arrow_hashed before search runs over them all.
  nb::class_<DedupEngine>(m, "DedupEngine")
      .def(nb::init<std::uint32_t, std::uint32_t, bool>(), "bands"_a, "rows"_a, "exhaustive"_a)
      .def("limit_memory", &DedupEngine::limit_memory, "bytes"_a, "temp_dir"_a,
           "Past `bytes`, signatures and band keys go to temporary files in temp_dir.")
      .def("add", &DedupEngine::add, "signatures"_a.noconvert(),
           "Adds the rows of an (n, 128) signature array.")
      .def(
          "add_arrow",
          [](DedupEngine& e, nb::handle column, unsigned threads) {
            return e.add_arrow(column, threads);
          },
          "column"_a, "threads"_a,
          "Adds the rows of an Arrow string column; returns the rows left out.")
      .def(
          "add_arrow_hashed",
          [](DedupEngine& e, nb::handle column, unsigned threads) {
            std::vector<std::uint64_t> hashes;
            // Passing &hashes asks add_arrow for a hash of each row; uint64_array turns that
            // vector into an array returned beside the failed rows.
            auto failed = e.add_arrow(column, threads, &hashes);
            return std::make_pair(std::move(failed), uint64_array(std::move(hashes)));
          },
          "column"_a, "threads"_a,
          "add_arrow, also returning a hash of each row's canonical text (0 for a row left out).")
      .def(
          "search",
          [](DedupEngine& e, double threshold, int reach, int keep,
             std::optional<std::vector<double>> values, bool pairs, unsigned threads,
             nb::object texts, bool report) {
            // The keyword arguments are packed into a DedupRequest in field order; texts may be
            // None, as its binding allows.
            return e.search(
                DedupRequest{threshold, reach, keep, std::move(values), pairs, threads, report},
                texts);
          },
          "threshold"_a, "reach"_a, "keep"_a, "values"_a.none(), "pairs"_a, "threads"_a,
          "texts"_a.none(), "report"_a = false,
          "The near-duplicate engine's search over the rows added.");
  // No constructor is bound, so Python gets a ReportDraft only as a return value, such as from
  // IndexStore.dedup with report set.
  nb::class_<ReportDraft>(m, "ReportDraft")
      .def("wanted", &ReportDraft::wanted, "The rows whose texts the page shows, ascending.")
      .def("render", &ReportDraft::render, "texts"_a, "texts_note"_a, "producer"_a,
           "The page as UTF-8 bytes, with the texts of the rows it shows.");
  m.def(
      "memory_size", [](const std::string& text) { return vorn::neardup::parse_memory_size(text); },
      "text"_a, "Bytes of a size such as 512M or 4G (powers of 1024), or None.");
  m.def(
      "default_memory", [] { return vorn::neardup::default_memory_budget(); },
      "Half of this machine's memory: the memory budget of a search given none.");
  // A full disk under the temporary files is the system's error, as any
  // other write that fails.
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    // Any exception other than SpillError escapes this try, and nanobind then hands it to its
    // other translators, such as the IndexError one bind_index adds.
    try {
      std::rethrow_exception(p);
    } catch (const vorn::neardup::SpillError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });
  m.def(
      "is_arrow", [](nb::handle obj) { return is_arrow(obj); }, "obj"_a,
      "Whether an object offers an Arrow array or stream.");
  m.def(
      "arrow_signatures",
      [](nb::handle column, unsigned threads, bool text_hashes) {
        std::vector<std::uint64_t> all;
        std::vector<ArrowFailure> failures;
        std::vector<std::uint64_t> hashes;
        // read_arrow_strings calls back once per chunk with that chunk's signatures and its row
        // count n; `all` collects them in order.
        read_arrow_strings(
            column, threads,
            [&](std::vector<std::uint64_t>& sigs, std::size_t n) {
              // One chunk, the usual case, is handed over rather than copied.
              if (all.empty()) {
                // The swap leaves the empty vector in `sigs`, so the first chunk's buffer is moved
                // rather than copied.
                all.swap(sigs);
              } else {
                // Only the first n rows of a later chunk are copied, which is n *
                // VORN_TEXT_SIGNATURE_LEN values.
                all.insert(all.end(), sigs.begin(), sigs.begin() + n * VORN_TEXT_SIGNATURE_LEN);
              }
            },
            failures, text_hashes ? &hashes : nullptr);
        const std::size_t n = all.size() / VORN_TEXT_SIGNATURE_LEN;
        // The vector moves to the heap under a capsule, so the data pointer the returned array
        // uses lives as long as the array and never moves.
        auto* owned = new std::vector<std::uint64_t>(std::move(all));
        nb::capsule owner(
            owned, [](void* p) noexcept { delete static_cast<std::vector<std::uint64_t>*>(p); });
        std::vector<std::pair<std::size_t, int>> failed;
        for (const auto& f : failures) failed.emplace_back(f.row, static_cast<int>(f.status));
        nb::object hash_array = nb::none();
        if (text_hashes) {
          auto* kept = new std::vector<std::uint64_t>(std::move(hashes));
          nb::capsule keeper(
              kept, [](void* p) noexcept { delete static_cast<std::vector<std::uint64_t>*>(p); });
          hash_array = nb::cast(nb::ndarray<nb::numpy, std::uint64_t, nb::ndim<1>, nb::c_contig>(
              kept->data(), {kept->size()}, keeper));
        }
        return std::make_tuple(
            Signatures(owned->data(), {n, std::size_t{VORN_TEXT_SIGNATURE_LEN}}, owner), failed,
            hash_array);
      },
      "column"_a, "threads"_a, "text_hashes"_a = false,
      "Signatures of an Arrow string column, read in place; the rows left zero; and with\n"
      "`text_hashes`, a hash of each row's canonical text.");
  // bind_index adds the IndexStore class and its own translator from the engine's IndexError to
  // IndexFileError.
  bind_index(m);
  m.def("time_c_fingerprint", &time_c_fingerprint, "text"_a, "repeat"_a,
        "Seconds per C fingerprint call on `text` (for the benchmark).");
}
