// String operations: measuring, indexing, comparing, searching, building,
// splitting, joining, case mapping, trimming and UTF-8 conversions.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "collection/array_ops.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/string_ops.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/code_point_index.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {
namespace {

// Implements the string operations that compiled code calls, over strings whose length is a 32-bit
// byte count. Most functions view their arguments through sv, work on bytes or step through
// characters with utf8::next, and return a newly allocated string. Results that could outgrow the
// limit are summed in 64 bits and passed to check_total, or collected in a std::string and handed
// to make_string, which does its own check. Offsets differ in unit between functions: some count
// bytes, others go through the code point index, so check each one before combining them.
constexpr uint64_t kMaxStringBytes = std::numeric_limits<uint32_t>::max();

std::string_view sv(const KivString* s) { return string_view_of(s); }
const uint8_t* ubytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Narrows the size without a check, so it is only for text known to fit, such as a slice of an
// existing string or a single encoded character. Use make_string for text that may have grown.
KivString* new_string(std::string_view text) {
  KivString* out = string_alloc_for_copy(uint32_t(text.size()));
  if (!text.empty()) std::memcpy(out->bytes, text.data(), text.size());
  return out;
}

// The caller must form the total in 64 bits and call this before narrowing it, or a wrapped sum
// would pass and the copy would overrun a too small block.
void check_total(uint64_t total, const char* message) {
  if (total > kMaxStringBytes) runtime_fault(message);
}

// Replaces every match from left to right. The search resumes after the matched bytes, so matches
// do not overlap and inserted text is not searched again: "aaa" with "aa" replaced by "b" gives
// "ba". With an empty pattern, empty_inserts decides between returning the text unchanged and
// putting rep before each character and at the end, so "ab" with "-" becomes "-a-b-".
std::string replace_text(std::string_view s, std::string_view pattern, std::string_view rep, bool empty_inserts) {
  std::string out;
  if (pattern.empty()) {
    if (!empty_inserts) return std::string(s);
    const uint8_t* b = ubytes(s);
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      // Moves i past one character, so the slice from start to i keeps a multi-byte character
      // whole and rep never lands inside it.
      utf8::next(b, s.size(), i);
      out.append(rep);
      out.append(s.substr(start, i - start));
    }
    out.append(rep);
    return out;
  }
  size_t pos = 0;
  for (size_t hit; (hit = s.find(pattern, pos)) != std::string_view::npos; pos = hit + pattern.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(rep);
  }
  out.append(s.substr(pos));
  return out;
}

// The values are bits that trim_text tests one by one; Both is Start and End combined.
enum class TrimSide { Start = 1, End = 2, Both = 3 };

// Narrows the view from either side without copying, so the result lives only as long as the text.
// Bytes that do not decode count as content and stop the trimming. If all of the text is white
// space, the first loop brings start up to end and the second does not run.
std::string_view trim_text(std::string_view s, TrimSide side) {
  const uint8_t* b = ubytes(s);
  size_t start = 0, end = s.size();
  if (int(side) & int(TrimSide::Start)) {
    while (start < end) {
      // Decoding moves a copy of the position; start follows only once the character proves to be
      // white space.
      size_t i = start;
      char32_t c = utf8::next(b, end, i);
      if (c == utf8::kInvalid || !unicode::is_white_space(c)) break;
      start = i;
    }
  }
  if (int(side) & int(TrimSide::End)) {
    while (end > start) {
      size_t i = end;
      char32_t c = utf8::prev(b, i);
      // utf8::prev is not told where start is, so a step that lands before it is rejected here.
      if (c == utf8::kInvalid || !unicode::is_white_space(c) || i < start) break;
      end = i;
    }
  }
  return s.substr(start, end - start);
}

KivString* join_parts(const ArrayHeader* parts, const KivString* sep) {
  uint64_t n = parts->length;
  if (n == 0) return new_string({});
  // Slots are read as string pointers whatever their tag.
  auto part = [&](uint64_t i) { return sv(reinterpret_cast<const KivString*>(uintptr_t(slot_at(parts, i)->payload))); };
  // The early return for no parts matters here, since n - 1 would wrap at 0. Three parts of 2
  // bytes with a 1-byte separator give 2 * 1 + 6 = 8. The block is allocated once at that size, so
  // the copy loop below must write the same parts and separators that were counted.
  uint64_t total = (n - 1) * uint64_t(sv(sep).size());
  for (uint64_t i = 0; i < n; ++i) total += part(i).size();
  check_total(total, "string join overflow: combined length exceeds 4 GB");
  KivString* out = string_alloc_for_copy(uint32_t(total));
  uint8_t* p = out->bytes;
  for (uint64_t i = 0; i < n; ++i) {
    if (i != 0) p = std::copy(sv(sep).begin(), sv(sep).end(), p);
    std::string_view t = part(i);
    p = std::copy(t.begin(), t.end(), p);
  }
  return out;
}

void push_piece(ArrayHeader* a, std::string_view piece) {
  tagged_push_slot(a, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(new_string(piece))});
}

// The low bits of each element's payload, read directly from flat arrays of
// the given kinds and through owned element boxes otherwise.
template <typename Fn>
void for_each_element_word(const ArrayHeader* a, uint8_t direct_kind, uint8_t direct_kind2, Fn&& fn) {
  if (a->elem_kind == direct_kind || a->elem_kind == direct_kind2) {
    uint64_t w = elem_width(a->elem_kind);
    for (uint64_t i = 0; i < a->length; ++i) {
      // Only w bytes are copied in, so the rest must start as zero. A 4-byte -1 arrives as
      // 0xFFFFFFFF without sign extension, and the callback narrows the word to the type it wants.
      uint64_t word = 0;
      std::memcpy(&word, static_cast<const uint8_t*>(a->data) + i * w, w);
      fn(true, word);
    }
    return;
  }
  for (uint64_t i = 0; i < a->length; ++i) {
    // The box is owned by this loop and released after fn has run, so fn gets the payload word and
    // must not keep a pointer taken from it.
    TaggedVal* e = kiv_array_get_tagged(a, int64_t(i));
    bool present = e != nullptr && e->tag != KIV_TAG_NULL;  // a Null slot comes back as a Null box
    fn(present, present ? e->payload : 0);
    kiv_tagged_release(e);
  }
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

uint32_t kiv_string_length(const KivString* s) { return s->length; }

// Bytes come back as 0 to 255, so -1 cannot be confused with one; a null string or an index
// outside the text gives -1.
int32_t kiv_string_byte_at(const KivString* s, int32_t index) {
  if (s == nullptr || index < 0 || uint32_t(index) >= s->length) return -1;
  return s->bytes[index];
}

// The index goes through code_point_offset, not straight to a byte, and the whole character found
// there is returned. A position that is not found gives an empty string.
KivString* kiv_string_char_at(const KivString* s, int32_t index) {
  std::string_view t = sv(s);
  size_t pos = code_point_offset(s, index);
  if (pos == std::string_view::npos) return new_string({});
  size_t end = pos;
  utf8::next(ubytes(t), t.size(), end);
  return new_string(t.substr(pos, end - pos));
}

int32_t kiv_string_char_code(const KivString* s, int32_t index) {
  std::string_view t = sv(s);
  size_t pos = code_point_offset(s, index);
  if (pos == std::string_view::npos) return -1;
  char32_t c = utf8::next(ubytes(t), t.size(), pos);
  // utf8::next has already moved pos, so the byte it just passed is at pos - 1. Text that does not
  // decode yields that raw byte, while -1 is kept for a bad index.
  return c == utf8::kInvalid ? int32_t(ubytes(t)[pos - 1]) : int32_t(c);
}

// Two nulls are equal, but null does not equal an empty string.
bool kiv_string_eq(const KivString* a, const KivString* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return sv(a) == sv(b);
}

// Orders by unsigned bytes, which for valid UTF-8 is also code point order. The sign is taken
// before narrowing because compare may return any int, and 256 cut to 8 bits would read as equal.
int8_t kiv_string_cmp(const KivString* a, const KivString* b) {
  int c = sv(a).compare(sv(b));
  return int8_t(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

bool kiv_string_starts_with(const KivString* s, const KivString* prefix) { return sv(s).starts_with(sv(prefix)); }
bool kiv_string_ends_with(const KivString* s, const KivString* suffix) { return sv(s).ends_with(sv(suffix)); }
bool kiv_string_contains(const KivString* s, const KivString* needle) {
  return sv(s).find(sv(needle)) != std::string_view::npos;
}

// Trimming one side is enough: something remains exactly when a character other than white space
// exists. Empty text is blank too.
bool kiv_string_is_blank(const KivString* s) { return trim_text(sv(s), TrimSide::Start).empty(); }

// The result is a byte offset, the same unit kiv_string_index_of_from takes as its start.
int32_t kiv_string_index_of(const KivString* s, const KivString* needle) {
  size_t hit = sv(s).find(sv(needle));
  return hit == std::string_view::npos ? -1 : int32_t(hit);
}

int32_t kiv_string_index_of_from(const KivString* s, const KivString* needle, int32_t from) {
  int64_t f = std::max<int64_t>(from, 0);
  // A start equal to the length is allowed: in a 3-byte text an empty needle is found at 3, while
  // 4 gives -1.
  if (uint64_t(f) > s->length) return -1;
  // A byte offset inside a character is searched from as it is: the needle's
  // bytes decide, and nothing outside the text is read.
  size_t hit = sv(s).find(sv(needle), size_t(f));
  return hit == std::string_view::npos ? -1 : int32_t(hit);
}

// The hit is passed through code_points_before, so unlike kiv_string_index_of this does not return
// the raw byte offset. An empty needle matches at the end of the text.
int32_t kiv_string_last_index_of(const KivString* s, const KivString* needle) {
  std::string_view t = sv(s), n = sv(needle);
  if (n.empty()) return code_points_before(s, t.size());
  size_t hit = t.rfind(n);
  return hit == std::string_view::npos ? -1 : code_points_before(s, hit);
}

int32_t kiv_string_last_index_of_from(const KivString* s, const KivString* needle, int32_t from) {
  if (from < 0) return -1;
  std::string_view t = sv(s), n = sv(needle);
  // from is the last byte at which a match may start, so the window also has to hold the needle's
  // own length. For "bc" in "abcabc", from 4 gives a window of 6 and a hit at 4; from 3 gives 5
  // and a hit at 1.
  size_t window = size_t(std::min<uint64_t>(t.size(), uint64_t(from) + n.size()));
  size_t hit = t.substr(0, window).rfind(n);
  return hit == std::string_view::npos ? -1 : code_points_before(s, hit);
}

KivString* kiv_string_concat(const KivString* a, const KivString* b) {
  check_total(uint64_t(a->length) + b->length, "string concatenation overflow: combined length exceeds 4 GB");
  KivString* out = string_alloc_for_copy(a->length + b->length);
  std::memcpy(out->bytes, a->bytes, a->length);
  std::memcpy(out->bytes + a->length, b->bytes, b->length);
  return out;
}

KivString* kiv_string_build_n(const KivString* const* parts, uint32_t n) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) total += sv(parts[i]).size();
  check_total(total, "string build_n overflow: combined length exceeds 4 GB");
  KivString* out = string_alloc_for_copy(uint32_t(total));
  uint8_t* p = out->bytes;
  for (uint32_t i = 0; i < n; ++i) {
    std::string_view t = sv(parts[i]);
    p = std::copy(t.begin(), t.end(), p);
  }
  return out;
}

// Works in bytes, so a cut may fall inside a multi-byte character. Negative positions count from
// the end: with 5 bytes, -3 and -1 become 2 and 4 and give two bytes. Positions outside the text
// are clamped, and an end before the start gives an empty string.
KivString* kiv_string_slice(const KivString* s, int32_t start, int32_t end) {
  int64_t n = s->length, st = start, en = end;
  if (st < 0) st += n;
  st = std::clamp<int64_t>(st, 0, n);
  if (en < 0) en += n;
  en = en < 0 ? st : std::clamp<int64_t>(en, st, n);
  return new_string(sv(s).substr(size_t(st), size_t(en - st)));
}

KivString* kiv_string_repeat(const KivString* s, int32_t count) {
  uint64_t times = count < 0 ? 0 : uint64_t(count);
  // The product cannot wrap: count is below 2^31 and the length below 2^32, so it stays under
  // 2^63.
  check_total(times * s->length, "string repeat overflow: combined length exceeds 4 GB");
  KivString* out = string_alloc_for_copy(uint32_t(times * s->length));
  for (uint64_t i = 0; i < times; ++i) std::memcpy(out->bytes + i * s->length, s->bytes, s->length);
  return out;
}

// Differs from kiv_string_replace_all only for an empty pattern, where this one inserts the
// replacement around each character; both replace every match.
KivString* kiv_string_replace(const KivString* s, const KivString* pattern, const KivString* replacement) {
  return make_string(replace_text(sv(s), sv(pattern), sv(replacement), true));
}

KivString* kiv_string_replace_all(const KivString* s, const KivString* pattern, const KivString* replacement) {
  return make_string(replace_text(sv(s), sv(pattern), sv(replacement), false));
}

KivString* kiv_string_to_lower(const KivString* s) {
  std::string out;
  unicode::to_lower(s->bytes, s->length, out);
  return make_string(out);
}

KivString* kiv_string_to_upper(const KivString* s) {
  std::string out;
  unicode::to_upper(s->bytes, s->length, out);
  return make_string(out);
}

KivString* kiv_string_trim(const KivString* s) { return new_string(trim_text(sv(s), TrimSide::Both)); }
KivString* kiv_string_trim_start(const KivString* s) { return new_string(trim_text(sv(s), TrimSide::Start)); }
KivString* kiv_string_trim_end(const KivString* s) { return new_string(trim_text(sv(s), TrimSide::End)); }

KivString* kiv_string_join_arr(const ArrayHeader* parts, const KivString* sep) { return join_parts(parts, sep); }
KivString* kiv_string_join(const ArrayHeader* parts, const KivString* sep) { return join_parts(parts, sep); }

// An empty separator splits into characters with an empty piece at each end, so "ab" gives "",
// "a", "b", "". Otherwise empty pieces are kept: "a,,b" gives "a", "", "b", and text without a
// match, even empty text, gives one piece.
ArrayHeader* kiv_string_split(const KivString* s, const KivString* sep) {
  ArrayHeader* out = kiv_array_alloc(4);
  std::string_view t = sv(s), p = sv(sep);
  if (p.empty()) {
    push_piece(out, {});
    const uint8_t* b = ubytes(t);
    for (size_t i = 0; i < t.size();) {
      size_t start = i;
      utf8::next(b, t.size(), i);
      push_piece(out, t.substr(start, i - start));
    }
    push_piece(out, {});
    return out;
  }
  size_t pos = 0;
  for (size_t hit; (hit = t.find(p, pos)) != std::string_view::npos; pos = hit + p.size())
    push_piece(out, t.substr(pos, hit - pos));
  push_piece(out, t.substr(pos));
  return out;
}

// The bytes are taken as they are, with no UTF-8 check; kiv_string_from_utf8 is the one that
// validates.
KivString* kiv_string_from_bytes(const uint8_t* bytes, uint32_t length) {
  KivString* out = string_alloc_for_copy(length);
  if (length != 0) std::memcpy(out->bytes, bytes, length);
  return out;
}

// Negative codes, surrogates and values above 0x10FFFF are not scalar values and give an empty
// string.
KivString* kiv_string_from_char_code(int32_t code) {
  if (!utf8::is_scalar(code)) return new_string({});
  std::string out;
  utf8::append(out, char32_t(code));
  return new_string(out);
}

// Null elements and values that are not scalar are skipped without an error, so the result may
// hold fewer characters than the array has elements.
KivString* kiv_string_from_code_points(const void* array) {
  const ArrayHeader* a = array_arg(array);
  if (a == nullptr) return new_string({});
  std::string out;
  for_each_element_word(a, KIV_TAG_INT32, KIV_TAG_INT32, [&](bool present, uint64_t word) {
    int32_t c = int32_t(uint32_t(word));
    if (present && utf8::is_scalar(c)) utf8::append(out, char32_t(c));
  });
  return make_string(out);
}

TaggedVal* kiv_string_from_utf8(const void* array) {
  const ArrayHeader* a = array_arg(array);
  if (a == nullptr) return make_error_tagged("fromUtf8: null byte array");
  std::string bytes;
  bytes.reserve(a->length);
  // Each element adds exactly one byte, its low 8 bits, so 321 becomes 65 and a null element
  // becomes a zero byte. Signed and unsigned bytes share the direct path because their bits are
  // the same. Validation has to wait for the complete sequence, since a character may span several
  // elements.
  for_each_element_word(a, KIV_TAG_UINT8, KIV_TAG_INT8, [&](bool, uint64_t word) { bytes.push_back(char(word)); });
  if (!utf8::is_valid(ubytes(bytes), bytes.size())) return make_error_tagged("fromUtf8: invalid UTF-8 byte sequence");
  return alloc_tagged(KIV_TAG_STRING, ptr_payload(make_string(bytes)));
}

// Null text is treated as empty, and the array gets its own copy of the bytes.
ArrayHeader* kiv_string_utf8_bytes(const KivString* s) {
  uint32_t n = s == nullptr ? 0 : s->length;
  ArrayHeader* a = kiv_flat_array_alloc_u8(n);
  if (n != 0) std::memcpy(a->data, s->bytes, n);
  a->length = n;
  return a;
}

}  // extern "C"
