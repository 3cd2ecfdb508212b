// String allocation against std::string in the same run: each case makes,
// fills and frees strings of one length, on one thread and on four at once,
// and prints the median of five runs of each side and their ratio. Then a
// walk over a text's code points by index (`charCode(s, i)` for each i)
// (forwards, from the end, and over two texts in turn) against decoding the
// same text in one pass, at two sizes: the walk's time per code point should
// not grow with the text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime.h"
#include "rt_peer_timing.hpp"

namespace {

constexpr int kRuns = 5;
constexpr int kPerRun = 4'000'000;
constexpr int kBatch = 1000;

using Clock = std::chrono::steady_clock;

template <typename Body>
double median_ns_per_op(Body body, int threads) {
  std::vector<double> runs;
  for (int r = 0; r < kRuns; ++r) {
    auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(body);
    body();
    for (auto& t : pool) t.join();
    runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kPerRun);
  }
  std::sort(runs.begin(), runs.end());
  return runs[kRuns / 2];
}

// Make one, fill it, free it: the pattern of a temporary.
auto kiv_one_at_a_time(const std::string& text) {
  return [&text] {
    auto len = static_cast<uint32_t>(text.size());
    for (int i = 0; i < kPerRun; ++i) {
      KivString* s = kiv_string_alloc(len);
      std::memcpy(s->bytes, text.data(), len);
      asm volatile("" : : "r"(s) : "memory");
      kiv_string_release(s);
    }
  };
}

auto std_one_at_a_time(const std::string& text) {
  return [&text] {
    for (int i = 0; i < kPerRun; ++i) {
      std::string s(text.data(), text.size());
      asm volatile("" : : "r"(s.data()) : "memory");
    }
  };
}

// A thousand alive at once, then all freed: the pattern of building a batch.
auto kiv_batches(const std::string& text) {
  return [&text] {
    auto len = static_cast<uint32_t>(text.size());
    std::vector<KivString*> live(kBatch);
    for (int i = 0; i < kPerRun / kBatch; ++i) {
      for (auto& s : live) {
        s = kiv_string_alloc(len);
        std::memcpy(s->bytes, text.data(), len);
      }
      for (auto* s : live) kiv_string_release(s);
    }
  };
}

auto std_batches(const std::string& text) {
  return [&text] {
    std::vector<std::string> live(kBatch);
    for (int i = 0; i < kPerRun / kBatch; ++i) {
      for (auto& s : live) s.assign(text.data(), text.size());
      asm volatile("" : : "r"(live.data()) : "memory");
      for (auto& s : live) std::string().swap(s);
    }
  };
}

void row(const char* name, std::size_t len, int threads, double kiv, double peer) {
  std::printf("%-16s %5zu B %d thr   kiv %7.2f ns   std::string %7.2f ns   ratio %5.2f\n", name, len, threads, kiv,
              peer, kiv / peer);
}

// Text of one- to four-byte code points, about `bytes` long.
std::string mixed_text(std::size_t bytes) {
  static const char* units[] = {"a", "b", "\xC3\xA9", "c", "\xE2\x82\xAC", "d", "\xF0\x9F\x98\x80"};
  std::string t;
  for (std::size_t i = 0; t.size() < bytes; ++i) t += units[i % 7];
  return t;
}

// The code points of the text summed, decoded in one pass: the floor.
int64_t decode_sum(const std::string& t) {
  int64_t sum = 0;
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    sum += c;
    i += n;
  }
  return sum;
}

template <typename Body>
double median_ms(Body body) {
  return kiv::bench_timing::median_seconds(body, kRuns) * 1e3;
}

// Sum of the code points of s read by index: forwards, or from the end by negative index.
int64_t index_walk_sum(KivString* s, bool from_end) {
  int64_t sum = 0;
  for (int32_t i = 0;; ++i) {
    const int32_t c = kiv_string_char_code(s, from_end ? -1 - i : i);
    if (c < 0) return sum;
    sum += c;
  }
}

void index_walk_rows() {
  for (std::size_t bytes : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    const std::string text = mixed_text(bytes), other = mixed_text(bytes + 1);
    auto make = [](const std::string& t) {
      return kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size()));
    };
    KivString *s = make(text), *t = make(other);
    const int64_t decoded = decode_sum(text), other_decoded = decode_sum(other);
    int64_t peer_sum = 0;
    const double peer = median_ms([&] { peer_sum = decode_sum(text); });
    auto report = [&](const char* walk, double kiv, bool same) {
      std::printf("code points by index, %-13s %5zu KB   kiv %8.3f ms   one-pass decode %8.3f ms   ratio %6.2f%s\n",
                  walk, bytes >> 10, kiv, peer, kiv / peer, same && peer_sum == decoded ? "" : "  (sums differ)");
    };
    int64_t walked = 0;
    const double forwards = median_ms([&] { walked = index_walk_sum(s, false); });
    report("forwards", forwards, walked == decoded);
    const double from_end = median_ms([&] { walked = index_walk_sum(s, true); });
    report("from the end", from_end, walked == decoded);
    // Two texts in turn: per code point, one of each, so the ratio is against two decodes.
    int64_t walked_other = 0;
    const double both = median_ms([&] {
      walked = walked_other = 0;
      for (int32_t i = 0;; ++i) {
        const int32_t a = kiv_string_char_code(s, i), b = kiv_string_char_code(t, i);
        if (a < 0 && b < 0) break;
        walked += std::max(a, 0);
        walked_other += std::max(b, 0);
      }
    });
    report("two in turn", both / 2, walked == decoded && walked_other == other_decoded);
    kiv_string_release(t);
    kiv_string_release(s);
  }
}

}  // namespace

int main() {
  std::printf("string allocation, median of %d runs of %d strings per thread\n", kRuns, kPerRun);
  for (std::size_t len : {8u, 32u, 256u}) {
    std::string text(len, 'k');
    for (int threads : {1, 4}) {
      row("one at a time", len, threads, median_ns_per_op(kiv_one_at_a_time(text), threads),
          median_ns_per_op(std_one_at_a_time(text), threads));
      row("batches of 1000", len, threads, median_ns_per_op(kiv_batches(text), threads),
          median_ns_per_op(std_batches(text), threads));
    }
  }
  index_walk_rows();
}
