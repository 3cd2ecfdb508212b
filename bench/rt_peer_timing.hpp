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

inline size_t env_mb(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v ? static_cast<size_t>(std::atol(v)) : fallback;
}

}  // namespace kiv::bench_timing
