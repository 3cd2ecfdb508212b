// Timing of one operation beside its peer in the same run: medians of five,
// printed with the ratio. The machine is shared, so single runs mislead.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kiv::bench_timing {

inline constexpr int RUNS = 5;

template <typename Fn>
double median_seconds(Fn&& fn, int runs = RUNS) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// A shell command's wall time, or -1 when it fails.
inline double command_seconds(const std::string& cmd) {
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median_command_seconds(const std::string& cmd, int runs = RUNS) {
  bool failed = false;
  double m = median_seconds([&] { failed = failed || command_seconds(cmd) < 0; }, runs);
  return failed ? -1 : m;
}

inline double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One line: ours, the peer, and ours / peer (below 1 is faster than the peer).
inline void report(const std::string& what, double ours, const std::string& peer, double peer_s) {
  if (peer_s <= 0) {
    std::printf("%-40s ours %9.2f ms   %s unavailable\n", what.c_str(), ours * 1e3, peer.c_str());
    return;
  }
  std::printf("%-40s ours %9.2f ms   %-18s %9.2f ms   ours/peer %.2f   peer/ours %.2f\n", what.c_str(), ours * 1e3,
              peer.c_str(), peer_s * 1e3, ours / peer_s, peer_s / ours);
  std::fflush(stdout);
}

// Ours and the peer taking turns, so both meet the same load: the first
// round is the cold one, the peer going first in every other warm round.
// `after` (untimed) undoes what ours made.
struct PairTimes {
  double ours_cold = 0, peer_cold = 0;
  double ours_warm = 0, peer_warm = 0;  // medians of the warm rounds
  double ratio_warm = 0;                // median of the rounds' own ratios
};

template <typename Ours, typename Peer, typename After>
PairTimes interleaved(Ours&& ours, Peer&& peer, After&& after, int warm_rounds = RUNS) {
  auto once = [](auto& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  PairTimes p;
  p.ours_cold = once(ours);
  after();
  p.peer_cold = once(peer);
  std::vector<double> o, q, r;
  for (int i = 0; i < warm_rounds; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = once(ours);
      after();
      b = once(peer);
    } else {
      b = once(peer);
      a = once(ours);
      after();
    }
    o.push_back(a);
    q.push_back(b);
    r.push_back(a / b);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  p.ours_warm = median(o);
  p.peer_warm = median(q);
  p.ratio_warm = median(r);
  return p;
}

// One line per figure: cold and warm times, ours / peer for each.
inline void report_pair(const std::string& what, const std::string& peer, const PairTimes& p) {
  std::printf("%-22s vs %-18s cold %8.2f / %8.2f ms = %5.2fx   warm %8.2f / %8.2f ms = %5.2fx\n", what.c_str(),
              peer.c_str(), p.ours_cold * 1e3, p.peer_cold * 1e3, p.ours_cold / p.peer_cold, p.ours_warm * 1e3,
              p.peer_warm * 1e3, p.ratio_warm);
  std::fflush(stdout);
}

// The machine's load as the kernel reports it, for the figures' context.
inline void report_load() {
  double one = 0, five = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf", &one, &five) != 2) one = five = -1;
    std::fclose(f);
  }
  std::printf("load average %.1f (1 min) %.1f (5 min)\n", one, five);
}

inline size_t env_mb(const char* name, size_t fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<size_t>(std::atol(v)) : fallback;
}

}  // namespace kiv::bench_timing
