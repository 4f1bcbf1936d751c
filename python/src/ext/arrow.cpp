/*
 * Reads a column of strings handed over through the Arrow C data interface, as a stream of chunks
 * or as one array, and fingerprints it chunk by chunk. Each chunk's rows are turned into
 * signatures on worker threads with the GIL released, and rows repeating an earlier text copy its
 * results. The signatures go to the caller's callback, while null and refused rows are zeroed and
 * listed as failures. Owned releases each struct taken from a capsule once it is done.
 */
#include "arrow.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "blob.h"
#include "own_threads.h"
#include "repeats.h"

namespace nb = nanobind;

namespace vorn_py {
namespace {

// The Arrow C data interface: the structs every producer hands over.
struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  std::int64_t flags;
  std::int64_t n_children;
  ArrowSchema** children;
  ArrowSchema* dictionary;
  void (*release)(ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  std::int64_t length;
  std::int64_t null_count;
  std::int64_t offset;
  std::int64_t n_buffers;
  std::int64_t n_children;
  const void** buffers;
  ArrowArray** children;
  ArrowArray* dictionary;
  void (*release)(ArrowArray*);
  void* private_data;
};

struct ArrowArrayStream {
  int (*get_schema)(ArrowArrayStream*, ArrowSchema* out);
  int (*get_next)(ArrowArrayStream*, ArrowArray* out);
  const char* (*get_last_error)(ArrowArrayStream*);
  void (*release)(ArrowArrayStream*);
  void* private_data;
};

// A struct moved out of its capsule: released here, once, whatever happens.
template <typename T>
struct Owned {
  T value{};
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    // A null release marks a struct already released or moved, so a value moved out by take, or
    // left empty at a stream's end, is not released again.
    if (value.release) value.release(&value);
  }
};

template <typename T>
void take(nb::handle capsule, const char* name, Owned<T>& into) {
  // PyCapsule_GetPointer returns null with a Python error set when the capsule's name differs, and
  // python_error carries that error out.
  auto* p = static_cast<T*>(PyCapsule_GetPointer(capsule.ptr(), name));
  if (p == nullptr) throw nb::python_error();
  into.value = *p;
  // The struct is copied and the source's release cleared, which is how the C data interface moves
  // a struct: only the copy is released.
  p->release = nullptr;  // moved: the capsule's destructor leaves it alone
}

enum class Layout { utf8, large_utf8, view };

Layout layout_of(const ArrowSchema& schema) {
  // A null format reads as empty and falls through to the error.
  const std::string_view f = schema.format ? schema.format : "";
  // Binary columns hold bytes, which the library reads as it reads any text.
  if (f == "u" || f == "z") return Layout::utf8;
  if (f == "U" || f == "Z") return Layout::large_utf8;
  if (f == "vu" || f == "vz") return Layout::view;
  throw nb::type_error(("an Arrow column of strings was expected, not one of format '" +
                        std::string(f) +
                        "' (select the text column; cast it with .cast(pyarrow.string()))")
                           .c_str());
}

// One row's bytes, or nothing for a null.
struct Rows {
  Layout layout;
  const ArrowArray& a;

  bool valid(std::int64_t i) const {
    const auto* bits = static_cast<const std::uint8_t*>(a.buffers[0]);
    // Without a validity buffer every row is valid.
    if (bits == nullptr) return true;
    const std::int64_t k = a.offset + i;
    // Bits run from the lowest bit of each byte and count from the array's offset: row 2 at offset
    // 8 is bit 2 of byte 1.
    return (bits[k >> 3] >> (k & 7)) & 1;
  }

  std::string_view text(std::int64_t i) const {
    const std::int64_t k = a.offset + i;
    if (layout == Layout::view) {
      const auto* v = static_cast<const std::uint8_t*>(a.buffers[1]) + 16 * k;
      std::int32_t size, buffer, at;
      std::memcpy(&size, v, 4);
      // A view holds its size in its first 4 bytes. Strings of up to 12 bytes follow inline;
      // longer ones give a data buffer number and an offset, with the data buffers starting at
      // buffers[2].
      if (size <= 12) return {reinterpret_cast<const char*>(v + 4), static_cast<std::size_t>(size)};
      std::memcpy(&buffer, v + 8, 4);
      std::memcpy(&at, v + 12, 4);
      const auto* data = static_cast<const char*>(a.buffers[2 + buffer]);
      return {data + at, static_cast<std::size_t>(size)};
    }
    const auto* data = static_cast<const char*>(a.buffers[2]);
    if (layout == Layout::utf8) {
      const auto* off = static_cast<const std::int32_t*>(a.buffers[1]);
      // Row k spans off[k] to off[k + 1] of the data buffer, so the offset array has one entry
      // more than the rows.
      return {data + off[k], static_cast<std::size_t>(off[k + 1] - off[k])};
    }
    const auto* off = static_cast<const std::int64_t*>(a.buffers[1]);
    return {data + off[k], static_cast<std::size_t>(off[k + 1] - off[k])};
  }
};

void check_buffers(Layout layout, const ArrowArray& a) {
  // Views need the validity and view buffers; the offset layouts also need their data buffer.
  const std::int64_t least = layout == Layout::view ? 2 : 3;
  if (a.n_buffers < least || a.length < 0 || a.offset < 0) {
    throw nb::value_error("an Arrow string array with too few buffers");
  }
}

// The blob's canonical text lies between its two counts and its signature.
std::uint64_t canonical_hash(const Blob& blob) {
  // The hash covers only the canonical text, leaving out the 8 bytes of counts in front and the
  // signature's words behind, so rows with equal canonical texts hash alike.
  constexpr std::size_t kCounts = 8;
  const auto* text = reinterpret_cast<const char*>(blob.data()) + kCounts;
  return std::hash<std::string_view>{}(
      {text, blob.size() - kCounts - VORN_TEXT_SIGNATURE_LEN * sizeof(std::uint64_t)});
}

void fingerprint_chunk(const Rows& rows, std::size_t first_row, unsigned threads,
                       std::vector<std::uint64_t>& out, std::uint64_t* hashes,
                       std::vector<ArrowFailure>& failures) {
  constexpr std::size_t L = VORN_TEXT_SIGNATURE_LEN;
  const auto n = static_cast<std::size_t>(rows.a.length);
  // Every row that is fingerprinted or copied writes its own slots, so a
  // buffer kept from the last chunk is not cleared first: only the rows
  // left out are zeroed below.
  out.resize(n * L);
  std::vector<vorn_text_status> status(n, VORN_TEXT_OK);
  std::vector<char> null(n, 0);
  {
    // The work below reads only the Arrow buffers and plain vectors, so the GIL is released for
    // it.
    nb::gil_scoped_release unlocked;
    const auto valid = [&](std::size_t i) { return rows.valid(static_cast<std::int64_t>(i)); };
    const auto text = [&](std::size_t i) { return rows.text(static_cast<std::int64_t>(i)); };
    const std::vector<std::uint32_t> earlier = earlier_copies(n, valid, text);
    // Chunks of rows rather than rows: a row costs far less than handing it out.
    constexpr std::size_t STEP = 64;
    const auto rows_of = [&](std::size_t c) {
      for (std::size_t i = c * STEP; i < std::min(n, (c + 1) * STEP); ++i) {
        if (!valid(i)) {
          null[i] = 1;
          continue;
        }
        // A row earlier_copies ties to an earlier one is left for the copy loop below, so each
        // distinct text is fingerprinted once per chunk.
        if (earlier[i] != kNoEarlier) continue;
        const std::string_view t = text(i);
        Blob blob;
        status[i] = blob.make(Utf8{reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
        // A refused text keeps its status and leaves its slots for the zeroing below.
        if (status[i] != VORN_TEXT_OK) continue;
        blob.signature(&out[i * L]);
        if (hashes != nullptr) hashes[i] = canonical_hash(blob);
      }
    };
    // Each task is one STEP of rows, so n rows make (n + 63) / 64 tasks: 130 rows make 3, the last
    // with 2 rows. Chunks of kOwnThreadsFrom rows or more go to run_on_own_threads, smaller ones
    // to parallel_for.
    if (n >= kOwnThreadsFrom) {
      run_on_own_threads((n + STEP - 1) / STEP, threads, rows_of);
    } else {
      vorn::neardup::parallel_for((n + STEP - 1) / STEP, threads, rows_of);
    }
    // A copy comes after its first row, whose results are final by now.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t e = earlier[i];
      if (e == kNoEarlier) continue;
      // This runs after every worker has finished, so the earlier row's status, signature and hash
      // are final; a copy of a refused row is refused too.
      status[i] = status[e];
      std::copy_n(&out[e * L], L, &out[i * L]);
      if (hashes != nullptr) hashes[i] = hashes[e];
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Null and refused rows are zeroed because out may still hold the last chunk's values;
    // first_row numbers the failures across the whole column.
    if (null[i] || status[i] != VORN_TEXT_OK) {
      std::fill_n(&out[i * L], L, 0);
      failures.push_back({first_row + i, status[i]});
    }
  }
}

}  // namespace

bool is_arrow(nb::handle obj) {
  // Either capsule method is enough; read_arrow_strings prefers the stream when both exist.
  return nb::hasattr(obj, "__arrow_c_stream__") || nb::hasattr(obj, "__arrow_c_array__");
}

void read_arrow_strings(nb::handle obj, unsigned threads,
                        const std::function<void(std::vector<std::uint64_t>&, std::size_t)>& chunk,
                        std::vector<ArrowFailure>& failures,
                        std::vector<std::uint64_t>* text_hashes) {
  // Reused for every chunk, so its memory grows only to the largest chunk.
  std::vector<std::uint64_t> sigs;
  std::size_t row = 0;
  auto one = [&](const ArrowSchema& schema, const ArrowArray& array) {
    const Layout layout = layout_of(schema);
    check_buffers(layout, array);
    std::uint64_t* hashes = nullptr;
    if (text_hashes != nullptr) {
      // The hash pointer is taken after resize, since growing the vector may move it; each chunk's
      // hashes land at its own rows.
      text_hashes->resize(row + static_cast<std::size_t>(array.length), 0);
      hashes = text_hashes->data() + row;
    }
    fingerprint_chunk(Rows{layout, array}, row, threads, sigs, hashes, failures);
    // The callback receives the signatures and the chunk's row count before the next chunk
    // overwrites the buffer.
    chunk(sigs, static_cast<std::size_t>(array.length));
    row += static_cast<std::size_t>(array.length);
  };
  if (nb::hasattr(obj, "__arrow_c_stream__")) {
    nb::object capsule = obj.attr("__arrow_c_stream__")();
    Owned<ArrowArrayStream> stream;
    take(capsule, "arrow_array_stream", stream);
    auto& s = stream.value;
    auto failed = [&s](const char* doing) {
      const char* why = s.get_last_error ? s.get_last_error(&s) : nullptr;
      return nb::value_error((std::string("the Arrow stream failed ") + doing +
                              (why ? std::string(": ") + why : std::string()))
                                 .c_str());
    };
    Owned<ArrowSchema> schema;
    // The schema is read once and applies to every chunk of the stream.
    if (s.get_schema(&s, &schema.value) != 0) throw failed("to give its schema");
    for (;;) {
      Owned<ArrowArray> array;
      if (s.get_next(&s, &array.value) != 0) throw failed("to give its next chunk");
      // An array with a null release is how a stream signals its end.
      if (array.value.release == nullptr) break;  // the end
      // The array is released when this iteration ends, after the chunk's callback has run.
      one(schema.value, array.value);
    }
    return;
  }
  nb::object pair = obj.attr("__arrow_c_array__")();
  Owned<ArrowSchema> schema;
  Owned<ArrowArray> array;
  // The pair holds the schema capsule first and the array capsule second.
  take(pair[0], "arrow_schema", schema);
  take(pair[1], "arrow_array", array);
  one(schema.value, array.value);
}

}  // namespace vorn_py
