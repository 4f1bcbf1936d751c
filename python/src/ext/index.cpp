// vorn_text.Index's way into the engine's index file. The package checks
// arguments and the thread an Index is used from; this file hands the calls
// to the engine with the GIL released while the file is read or written, and
// raises the engine's errors as the package's.
#include "index.h"

#include <nanobind/ndarray.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>
#include <vorn/neardup.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "report.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace vorn_py {

namespace {

using vorn::neardup::Banding;
using vorn::neardup::Fingerprint;
using vorn::neardup::IndexAccess;
using vorn::neardup::IndexAdded;
using vorn::neardup::IndexDedup;
using vorn::neardup::IndexDedupReport;
using vorn::neardup::IndexError;
using vorn::neardup::IndexMatch;
using vorn::neardup::IndexQuery;
using vorn::neardup::IndexSettings;
using vorn::neardup::IndexStore;
using vorn::neardup::Signature;

using SignatureRows = nb::ndarray<const std::uint64_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Counts = nb::ndarray<const std::uint32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using SignatureOut = nb::ndarray<nb::numpy, std::uint64_t, nb::ndim<1>, nb::c_contig>;

[[noreturn]] void raise_as(const char* name, const std::string& message) {
  nb::object cls = nb::module_::import_("vorn_text._errors").attr(name);
  PyErr_SetString(cls.ptr(), message.c_str());
  throw nb::python_error();
}

// Paths come as the bytes the system names them by (os.fsencode).
std::string path_of(nb::bytes path) { return std::string(path.c_str(), path.size()); }

Signature row(const SignatureRows& rows, std::size_t i) {
  Signature s;
  std::memcpy(s.data(), rows.data() + i * VORN_TEXT_SIGNATURE_LEN, sizeof s);
  return s;
}

// An id read from the file as a str; the file is outside input, so an id
// that is not UTF-8 is an error about the file, not a decoding error.
nb::object id_str(const IndexStore& store, const std::string& id) {
  PyObject* s = PyUnicode_DecodeUTF8(id.data(), static_cast<Py_ssize_t>(id.size()), "strict");
  if (!s) {
    PyErr_Clear();
    raise_as("IndexFileError", store.path() + ": damaged index: an id is not well-formed UTF-8");
  }
  return nb::steal(s);
}

// One open index file, used by one Python thread (the package sees to it).
class PyIndex {
 public:
  PyIndex(nb::bytes path, bool writable) {
    const std::string p = path_of(path);
    nb::gil_scoped_release unlocked;
    store_ = std::make_unique<IndexStore>(
        p, writable ? IndexAccess::write_if_allowed : IndexAccess::read);
  }

  static void create(nb::bytes path, double threshold, std::uint32_t bands, std::uint32_t rows) {
    const std::string p = path_of(path);
    nb::gil_scoped_release unlocked;
    IndexStore::create(p, IndexSettings{threshold, Banding{bands, rows}});
  }

  void close() { store_.reset(); }

  double threshold() { return store().settings().threshold; }
  std::tuple<std::uint32_t, std::uint32_t> banding() {
    const Banding b = store().settings().banding;
    return {b.bands, b.rows};
  }
  bool writable() { return store().writable(); }
  bool may_write() { return store().may_write(); }

  // Asks the engine to hold the index to these settings.
  void require_settings(std::optional<double> threshold,
                        std::optional<std::tuple<std::uint32_t, std::uint32_t>> banding) {
    std::optional<Banding> b;
    if (banding) b = Banding{std::get<0>(*banding), std::get<1>(*banding)};
    store().require_settings(threshold, b);
  }

  std::uint64_t count() {
    IndexStore& s = store();
    nb::gil_scoped_release unlocked;
    return s.count();
  }

  bool contains(const std::string& id) {
    IndexStore& s = store();
    nb::gil_scoped_release unlocked;
    return s.find(id).has_value();
  }

  nb::list ids() {
    IndexStore& s = store();
    std::vector<std::string> found;
    {
      nb::gil_scoped_release unlocked;
      s.scan([&](const vorn::neardup::IndexedDocument& d) { found.push_back(d.id); });
    }
    nb::list out;
    for (const std::string& id : found) out.append(id_str(s, id));
    return out;
  }

  // The stored signature, or None.
  nb::object signature(const std::string& id) {
    IndexStore& s = store();
    std::optional<Signature> sig;
    {
      nb::gil_scoped_release unlocked;
      if (const auto doc = s.find(id)) sig = s.document(*doc).fingerprint.signature;
    }
    if (!sig) return nb::none();
    auto* data = new std::uint64_t[VORN_TEXT_SIGNATURE_LEN];
    std::memcpy(data, sig->data(), sizeof *sig);
    nb::capsule owner(data, [](void* p) noexcept { delete[] static_cast<std::uint64_t*>(p); });
    return nb::cast(SignatureOut(data, {std::size_t{VORN_TEXT_SIGNATURE_LEN}}, owner));
  }

  // All or none, in one transaction; returns how many were added.
  std::size_t add(const std::vector<std::string>& ids, SignatureRows signatures, Counts words,
                  Counts shingles, bool replace) {
    IndexStore& s = store();
    std::size_t added = 0;
    nb::gil_scoped_release unlocked;
    s.begin();
    try {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        const Fingerprint fp{words.data()[i], shingles.data()[i], row(signatures, i)};
        const IndexAdded what = s.add(ids[i], fp, replace);
        if (what == IndexAdded::added || what == IndexAdded::replaced) ++added;
      }
      s.commit();
    } catch (...) {
      s.rollback();
      throw;
    }
    return added;
  }

  // Rewrites a format-1 file in the current format; false when it is in it.
  bool upgrade() {
    IndexStore& s = store();
    nb::gil_scoped_release unlocked;
    return s.upgrade();
  }

  bool remove(const std::string& id) {
    IndexStore& s = store();
    nb::gil_scoped_release unlocked;
    s.begin();
    bool removed = false;
    try {
      removed = s.remove(id);
      s.commit();
    } catch (...) {
      s.rollback();
      throw;
    }
    return removed;
  }

  // For each row, [(id, similarity), ...] as "vorn-text index query" answers.
  nb::list query(SignatureRows signatures, std::optional<double> min_similarity,
                 std::optional<std::size_t> top, bool exhaustive) {
    IndexStore& s = store();
    const IndexQuery q{min_similarity, top, exhaustive};
    std::vector<std::vector<IndexMatch>> answers(signatures.shape(0));
    {
      nb::gil_scoped_release unlocked;
      for (std::size_t i = 0; i < answers.size(); ++i) answers[i] = s.query(row(signatures, i), q);
    }
    nb::list out;
    for (const auto& matches : answers) {
      nb::list found;
      for (const IndexMatch& m : matches)
        found.append(nb::make_tuple(id_str(s, m.id), m.similarity));
      out.append(found);
    }
    return out;
  }

  // For each row, None when new, else (id of the indexed document, or the
  // row of an earlier new one, and the similarity), as "vorn-text index
  // dedup" answers.
  // With `report`, (that list, the ReportDraft of the run's page).
  nb::object dedup(SignatureRows signatures, bool report) {
    IndexStore& s = store();
    std::vector<vorn::neardup::IndexVerdict> verdicts(signatures.shape(0));
    std::optional<ReportDraft> draft;
    {
      nb::gil_scoped_release unlocked;
      IndexDedup run(s);
      std::optional<IndexDedupReport> page_of;
      if (report) page_of.emplace(s);
      std::size_t without_words = 0;
      for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const Signature sig = row(signatures, i);
        verdicts[i] = run.check({}, sig);
        if (page_of) page_of->add(sig, verdicts[i]);
        without_words += vorn::neardup::is_empty_signature(sig) ? 1 : 0;
      }
      if (page_of) {
        vorn::neardup::ReportPage page =
            page_of->page(std::max(1u, std::thread::hardware_concurrency()));
        page.inputs = {"index " + s.path()};
        page.verify = "estimate";
        page.documents = verdicts.size();
        page.without_words = without_words;
        std::vector<std::string> indexed;
        std::vector<std::size_t> rows;
        for (std::uint32_t d = 0; d < page.compared; ++d) {
          if (page_of->is_indexed(d)) {
            indexed.push_back(page_of->indexed_id(d));
          } else {
            rows.push_back(page_of->run_position(d));
          }
        }
        draft.emplace(std::move(page), std::move(rows), std::move(indexed));
      }
    }
    nb::list out;
    for (const auto& v : verdicts) {
      if (!v.duplicate) {
        out.append(nb::none());
      } else if (v.indexed) {
        out.append(nb::make_tuple(id_str(s, v.of), v.similarity));
      } else {
        out.append(nb::make_tuple(v.of_position, v.similarity));
      }
    }
    if (draft) return nb::make_tuple(out, nb::cast(std::move(*draft)));
    return out;
  }

  // The figures of "vorn-text index stats"; with `check`, the whole file is
  // checked first.
  nb::dict stats(bool check) {
    IndexStore& s = store();
    std::string problem;
    vorn::neardup::IndexStats st;
    {
      nb::gil_scoped_release unlocked;
      if (check) problem = s.check_consistency();
      if (problem.empty()) st = s.stats();
    }
    if (!problem.empty()) raise_as("IndexFileError", s.path() + ": damaged index: " + problem);
    const IndexSettings& settings = s.settings();
    nb::dict d;
    d["documents"] = st.documents;
    d["band_keys"] = st.band_keys;
    d["threshold"] = settings.threshold;
    d["bands"] = settings.banding.bands;
    d["rows"] = settings.banding.rows;
    d["format_version"] = s.format_version();
    d["runs"] = st.runs;
    d["page_size"] = st.page_size;
    d["pages"] = st.pages;
    d["free_pages"] = st.free_pages;
    d["file_bytes"] = st.file_bytes;
    d["wal_bytes"] = st.wal_bytes;
    d["bytes_per_document"] = st.bytes_per_document;
    return d;
  }

 private:
  IndexStore& store() {
    if (!store_) raise_as("UsageError", "the index is closed");
    return *store_;
  }

  std::unique_ptr<IndexStore> store_;
};

}  // namespace

void bind_index(nb::module_& m) {
  nb::register_exception_translator([](const std::exception_ptr& p, void*) {
    try {
      std::rethrow_exception(p);
    } catch (const IndexError& e) {
      nb::object cls = nb::module_::import_("vorn_text._errors").attr("IndexFileError");
      PyErr_SetString(cls.ptr(), e.what());
    }
  });
  nb::class_<PyIndex>(m, "IndexStore")
      .def(nb::init<nb::bytes, bool>(), "path"_a, "writable"_a)
      .def_static("create", &PyIndex::create, "path"_a, "threshold"_a, "bands"_a, "rows"_a)
      .def("close", &PyIndex::close)
      .def("threshold", &PyIndex::threshold)
      .def("banding", &PyIndex::banding)
      .def("writable", &PyIndex::writable)
      .def("may_write", &PyIndex::may_write)
      .def("require_settings", &PyIndex::require_settings, "threshold"_a.none(), "banding"_a.none())
      .def("count", &PyIndex::count)
      .def("contains", &PyIndex::contains, "id"_a)
      .def("ids", &PyIndex::ids)
      .def("signature", &PyIndex::signature, "id"_a)
      .def("add", &PyIndex::add, "ids"_a, "signatures"_a.noconvert(), "words"_a.noconvert(),
           "shingles"_a.noconvert(), "replace"_a)
      .def("remove", &PyIndex::remove, "id"_a)
      .def("upgrade", &PyIndex::upgrade)
      .def("query", &PyIndex::query, "signatures"_a.noconvert(), "min_similarity"_a.none(),
           "top"_a.none(), "exhaustive"_a)
      .def("dedup", &PyIndex::dedup, "signatures"_a.noconvert(), "report"_a = false)
      .def("stats", &PyIndex::stats, "check"_a);
}

}  // namespace vorn_py
