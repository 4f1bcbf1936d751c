// Threads fingerprint and compare a mix of inputs at the same time, read the
// same input buffers, and release blobs that other threads produced. Every
// result must equal the one a single thread gets for the same call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorn_text.h"

namespace {

// Every thread waits until all have arrived, by spinning: std::latch waits
// through the system's address-wait, which Wine has been seen to leave
// asleep on a busy machine.
class StartLine {
 public:
  explicit StartLine(int count) : left_(count) {}
  void arrive_and_wait() {
    left_.fetch_sub(1);
    while (left_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> left_;
};

constexpr int kThreads = 8;

struct Outcome {
  vorn_text_status status;
  std::vector<std::uint8_t> blob;
  bool operator==(const Outcome&) const = default;
};

// Inputs that take different paths through the library: plain and repeated
// ASCII, the Unicode cases (final sigma, Hangul, combining runs, characters
// whose lowercase is longer), malformed UTF-8, the empty text and one input
// large enough that its buffers grow several times during the call.
std::vector<std::string> mixed_inputs() {
  std::vector<std::string> in = {
      "",
      "The quick brown fox jumps over the lazy dog",
      "  Hello   World \t\n ",
      "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3",
      "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 \xEA\xB0\x81 \xED\x95\x9C\xEA\xB8\x80",
      "a\xCC\x81\xCC\xA3\xCC\x88 e\xCC\x8C\xCC\xA7 J\xCC\x8C",
      "\xC4\xB0stanbul \xC8\xBA\xC8\xBA\xC8\xBA",
      "\xFF",
      "ok until \xED\xA0\x80",
      "cut short \xE2\x82",
      std::string("nul\0inside", 10),
  };
  std::string big;
  for (int i = 0; i < 2000; ++i)
    big += "Lorem ipsum dolor sit amet \xCE\xA3\xCE\xB1 " + std::to_string(i) + "\n";
  in.push_back(big);
  return in;
}

Outcome fingerprint(const std::string& s) {
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const vorn_text_status st = vorn_text_fingerprint(s.empty() ? nullptr : p, s.size(), &blob, &len);
  Outcome o{st, {}};
  if (st == VORN_TEXT_OK) {
    o.blob.assign(blob, blob + len);
    vorn_text_free(blob, len);
  }
  return o;
}

std::vector<std::uint64_t> signature_of(const std::vector<std::uint8_t>& blob) {
  std::vector<std::uint64_t> sig(VORN_TEXT_SIGNATURE_LEN);
  const std::uint8_t* p = blob.data() + blob.size() - 8 * VORN_TEXT_SIGNATURE_LEN;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | p[8 * i + static_cast<std::size_t>(k)];
    sig[i] = v;
  }
  return sig;
}

// A pair of signature arrays for vorn_text_jaccard, shared by every thread.
struct Pair {
  const std::vector<std::uint64_t>* a;
  std::size_t a_len;
  const std::vector<std::uint64_t>* b;
  std::size_t b_len;
};

double jaccard(const Pair& p, vorn_text_status* st) {
  double out = -1.0;
  *st = vorn_text_jaccard(p.a_len ? p.a->data() : nullptr, p.a_len, p.b_len ? p.b->data() : nullptr,
                          p.b_len, &out);
  return out;
}

// Blobs in flight between threads: thread i posts to box (i + 1) % kThreads
// and releases what the thread before it posted.
struct Mailbox {
  std::mutex m;
  std::vector<std::pair<std::uint8_t*, std::size_t>> blobs;
  std::vector<std::size_t> input_index;
};

TEST(Concurrency, MixedCallsMatchASerialRun) {
  const std::vector<std::string> inputs = mixed_inputs();
  std::vector<Outcome> expected;
  for (const auto& s : inputs) expected.push_back(fingerprint(s));
  ASSERT_EQ(expected[7].status, VORN_TEXT_INVALID_UTF8);
  ASSERT_EQ(expected[1].status, VORN_TEXT_OK);

  std::vector<std::vector<std::uint64_t>> sigs;
  for (const auto& e : expected) {
    if (e.status == VORN_TEXT_OK) sigs.push_back(signature_of(e.blob));
  }
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    for (std::size_t j = 0; j < sigs.size(); ++j) pairs.push_back({&sigs[i], 128, &sigs[j], 128});
    pairs.push_back({&sigs[i], 128, &sigs[i], 64});
    pairs.push_back({&sigs[i], 0, &sigs[i], 128});
  }
  std::vector<double> expected_sim;
  for (const auto& p : pairs) {
    vorn_text_status st;
    expected_sim.push_back(jaccard(p, &st));
    ASSERT_EQ(st, VORN_TEXT_OK);
  }

  constexpr int kRounds = 6;
  std::vector<Mailbox> boxes(kThreads);
  std::atomic<int> mismatches{0};
  std::atomic<long> released_elsewhere{0};
  StartLine start(kThreads);

  auto worker = [&](int t) {
    start.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        // Each thread walks the inputs from a different starting point so
        // that different paths overlap in time.
        const std::size_t i =
            (k + static_cast<std::size_t>(t) * 5 + static_cast<std::size_t>(round)) % inputs.size();
        const std::string& s = inputs[i];
        std::uint8_t* blob = nullptr;
        std::size_t len = 0;
        const vorn_text_status st = vorn_text_fingerprint(
            reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), &blob, &len);
        if (st != expected[i].status) ++mismatches;
        if (st != VORN_TEXT_OK) continue;
        Mailbox& next = boxes[static_cast<std::size_t>((t + 1) % kThreads)];
        {
          std::lock_guard<std::mutex> lock(next.m);
          next.blobs.emplace_back(blob, len);
          next.input_index.push_back(i);
        }
        const std::size_t p = (k * 7 + static_cast<std::size_t>(t)) % pairs.size();
        vorn_text_status jst;
        const double sim = jaccard(pairs[p], &jst);
        if (jst != VORN_TEXT_OK || std::memcmp(&sim, &expected_sim[p], sizeof sim) != 0)
          ++mismatches;

        // Check and release what the previous thread handed over.
        Mailbox& mine = boxes[static_cast<std::size_t>(t)];
        std::vector<std::pair<std::uint8_t*, std::size_t>> taken;
        std::vector<std::size_t> taken_index;
        {
          std::lock_guard<std::mutex> lock(mine.m);
          taken.swap(mine.blobs);
          taken_index.swap(mine.input_index);
        }
        for (std::size_t n = 0; n < taken.size(); ++n) {
          const auto& want = expected[taken_index[n]].blob;
          const auto [ptr, size] = taken[n];
          if (size != want.size() || std::memcmp(ptr, want.data(), size) != 0) ++mismatches;
          vorn_text_free(ptr, size);
          ++released_elsewhere;
        }
      }
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (auto& th : threads) th.join();
  for (auto& box : boxes) {
    for (std::size_t n = 0; n < box.blobs.size(); ++n) {
      const auto& want = expected[box.input_index[n]].blob;
      EXPECT_EQ(
          std::vector<std::uint8_t>(box.blobs[n].first, box.blobs[n].first + box.blobs[n].second),
          want);
      vorn_text_free(box.blobs[n].first, box.blobs[n].second);
    }
  }
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(released_elsewhere.load(), 0);
}

// Every thread fingerprints the very same buffer at once, a long one, so the
// calls overlap for their whole length.
TEST(Concurrency, OneSharedInputFromAllThreads) {
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += (i % 3 ? "word " : "\xCE\xA3\xCE\xA3 ") + std::to_string(i % 97) + ' ';
  const Outcome want = fingerprint(text);
  ASSERT_EQ(want.status, VORN_TEXT_OK);

  std::vector<Outcome> got(kThreads);
  StartLine start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      got[static_cast<std::size_t>(t)] = fingerprint(text);
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& g : got) EXPECT_TRUE(g == want);
}

}  // namespace
