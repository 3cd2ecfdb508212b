// Strings for the runtime's own use: building from C++ text, reading as
// views, the boxed-or-bare argument rule, and an owning handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/runtime/strings.h"

namespace kiv::rt {

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001b3ull;

// FNV-1a of the bytes, with 0 and 1 stored as 1 (0 means "not computed").
std::uint64_t string_hash_of(const std::uint8_t* bytes, std::size_t len);
// The cached hash, computed and stored on first use.
std::uint64_t string_hash(KivString* s);

// A new string (count 1, hash 0) whose text the caller fills completely
// before anyone else sees it; unlike kiv_string_alloc it does not clear it.
KivString* string_alloc_for_copy(std::uint32_t length);
// A new string (count 1) holding the bytes. Faults past 4 GiB.
KivString* make_string(std::string_view text);
// A new immortal string with its hash, never freed.
KivString* make_immortal_string(std::string_view text);

inline std::string_view string_view_of(const KivString* s) {
  if (s == nullptr) return {};
  return {reinterpret_cast<const char*>(s->bytes), s->length};
}
bool string_bytes_equal(const KivString* a, const KivString* b);
bool utf8_valid(std::string_view bytes);

inline void string_retain(KivString* s) {
  if (s != nullptr && static_cast<std::int32_t>(s->count) >= 0) ++s->count;
}
inline bool string_is_immortal(const KivString* s) { return static_cast<std::int32_t>(s->count) < 0; }

// An argument that may be a String box or a bare KivString. A box is told by
// its whole first word being 6 *and* its payload being a non-null, 8-aligned
// pointer: a bare empty string with count 6 has hash 0 or the odd FNV basis
// there, so it is never taken for a box.
const KivString* string_arg(const void* arg);
// An Array box or a bare array; null for a null pointer, an Array box without
// an array, and a box of any other kind.
const ArrayHeader* array_arg(const void* arg);
// A Function box or a bare closure.
const Closure* closure_arg(const void* arg);

// Owns one string reference and releases it at scope exit.
class OwnedString {
 public:
  OwnedString() = default;
  explicit OwnedString(KivString* s) : s_(s) {}
  explicit OwnedString(std::string_view text) : s_(make_string(text)) {}
  ~OwnedString() { kiv_string_release(s_); }
  OwnedString(OwnedString&& o) noexcept : s_(o.release()) {}
  OwnedString& operator=(OwnedString&& o) noexcept {
    if (this != &o) {
      kiv_string_release(s_);
      s_ = o.release();
    }
    return *this;
  }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  KivString* get() const { return s_; }
  std::string_view view() const { return string_view_of(s_); }
  KivString* release() {
    KivString* s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  KivString* s_ = nullptr;
};

// Field interning of the CSV reader: the calling thread's table, borrowed for
// the duration of the builder (which must not enter it again).
struct CsvInternTable;
KivString* intern_csv_field_in(CsvInternTable& table, const std::uint8_t* bytes, std::uint32_t len);
CsvInternTable& csv_intern_table_of_thread();
std::size_t csv_intern_table_size(const CsvInternTable& table);
// The table's string with that text, or null; adds nothing. A find counts as
// a hit.
KivString* find_csv_field_in(CsvInternTable& table, const std::uint8_t* bytes, std::uint32_t len);
// Lookups the caller answered itself with strings the table gave it earlier.
void count_csv_intern_hits(CsvInternTable& table, std::uint64_t n);

template <typename Builder>
void with_csv_intern_table(Builder&& builder) {
  builder(csv_intern_table_of_thread());
}

}  // namespace kiv::rt
