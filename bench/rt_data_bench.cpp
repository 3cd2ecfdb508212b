// Runtime data operations against their peers in the same run: string
// concat, split, replace and case mapping against std::string and Python;
// array push and get against std::vector; number parsing against
// std::from_chars. Python's times come from one timeit run per operation and
// are reported as manual times (absent when python3 is missing).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kiv/runtime.h"

namespace {

// One owned runtime string, made through the public interface.
class OwnedString {
 public:
  // Takes over the reference that the runtime call returns, which the destructor gives up. The
  // length is narrowed to 32 bits, so the text must be shorter than 4 GiB.
  explicit OwnedString(const std::string& text)
      : s_(kiv_string_from_bytes(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()))) {}
  ~OwnedString() { kiv_string_release(s_); }
  // Needed because a growing vector moves its elements. Clearing the source leaves a single owner,
  // so the string is not released twice; the destructor of the moved-from object passes null to
  // kiv_string_release.
  OwnedString(OwnedString&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  OwnedString& operator=(OwnedString&&) = delete;
  KivString* get() const { return s_; }

 private:
  KivString* s_;
};

// The shared input, built on the first call and then reused. Every fifth word is followed by a
// non-ASCII one: i = 0 adds "word0,Straße," and i = 1 adds "word1,". The text ends with a comma.
const std::string& words() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 2000; ++i)
      t += "word" + std::to_string(i % 97) +
           (i % 5 ? ","
                  : ",Stra\xC3\x9F"
                    "e,");
    return t;
  }();
  return text;
}

// ---- strings ----

void BM_kiv_concat(benchmark::State& st) {
  // A long left side and a 4-byte right side, so the cost is mostly that of copying the long text
  // into a new string.
  OwnedString a(words()), b("tail");
  for (auto _ : st) {
    KivString* r = kiv_string_concat(a.get(), b.get());
    benchmark::DoNotOptimize(r);
    kiv_string_release(r);
  }
}
void BM_std_concat(benchmark::State& st) {
  std::string a = words(), b = "tail";
  for (auto _ : st) benchmark::DoNotOptimize(a + b);
}

void BM_kiv_split(benchmark::State& st) {
  OwnedString s(words()), sep(",");
  // The resulting array is released within the timed loop, just as the peer destroys its vector in
  // each iteration.
  for (auto _ : st) kiv_array_release(kiv_string_split(s.get(), sep.get()));
}
void BM_std_split(benchmark::State& st) {
  std::string s = words();
  for (auto _ : st) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // Each step resumes one past the comma it found, so two commas in a row would give an empty
    // part.
    for (size_t hit; (hit = s.find(',', pos)) != std::string::npos; pos = hit + 1)
      parts.push_back(s.substr(pos, hit - pos));
    // The rest after the last comma. Because the text ends with a comma, pos equals the size here
    // and the last part is an empty string.
    parts.push_back(s.substr(pos));
    benchmark::DoNotOptimize(parts);
  }
}

void BM_kiv_replace(benchmark::State& st) {
  OwnedString s(words()), pat("word"), rep("w");
  for (auto _ : st) kiv_string_release(kiv_string_replace(s.get(), pat.get(), rep.get()));
}
void BM_std_replace(benchmark::State& st) {
  std::string s = words();
  for (auto _ : st) {
    std::string out;
    size_t pos = 0;
    // Resumes 4 bytes on, the length of "word", so matches do not overlap; the text before each
    // match is copied, then "w" is added.
    for (size_t hit; (hit = s.find("word", pos)) != std::string::npos; pos = hit + 4) {
      out.append(s, pos, hit - pos);
      out += "w";
    }
    // Copies what follows the last match, or the whole text if there was none.
    out.append(s, pos);
    benchmark::DoNotOptimize(out);
  }
}

void BM_kiv_upper(benchmark::State& st) {
  OwnedString s(words());
  for (auto _ : st) kiv_string_release(kiv_string_to_upper(s.get()));
}
void BM_std_upper_ascii(benchmark::State& st) {
  std::string s = words();
  for (auto _ : st) {
    std::string out = s;
    // Subtracting 32 turns 'a' (97) into 'A' (65). Bytes outside a to z stay as they are,
    // including the two bytes of ß, so this does less than a full Unicode mapping.
    for (char& c : out) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    benchmark::DoNotOptimize(out);
  }
}

// Python's time per operation in nanoseconds, measured once with timeit.
std::map<std::string, double> python_times() {
  // The static initialiser runs Python once, on the first call; later calls copy the stored map,
  // although the library may enter a benchmark function several times.
  static const std::map<std::string, double> times = [] {
    std::map<std::string, double> t;
    const char* script =
        "import timeit\n"
        "s=''.join('word%d%s' % (i % 97, ',' if i % 5 else ',Stra\\u00dfe,') for i in range(2000))\n"
        "ops={'concat':lambda:s+'tail','split':lambda:s.split(','),'replace':lambda:s.replace('word','w'),"
        "'upper':lambda:s.upper()}\n"
        "for k,f in ops.items():\n"
        "  n=2000\n"
        "  print(k, min(timeit.repeat(f, number=n, repeat=3))/n*1e9)\n";
    // The script stands between double quotes in the shell command, so it may contain only single
    // quotes itself. With Python's error output discarded, a missing python3 simply yields no
    // lines and an empty map.
    std::string cmd = "python3 -c \"" + std::string(script) + "\" 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return t;
    // The scan reads at most 31 characters into this buffer, leaving room for the terminator.
    char name[32];
    double ns;
    while (std::fscanf(p, "%31s %lf", name, &ns) == 2) t[name] = ns;
    pclose(p);
    return t;
  }();
  return times;
}

// Runs no Python in its loop: it reports the stored time for op as the time of every iteration, or
// skips with an error if that name has no entry.
void BM_python(benchmark::State& st, const char* op) {
  auto times = python_times();
  auto it = times.find(op);
  if (it == times.end()) {
    st.SkipWithError("python3 not available");
    return;
  }
  // The map holds nanoseconds and the library expects seconds, so 12000 becomes 0.000012.
  for (auto _ : st) st.SetIterationTime(it->second * 1e-9);
}

// ---- arrays ----

void BM_kiv_array_push_get(benchmark::State& st) {
  for (auto _ : st) {
    // A new array for every iteration, so its allocation, any growth during the 4096 pushes and
    // its release all count.
    ArrayHeader* a = kiv_flat_array_alloc_i64(0);
    for (int64_t i = 0; i < 4096; ++i) kiv_flat_array_push_i64(a, i);
    int64_t sum = 0;
    for (int64_t i = 0; i < 4096; ++i) sum += kiv_flat_array_get_i64(a, i);
    benchmark::DoNotOptimize(sum);
    kiv_array_release(a);
  }
}
void BM_kiv_tagged_push_get(benchmark::State& st) {
  for (auto _ : st) {
    ArrayHeader* a = kiv_array_alloc(0);
    // The push receives the address of the raw 64-bit value together with a tag saying how to read
    // it, hence the unsigned counter.
    for (uint64_t i = 0; i < 4096; ++i) kiv_array_push(a, &i, KIV_TAG_INT64);
    uint64_t sum = 0;
    // The payload is read without looking at the tag, which holds because only KIV_TAG_INT64
    // elements were pushed.
    for (int64_t i = 0; i < 4096; ++i) sum += kiv_array_get(a, i)->payload;
    benchmark::DoNotOptimize(sum);
    kiv_array_release(a);
  }
}
void BM_std_vector_push_get(benchmark::State& st) {
  for (auto _ : st) {
    std::vector<int64_t> v;
    for (int64_t i = 0; i < 4096; ++i) v.push_back(i);
    int64_t sum = 0;
    // at() checks the index on each read, unlike operator[], so the vector loop includes a bounds
    // check.
    for (int64_t i = 0; i < 4096; ++i) sum += v.at(size_t(i));
    benchmark::DoNotOptimize(sum);
  }
}

// ---- number parsing ----

std::vector<std::string> number_texts(bool floats) {
  std::vector<std::string> out;
  // The integers start at -500000000 for i = 0 and 329348951 for i = 1, and reach about 828
  // billion, hence the 64-bit arithmetic. The floats look like "1.370000e-3", with a fraction and
  // an exponent.
  for (int i = 0; i < 1000; ++i)
    out.push_back(floats ? std::to_string(i * 1.37) + "e-3" : std::to_string(int64_t(i) * 7919 * 104729 - 500000000));
  return out;
}

// The strings are prepared before the loop, so only parsing is timed. One iteration covers all
// 1000 texts, so the reported time is for a thousand parses.
void BM_kiv_parse_int64(benchmark::State& st) {
  std::vector<OwnedString> texts;
  for (auto& t : number_texts(false)) texts.emplace_back(t);
  for (auto _ : st)
    for (auto& t : texts) benchmark::DoNotOptimize(kiv_parse_int64(t.get()));
}
void BM_from_chars_int64(benchmark::State& st) {
  auto texts = number_texts(false);
  for (auto _ : st)
    for (auto& t : texts) {
      int64_t v = 0;
      std::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(v);
    }
}
void BM_kiv_parse_float64(benchmark::State& st) {
  std::vector<OwnedString> texts;
  for (auto& t : number_texts(true)) texts.emplace_back(t);
  for (auto _ : st)
    for (auto& t : texts) benchmark::DoNotOptimize(kiv_parse_float64(t.get()));
}
void BM_from_chars_float64(benchmark::State& st) {
  auto texts = number_texts(true);
  for (auto _ : st)
    for (auto& t : texts) {
      double v = 0;
      // The default general format accepts the exponent, so the whole text is parsed, not just the
      // part before the e.
      std::from_chars(t.data(), t.data() + t.size(), v);
      benchmark::DoNotOptimize(v);
    }
}

}  // namespace

// Benchmarks run in the order of registration, which puts each runtime operation next to its peers
// in the report.
BENCHMARK(BM_kiv_concat);
BENCHMARK(BM_std_concat);
// The last argument must match a name the Python script prints, or the entry is skipped. Manual
// time is required because the loop sets its own iteration times.
BENCHMARK_CAPTURE(BM_python, concat, "concat")->UseManualTime();
BENCHMARK(BM_kiv_split);
BENCHMARK(BM_std_split);
BENCHMARK_CAPTURE(BM_python, split, "split")->UseManualTime();
BENCHMARK(BM_kiv_replace);
BENCHMARK(BM_std_replace);
BENCHMARK_CAPTURE(BM_python, replace, "replace")->UseManualTime();
BENCHMARK(BM_kiv_upper);
BENCHMARK(BM_std_upper_ascii);
BENCHMARK_CAPTURE(BM_python, upper, "upper")->UseManualTime();
BENCHMARK(BM_kiv_array_push_get);
BENCHMARK(BM_kiv_tagged_push_get);
BENCHMARK(BM_std_vector_push_get);
BENCHMARK(BM_kiv_parse_int64);
BENCHMARK(BM_from_chars_int64);
BENCHMARK(BM_kiv_parse_float64);
BENCHMARK(BM_from_chars_float64);

BENCHMARK_MAIN();
