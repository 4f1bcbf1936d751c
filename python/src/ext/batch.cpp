#include "batch.h"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "blob.h"
#include "own_threads.h"
#include "text_source.h"

namespace nb = nanobind;

namespace vorn_py {
namespace {

// Runs one job on `count` threads at once, helpers that wait between jobs, so
// that a call starts its threads once, not per chunk. With `caller_works`,
// the caller is one of them; without, it only waits, and every text is
// fingerprinted on a helper, with a malloc arena of its own (own_threads.h).
// Helpers the system refuses leave the work to those that started, or to
// the caller if none did.
class Crew {
 public:
  Crew(unsigned count, bool caller_works) : caller_works_(caller_works) {
    try {
      for (unsigned w = caller_works ? 1 : 0; w < count; ++w) {
        helpers_.emplace_back([this, w] { serve(w); });
      }
    } catch (const std::system_error&) {
      if (helpers_.empty()) caller_works_ = true;
    }
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  ~Crew() { stop(); }

  // job(worker) on every thread, worker 0 being the caller when it works;
  // returns when all have returned.
  void run(const std::function<void(unsigned)>& job) {
    {
      std::lock_guard lock(mutex_);
      job_ = &job;
      pending_ = static_cast<unsigned>(helpers_.size());
      ++generation_;
    }
    start_.notify_all();
    if (caller_works_) job(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void serve(unsigned worker) {
    unsigned seen = 0;
    for (;;) {
      const std::function<void(unsigned)>* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(worker);
      std::lock_guard lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    start_.notify_all();
    for (auto& t : helpers_) t.join();
    helpers_.clear();
  }

  bool caller_works_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned generation_ = 0;
  unsigned pending_ = 0;
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

// The references a chunk holds while the GIL is released: another Python
// thread may drop a text from the list meanwhile.
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { release(); }
  void add(PyObject* obj) {
    refs_.push_back(obj);
    Py_INCREF(obj);
  }
  void release() {
    for (PyObject* obj : refs_) Py_DECREF(obj);
    refs_.clear();
  }

 private:
  std::vector<PyObject*> refs_;
};

// Texts per thread in a chunk. Every chunk ends with the threads waiting for
// the slowest: on a busy machine that one may be off its core for a few
// milliseconds, which must stay small beside the chunk's work. A chunk holds
// only references, so a large one costs little memory.
constexpr std::size_t kChunkPerThread = 1024;

}  // namespace

BatchOutcome compute_signatures(PyObject* items, std::size_t n, std::uint64_t* out,
                                unsigned threads, bool stop_at_first) {
  BatchOutcome outcome;
  threads = static_cast<unsigned>(std::clamp<std::size_t>(n, 1, std::max(threads, 1u)));
  Crew crew(threads, n < kOwnThreadsFrom);
  const std::size_t chunk = kChunkPerThread * threads;
  std::vector<std::string> buffers(threads);
  std::vector<std::vector<Failure>> found(threads);
  std::vector<TextRef> texts;
  Held held;

  for (std::size_t start = 0; start < n; start += chunk) {
    if (static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items)) < n) {
      PyErr_SetString(PyExc_RuntimeError, "the list of texts changed size during the call");
      throw nb::python_error();
    }
    const std::size_t end = std::min(n, start + chunk);
    PyObject** objects = PySequence_Fast_ITEMS(items);
    texts.clear();
    for (std::size_t i = start; i < end; ++i) {
      TextRef text;
      if (!text_ref(objects[i], text)) {
        outcome.type_error = true;
        outcome.type_error_at = i;
        outcome.type_error_name = Py_TYPE(objects[i])->tp_name;
        break;
      }
      held.add(objects[i]);
      texts.push_back(text);
    }

    std::atomic<std::size_t> next{0};
    const std::function<void(unsigned)> job = [&](unsigned worker) {
      for (;;) {
        const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
        if (k >= texts.size()) return;
        const std::size_t index = start + k;
        Utf8 utf8;
        std::size_t bad = 0;
        if (!to_utf8(texts[k], buffers[worker], utf8, bad)) {
          found[worker].push_back({index, VORN_TEXT_INVALID_UTF8, static_cast<long long>(bad)});
          continue;
        }
        Blob blob;
        const vorn_text_status status = blob.make(utf8);
        if (status != VORN_TEXT_OK) {
          found[worker].push_back({index, status, -1});
          continue;
        }
        blob.signature(out + index * VORN_TEXT_SIGNATURE_LEN);
      }
    };
    {
      nb::gil_scoped_release unlocked;
      crew.run(job);
    }
    held.release();

    const std::size_t before = outcome.failures.size();
    for (auto& f : found) {
      outcome.failures.insert(outcome.failures.end(), f.begin(), f.end());
      f.clear();
    }
    std::sort(outcome.failures.begin() + static_cast<std::ptrdiff_t>(before),
              outcome.failures.end(),
              [](const Failure& a, const Failure& b) { return a.index < b.index; });
    if (outcome.type_error || (stop_at_first && !outcome.failures.empty())) break;
    if (PyErr_CheckSignals() != 0) throw nb::python_error();
  }
  return outcome;
}

}  // namespace vorn_py
