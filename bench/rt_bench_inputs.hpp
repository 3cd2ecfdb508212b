// Deterministic inputs of the runtime benchmarks, shared with the test that
// pins their results, so both always run on the very same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv::bench_inputs {

// CSV with a header, quoted fields holding delimiters, doubled quotes and
// embedded CR LF and LF line ends, and repeated column values; written row by
// row so large files need no text of their size in memory.
inline const char* csv_header() { return "id,name,city,note,score,flag\r\n"; }

inline void append_csv_row(std::string& out, std::uint64_t i) {
  static const char* cities[] = {"Lyon", "Oslo", "Quito", "Perth", "Osaka", "S\xC3\xA3o Paulo"};
  out += std::to_string(i);
  out += ",name";
  out += std::to_string(i % 5000);
  out += ',';
  out += cities[i % 6];
  out += ',';
  switch (i % 4) {
    case 0: out += "plain note"; break;
    case 1: out += "\"two\nlines, with a comma\""; break;
    case 2: out += "\"she said \"\"hi\"\"\r\nand left\""; break;
    default: break;  // an empty field
  }
  out += ',';
  out += std::to_string((i * 37) % 1000);
  out += ',';
  out += (i % 3) ? "yes" : "\"no, never\"";
  out += (i % 5 == 0) ? "\r\n" : "\n";
}

inline std::string csv_text(std::size_t target_bytes) {
  std::string out = csv_header();
  for (std::uint64_t i = 0; out.size() < target_bytes; ++i) append_csv_row(out, i);
  return out;
}

// Words with a capital every few words and a number every 64 words; `ascii`
// false gives the same shape with accented letters and Greek.
inline std::string regex_text(std::size_t target_bytes, bool ascii) {
  static const char* const words_ascii[] = {"alpha", "Beta", "gamma", "delta", "Epsilon",
                                            "zeta",  "eta",  "theta", "iota",  "kappa"};
  static const char* const words_wide[] = {"\u00e4lpha", "B\u00e9ta", "\u03b3amma", "d\u00eblta", "\u00c9psilon",
                                           "z\u00eata",  "\u00eata",  "th\u00e9ta", "\u00eeota",  "k\u00e4ppa"};
  const char* const* words = ascii ? words_ascii : words_wide;
  std::string s;
  for (unsigned i = 0; s.size() < target_bytes; ++i) {
    s += words[(i * 7) % 10];
    s += (i % 11 == 0) ? ". " : " ";
    if (i % 64 == 0) s += std::to_string(i) + " ";
  }
  return s;
}

// Patterns that need no translation, so the runtime and the engine run the
// very same one: capitalised words (dense), numbers (sparse), and word pairs
// with groups for templates.
inline const std::vector<std::string>& regex_patterns() {
  static const std::vector<std::string> p = {"[A-Z\\x{C9}]\\pL+", "[0-9]+", "(\\pL+) (?P<second>\\pL+)"};
  return p;
}

// Pseudo-random bytes (xorshift64*), the same for every run.
inline std::vector<std::uint8_t> digest_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    out[i] = static_cast<std::uint8_t>((x * 0x2545F4914F6CDD1Dull) >> 56);
  }
  return out;
}

// A JSON array of `n` objects of mixed members (strings with escapes, whole
// and fractional numbers, large integers, nested arrays and objects).
inline std::string jq_json(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "{\"id\":" + std::to_string(i) + ",\"name\":\"user" + std::to_string(i % 977) +
         "\",\"score\":" + std::to_string((i * 37) % 1000) + "." + std::to_string(i % 10) +
         ",\"big\":" + std::to_string(9007199254740993ull + i) + ",\"neg\":-" + std::to_string(i % 50) +
         ",\"tags\":[\"t" + std::to_string(i % 7) + "\",\"q\\\"uote\\n\",null,true]" +
         ",\"geo\":{\"lat\":" + std::to_string(int(i % 180) - 90) + ".25,\"lon\":1e" + std::to_string(i % 30) +
         ",\"z\":\"\\u00e9\\u0000x\"}}";
  }
  return s + "]";
}

inline const std::vector<std::string>& jq_filters() {
  static const std::vector<std::string> f = {
      ".",
      "[.[] | select(.score > 500) | {name, s: .score, big}]",
      "map(.geo) | group_by(.lat) | map({lat: .[0].lat, n: length, lon: (map(.lon) | add)})",
      "[.[] | .tags[1], .neg, (.big / 3)] | .[:50]",
      "map(to_entries | map(.key)) | unique",
  };
  return f;
}

}  // namespace kiv::bench_inputs
