// String storage: the block allocator with its pool of short blocks, literal
// interning and CSV field interning.
#include "rt/string.hpp"
#include "rt/string_block.hpp"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/fault.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/stdio.hpp"
#include "rt/tagged.hpp"
#include "text/utf8_scan.hpp"

namespace kiv::rt {

namespace {

// Short strings come from the thread's pooled blocks, so the hot path takes
// no lock. A string may be freed on another thread than the one that made it
// (handed over with its owner); its block then joins the freeing thread's
// lists. The pool keeps the count (0) and length of a freed string, so a late
// release of a string already freed still leaves the block alone.
static_assert(offsetof(block_pool_detail::FreeBlock, next) == offsetof(KivString, hash));

struct FastHasher {
  std::uint64_t state = 0;
  void mix_word(std::uint64_t v) { state = (state ^ v) * 0x9E3779B97F4A7C15ull; }
  void mix_bytes(const std::uint8_t* p, std::size_t n) {
    mix_word(n);
    for (std::size_t i = 0; i < n; ++i) state = (state ^ p[i]) * FNV_PRIME;
  }
};

struct LiteralKey {
  std::uintptr_t address;
  std::uint32_t length;
  bool operator==(const LiteralKey&) const = default;
};
struct LiteralKeyHash {
  std::size_t operator()(const LiteralKey& k) const {
    FastHasher h;
    h.mix_word(k.address);
    h.mix_word(k.length);
    return h.state;
  }
};
struct TextHash {
  std::size_t operator()(std::string_view s) const {
    FastHasher h;
    h.mix_bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    return h.state;
  }
};

// A thread's immortal strings outlive its tables: when the thread ends the
// process keeps them.
template <typename Map>
void hold_strings_of(const Map& entries) {
  for (const auto& entry : entries) hold_for_process(entry.second);
}

struct LiteralCache {
  std::unordered_map<LiteralKey, KivString*, LiteralKeyHash> entries;
  ~LiteralCache() { hold_strings_of(entries); }
};

thread_local LiteralCache LITERAL_CACHE;

}  // namespace

struct CsvInternTable {
  // Keys view the bytes of their immortal strings: a lookup builds nothing.
  std::unordered_map<std::string_view, KivString*, TextHash> entries;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  ~CsvInternTable() { hold_strings_of(entries); }
};

namespace {
thread_local CsvInternTable CSV_INTERN_TABLE;
}

std::uint64_t string_hash_of(const std::uint8_t* bytes, std::size_t len) {
  std::uint64_t h = FNV_OFFSET_BASIS;
  for (std::size_t i = 0; i < len; ++i) h = (h ^ bytes[i]) * FNV_PRIME;
  return h <= 1 ? 1 : h;
}

std::uint64_t string_hash(KivString* s) {
  if (s->hash == 0) s->hash = string_hash_of(s->bytes, s->length);
  return s->hash;
}

KivString* string_alloc_for_copy(std::uint32_t length) { return take_string_block(length); }

KivString* make_string(std::string_view text) {
  if (text.size() > UINT32_MAX) runtime_fault("Runtime error: string too long (over 4 GiB)");
  KivString* s = string_alloc_for_copy(static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(s->bytes, text.data(), text.size());
  return s;
}

KivString* make_immortal_string(std::string_view text) {
  KivString* s = make_string(text);
  s->count = KIV_IMMORTAL_COUNT;
  s->hash = string_hash_of(s->bytes, s->length);
  return s;
}

bool string_bytes_equal(const KivString* a, const KivString* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->length != b->length) return false;
  return std::memcmp(a->bytes, b->bytes, a->length) == 0;
}

bool utf8_valid(std::string_view s) {
  return utf8::scan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()).valid;
}

namespace {

bool box_word_is(const void* arg, std::uint64_t tag) {
  std::uint64_t first, second;
  std::memcpy(&first, arg, 8);
  if (first != tag) return false;
  std::memcpy(&second, static_cast<const std::uint8_t*>(arg) + 8, 8);
  return second != 0 && (second & 7) == 0;
}

}  // namespace

const KivString* string_arg(const void* arg) {
  if (arg == nullptr) return nullptr;
  if (box_word_is(arg, KIV_TAG_STRING)) return payload_ptr<KivString>(static_cast<const TaggedVal*>(arg));
  return static_cast<const KivString*>(arg);
}

// Unlike a string's, an array header's first word is never a bare tag: its
// element kind byte (at 4) is never 0. So a first word of 8 is always an Array
// box, with or without an array, and any other word below 2^32 is a box of
// another kind, never to be read as a header.
const ArrayHeader* array_arg(const void* arg) {
  if (arg == nullptr) return nullptr;
  std::uint64_t first;
  std::memcpy(&first, arg, 8);
  if (first == KIV_TAG_ARRAY) return payload_ptr<ArrayHeader>(static_cast<const TaggedVal*>(arg));
  if ((first >> 32) == 0) return nullptr;
  return static_cast<const ArrayHeader*>(arg);
}

// A Function box has first word 9; a bare closure whose count happens to be 9
// cannot be told from one, so the payload test narrows it as for strings.
// First word 9 and a null second word is no function either way: a Function
// box without a closure, or a closure without code.
const Closure* closure_arg(const void* arg) {
  if (arg == nullptr) return nullptr;
  if (box_word_is(arg, KIV_TAG_FUNCTION)) return payload_ptr<Closure>(static_cast<const TaggedVal*>(arg));
  std::uint64_t words[2];
  std::memcpy(words, arg, sizeof words);
  if (words[0] == KIV_TAG_FUNCTION && words[1] == 0) return nullptr;
  return static_cast<const Closure*>(arg);
}

KivString* intern_csv_field_in(CsvInternTable& table, const std::uint8_t* bytes, std::uint32_t len) {
  std::string_view key(reinterpret_cast<const char*>(bytes), len);
  auto it = table.entries.find(key);
  if (it != table.entries.end()) {
    ++table.hits;
    return it->second;
  }
  ++table.misses;
  KivString* s = make_immortal_string(key);
  table.entries.emplace(string_view_of(s), s);
  return s;
}

KivString* find_csv_field_in(CsvInternTable& table, const std::uint8_t* bytes, std::uint32_t len) {
  auto it = table.entries.find(std::string_view(reinterpret_cast<const char*>(bytes), len));
  if (it == table.entries.end()) return nullptr;
  ++table.hits;
  return it->second;
}

void count_csv_intern_hits(CsvInternTable& table, std::uint64_t n) { table.hits += n; }

CsvInternTable& csv_intern_table_of_thread() { return CSV_INTERN_TABLE; }
std::size_t csv_intern_table_size(const CsvInternTable& table) { return table.entries.size(); }

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivString* kiv_string_alloc(uint32_t length) {
  KivString* s;
  if (length > STRING_POOL_MAX_LENGTH) {
    s = static_cast<KivString*>(mem_alloc_zeroed(sizeof(KivString) + length, 8));
  } else {
    std::size_t bytes = short_string_block_bytes(length);
    s = static_cast<KivString*>(pooled_block_take(bytes));
    std::memset(s, 0, bytes);
  }
  s->count = 1;
  s->length = length;
  return s;
}

void kiv_string_free(KivString* s) {
  if (s != nullptr) give_string_block(s);
}

void kiv_string_release(KivString* s) {
  if (s == nullptr || string_is_immortal(s)) return;
  if (--s->count == 0) kiv_string_free(s);
}

KivString* kiv_string_literal(const uint8_t* bytes, uint32_t length) {
  LiteralKey key{reinterpret_cast<std::uintptr_t>(bytes), length};
  auto it = LITERAL_CACHE.entries.find(key);
  if (it != LITERAL_CACHE.entries.end()) return it->second;
  KivString* s = make_immortal_string({reinterpret_cast<const char*>(bytes), length});
  LITERAL_CACHE.entries.emplace(key, s);
  return s;
}

void kiv_csv_intern_report(void) {
  char line[160];
  int n = std::snprintf(line, sizeof line, "[csv-intern] hits=%" PRIu64 " misses=%" PRIu64 " distinct_strings=%zu",
                        CSV_INTERN_TABLE.hits, CSV_INTERN_TABLE.misses, CSV_INTERN_TABLE.entries.size());
  if (n > 0) write_stderr_line({line, static_cast<std::size_t>(n)});
}

}  // extern "C"
