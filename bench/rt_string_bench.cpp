// String allocation against std::string in the same run: each case makes,
// fills and frees strings of one length, on one thread and on four at once,
// and prints the median of five runs of each side and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kiv/runtime.h"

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
}
