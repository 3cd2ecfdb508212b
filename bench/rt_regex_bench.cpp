// find_all over 1 MB of ASCII and of non-ASCII text against the same
// search done with RE2 directly (same pattern, same submatches, the matched
// texts copied out). Target: within 1.5x of raw RE2.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "kiv/runtime.h"

namespace {

// Patterns that need no translation, so both sides run the very same one:
// capitalised words (a match every few dozen bytes) and numbers (a match
// every few hundred bytes).
const char* kPatterns[] = {"[A-Z\\x{C9}]\\pL+", "[0-9]+"};

std::string make_text(bool ascii) {
    const char* words_ascii[] = {"alpha", "Beta", "gamma", "delta", "Epsilon", "zeta", "eta", "theta", "iota", "kappa"};
    const char* words_wide[] = {"\u00e4lpha", "B\u00e9ta", "\u03b3amma", "d\u00eblta", "\u00c9psilon",
                                "z\u00eata", "\u00eata", "th\u00e9ta", "\u00eeota", "k\u00e4ppa"};
    std::string s;
    for (unsigned i = 0; s.size() < (1u << 20); ++i) {
        s += (ascii ? words_ascii : words_wide)[(i * 7) % 10];
        s += (i % 11 == 0) ? ". " : " ";
        if (i % 64 == 0) s += std::to_string(i) + " ";
    }
    return s;
}

KivString* kiv_text(const std::string& s) {
    KivString* k = kiv_string_alloc(uint32_t(s.size()));
    std::char_traits<char>::copy(reinterpret_cast<char*>(k->bytes), s.data(), s.size());
    return k;
}

void BM_KivFindAll(benchmark::State& state) {
    std::string text = make_text(state.range(0) == 0);
    KivString* subject = kiv_text(text);
    KivString* pattern = kiv_text(kPatterns[state.range(1)]);
    TaggedVal* re = kiv_regex_compile(pattern);
    for (auto _ : state) {
        TaggedVal* all = kiv_regex_find_all(re, subject);
        benchmark::DoNotOptimize(all);
        kiv_tagged_release(all);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    kiv_string_release(subject);
    kiv_string_release(pattern);
}

void BM_Re2FindAll(benchmark::State& state) {
    std::string text = make_text(state.range(0) == 0);
    RE2::Options o;
    o.set_log_errors(false);
    RE2 re(kPatterns[state.range(1)], o);
    re2::StringPiece subject(text);
    for (auto _ : state) {
        std::vector<std::string> found;
        re2::StringPiece m;
        size_t pos = 0;
        while (pos <= text.size() && re.Match(subject, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
            found.emplace_back(m.data(), m.size());
            size_t end = size_t(m.data() - text.data()) + m.size();
            pos = m.empty() ? end + 1 : end;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

// Arguments: text (0 ASCII, 1 non-ASCII), pattern (0 dense, 1 sparse).
BENCHMARK(BM_KivFindAll)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Re2FindAll)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
