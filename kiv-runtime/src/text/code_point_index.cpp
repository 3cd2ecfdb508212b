#include "text/code_point_index.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "rt/long_strings.hpp"
#include "rt/string.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {
namespace {

// One mark per this many code points.
constexpr std::int64_t kStride = 256;

// Marks for one long string: marks[k] is the byte offset of code point
// k * kStride, as a walk from the start reaches it. Marks are laid as far as
// calls have needed, and the offsets of every code point of the stride asked
// about last are kept, so that a walk by index in either direction costs a
// step per call. Good while no long string has been freed since it was made,
// so never of a string made later at the same address.
struct CodePointIndex {
  const KivString* string = nullptr;
  std::uint64_t freed = 0;
  std::uint64_t last_use = 0;
  std::vector<std::uint32_t> marks{0};
  std::int64_t count = -1;             // the text's units, once the last mark is laid
  size_t stride = SIZE_MAX;            // whose offsets are kept
  std::vector<std::uint32_t> offsets;  // of each code point of that stride

  // Offsets of the code points of stride k, whose mark is laid.
  const std::vector<std::uint32_t>& stride_offsets(size_t k) {
    if (stride == k) return offsets;
    offsets.resize(kStride);
    size_t pos = marks[k], n = 0;
    for (; n < size_t(kStride) && pos < size(); ++n) {
      offsets[n] = std::uint32_t(pos);
      utf8::skip(bytes(), size(), pos);
    }
    offsets.resize(n);
    stride = k;
    return offsets;
  }

  const uint8_t* bytes() const { return string->bytes; }
  size_t size() const { return string->length; }

  // Lays the next mark; false once the text ends first.
  bool lay_mark() {
    if (count >= 0) return false;
    size_t pos = marks.back();
    std::int64_t k = 0;
    for (; k < kStride && pos < size(); ++k) utf8::skip(bytes(), size(), pos);
    if (pos >= size()) {
      // The text ends within this stride: it holds (marks - 1) * stride + k units.
      count = std::int64_t(marks.size() - 1) * kStride + k;
      return false;
    }
    marks.push_back(std::uint32_t(pos));
    return true;
  }

  std::int64_t units() {
    while (lay_mark()) {}
    return count;
  }

  size_t offset_of(std::int64_t index) {
    const size_t k = size_t(index / kStride);
    while (marks.size() <= k && lay_mark()) {}
    if (marks.size() <= k) return std::string_view::npos;
    const auto& at = stride_offsets(k);
    const size_t j = size_t(index % kStride);
    return j < at.size() ? at[j] : std::string_view::npos;
  }

  // A walk from the start over just the first `byte_offset` bytes reads the
  // units that start at or before the last unit starting there as a walk over
  // the whole text does, since each of them ends by then; what is left of
  // that last unit may read as several.
  std::int64_t units_before(size_t byte_offset) {
    while (marks.back() < byte_offset && lay_mark()) {}
    const auto mark_after = std::upper_bound(marks.begin(), marks.end(), std::uint32_t(byte_offset));
    const size_t k = size_t(mark_after - marks.begin()) - 1;
    const auto& at = stride_offsets(k);
    const size_t j = size_t(std::upper_bound(at.begin(), at.end(), std::uint32_t(byte_offset)) - at.begin()) - 1;
    return std::int64_t(k) * kStride + std::int64_t(j) +
           std::int64_t(utf8::count(bytes() + at[j], byte_offset - at[j]));
  }
};

// A few strings at once, so that reading two texts side by side by index
// keeps the place in each; the one used longest ago makes way.
thread_local std::array<CodePointIndex, 4> INDEXES;
thread_local std::uint64_t USES = 0;
thread_local CodePointIndex* LAST_USED = nullptr;

CodePointIndex* index_for(const KivString* s) {
  if (s == nullptr || s->length < LONG_STRING_BYTES) return nullptr;
  const std::uint64_t freed = long_strings_freed();
  if (LAST_USED && LAST_USED->string == s && LAST_USED->freed == freed) return LAST_USED;
  CodePointIndex* oldest = &INDEXES[0];
  CodePointIndex* found = nullptr;
  for (CodePointIndex& x : INDEXES) {
    if (x.string == s && x.freed == freed) found = &x;
    if (x.last_use < oldest->last_use) oldest = &x;
  }
  if (!found) {
    *oldest = CodePointIndex{};
    oldest->string = s;
    oldest->freed = freed;
    found = oldest;
  }
  found->last_use = ++USES;
  return LAST_USED = found;
}

}  // namespace

size_t code_point_offset(const KivString* s, int32_t index) {
  if (s == nullptr) return std::string_view::npos;
  const auto* b = s->bytes;
  CodePointIndex* idx = index_for(s);
  std::int64_t i = index;
  if (i < 0) i += idx ? idx->units() : std::int64_t(utf8::count(b, s->length));
  if (i < 0) return std::string_view::npos;
  if (idx) return idx->offset_of(i);
  size_t pos = 0;
  for (std::int64_t k = 0; k < i && pos < s->length; ++k) utf8::skip(b, s->length, pos);
  return pos < s->length ? pos : std::string_view::npos;
}

int32_t code_points_before(const KivString* s, size_t byte_offset) {
  if (s == nullptr) return 0;
  if (CodePointIndex* idx = index_for(s)) return int32_t(idx->units_before(byte_offset));
  return int32_t(utf8::count(s->bytes, byte_offset));
}

}  // namespace kiv::rt
