// Display text of values: what printing and string interpolation show.
#include "rt/display.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

// Builds the text of runtime values: numbers are formatted in stack buffers, and containers are
// appended recursively to one string. push_value dispatches on a value's tag, while arrays and
// records dispatch on an element kind or field tag and come back to it for tagged elements. Each
// nested container raises the depth, and past DISPLAY_DEPTH_LIMIT it shows as "...". The C entry
// points wrap the text in a KivString; a string shows bare at the top level but quoted inside a
// container. Small integers come from a table built on first use and kept for the life of the
// process.
constexpr std::size_t INT_STR_ENTRIES = 65664;
constexpr std::size_t INT_STR_BLOCK = 24;  // header + at most 6 digits, 8-aligned
KivString* INT_STR_CACHE = nullptr;        // one block of INT_STR_ENTRIES strings
std::once_flag INT_STR_ONCE;

void build_int_str_cache() {
  auto* block = static_cast<std::uint8_t*>(mem_alloc_zeroed(INT_STR_ENTRIES * INT_STR_BLOCK, 8));
  for (std::size_t i = 0; i < INT_STR_ENTRIES; ++i) {
    auto* s = reinterpret_cast<KivString*>(block + i * INT_STR_BLOCK);
    // Entry i holds the text of i - 128, so the 65664 entries cover -128 through 65535.
    auto [end, ec] = std::to_chars(reinterpret_cast<char*>(s->bytes), reinterpret_cast<char*>(s->bytes) + 8,
                                   static_cast<std::int64_t>(i) - 128);
    (void)ec;
    // These strings lie inside one block, so none may be freed on its own; the immortal count
    // marks them as such.
    s->count = KIV_IMMORTAL_COUNT;
    s->length = static_cast<std::uint32_t>(end - reinterpret_cast<char*>(s->bytes));
    // The hash covers the bytes and length, so both have to be in place first.
    s->hash = string_hash_of(s->bytes, s->length);
  }
  INT_STR_CACHE = reinterpret_cast<KivString*>(block);
}

// The caller must keep v within -128 to 65535, as there is no check here: -128 is slot 0, 0 is
// slot 128 and 65535 is slot 65663.
KivString* cached_int_string(std::int64_t v) {
  std::call_once(INT_STR_ONCE, build_int_str_cache);
  auto* block = reinterpret_cast<std::uint8_t*>(INT_STR_CACHE);
  return reinterpret_cast<KivString*>(block + static_cast<std::size_t>(v + 128) * INT_STR_BLOCK);
}

KivString* string_of(std::string_view text) { return make_string(text); }

void push_int(std::string& out, std::int64_t v) {
  StackBuf b;
  format_int(b, v);
  out.append(b.view());
}
void push_uint(std::string& out, std::uint64_t v) {
  StackBuf b;
  format_uint(b, v);
  out.append(b.view());
}
void push_float(std::string& out, double v) {
  StackBuf b;
  format_float(b, v);
  out.append(b.view());
}

void push_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

void push_value(std::string& out, const TaggedVal* v, int depth);
void push_array(std::string& out, const ArrayHeader* a, int depth);
void push_map(std::string& out, const KivMap* m, int depth);
void push_record_fields(std::string& out, const NamedDesc* named, const std::uint8_t* base, int depth);

template <typename T>
T read_at(const std::uint8_t* p) {
  // Copying the bytes avoids both alignment and aliasing trouble when reading a T out of raw
  // storage.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void push_record(std::string& out, const SealedRecord* r, int depth) {
  // Field offsets count from the start of the record, header included, so the record's own address
  // is the base.
  push_record_fields(out, r->named_desc, reinterpret_cast<const std::uint8_t*>(r), depth);
}

void push_field(std::string& out, const NamedField& f, const std::uint8_t* base, int depth) {
  const std::uint8_t* p = base + f.offset;
  switch (f.tag) {
    case KIV_FIELD_INT32: push_int(out, read_at<std::int32_t>(p)); return;
    case KIV_FIELD_INT64: push_int(out, read_at<std::int64_t>(p)); return;
    case KIV_FIELD_FLOAT64: push_float(out, read_at<double>(p)); return;
    case KIV_FIELD_BOOLEAN: out.append(*p != 0 ? "true" : "false"); return;
    case KIV_FIELD_STRING: {
      auto* s = read_at<const KivString*>(p);
      if (s == nullptr) {
        out.append("null");
      } else {
        push_quoted(out, string_view_of(s));
      }
      return;
    }
    case KIV_FIELD_ARRAY: {
      auto* a = read_at<const ArrayHeader*>(p);
      if (a == nullptr) {
        out.append("[]");
      } else {
        push_array(out, a, depth + 1);
      }
      return;
    }
    case KIV_FIELD_RECORD: {
      auto* r = read_at<const SealedRecord*>(p);
      if (r == nullptr) {
        out.append("null");
      } else {
        // The record's own descriptor wins; the one stored with the field is the fallback for a
        // record that carries none.
        const NamedDesc* nd = r->named_desc != nullptr ? r->named_desc : f.nested;
        push_record_fields(out, nd, reinterpret_cast<const std::uint8_t*>(r), depth + 1);
      }
      return;
    }
    default: out.append("null"); return;
  }
}

void push_record_fields(std::string& out, const NamedDesc* named, const std::uint8_t* base, int depth) {
  // A container at exactly the limit is still printed. The bound also ends the recursion for a
  // value that reaches itself.
  if (depth > DISPLAY_DEPTH_LIMIT) {
    out.append("...");
    return;
  }
  out.push_back('{');
  bool first = true;
  named_desc_for_each(named, [&](const NamedField& f) {
    if (!first) out.append(", ");
    first = false;
    push_quoted(out, f.name);
    out.append(": ");
    push_field(out, f, base, depth);
  });
  out.push_back('}');
}

void push_sumnode(std::string& out, const TaggedVal* v, int depth) {
  auto* node = payload_ptr<SumNode>(v);
  KivMap* m = nullptr;
  // Materializing gives a map that this function owns, hence the release once it is printed. A
  // null node or a null map shows as [object].
  if (node != nullptr) m = kiv_sumnode_materialize(node);
  if (m == nullptr) {
    out.append("[object]");
    return;
  }
  push_map(out, m, depth);
  kiv_map_release(m);
}

// Flat elements carry no tag of their own: elem_kind alone decides the width and the signedness of
// the read, so a wrong kind would read the wrong bytes.
void push_flat_element(std::string& out, const ArrayHeader* a, std::uint64_t i) {
  auto* d = static_cast<const std::uint8_t*>(a->data);
  switch (a->elem_kind) {
    case KIV_TAG_BOOLEAN: out.append(d[i] != 0 ? "true" : "false"); return;
    case KIV_TAG_INT32: push_int(out, read_at<std::int32_t>(d + 4 * i)); return;
    case KIV_TAG_INT64: push_int(out, read_at<std::int64_t>(d + 8 * i)); return;
    // The float is widened first, so the digits are those of the double: 0.1f shows as
    // 0.10000000149011612.
    case KIV_TAG_FLOAT32: push_float(out, read_at<float>(d + 4 * i)); return;
    case KIV_TAG_FLOAT64: push_float(out, read_at<double>(d + 8 * i)); return;
    case KIV_TAG_UINT8: push_int(out, d[i]); return;
    case KIV_TAG_INT8: push_int(out, static_cast<std::int8_t>(d[i])); return;
    case KIV_TAG_UINT16: push_int(out, read_at<std::uint16_t>(d + 2 * i)); return;
    case KIV_TAG_INT16: push_int(out, read_at<std::int16_t>(d + 2 * i)); return;
    case KIV_TAG_UINT64: push_uint(out, read_at<std::uint64_t>(d + 8 * i)); return;
    // Every 32-bit unsigned value fits in int64, so only the 64-bit kind needs push_uint.
    case KIV_TAG_UINT32: push_int(out, read_at<std::uint32_t>(d + 4 * i)); return;
    default: out.append("null"); return;
  }
}

// The array must not be null; callers deal with null themselves, because what they print for it
// differs.
void push_array(std::string& out, const ArrayHeader* a, int depth) {
  if (depth > DISPLAY_DEPTH_LIMIT) {
    out.append("...");
    return;
  }
  out.push_back('[');
  for (std::uint64_t i = 0; i < a->length; ++i) {
    if (i != 0) out.append(", ");
    switch (a->elem_kind) {
      case KIV_ELEM_TAGGED: push_value(out, static_cast<const TaggedVal*>(a->data) + i, depth + 1); break;
      case KIV_ELEM_SEALED: {
        if (a->named_desc == nullptr) {
          out.append("{}");
        } else {
          const std::uint8_t* elem = static_cast<const std::uint8_t*>(a->data) + i * a->stride;
          // Inline elements hold their fields without a record header, yet the offsets still count
          // one. Stepping back by the header size makes a field at offset sizeof(SealedRecord)
          // read from elem itself; the bytes before elem are not part of this element.
          push_record_fields(out, a->named_desc, elem - sizeof(SealedRecord), depth + 1);
        }
        break;
      }
      case KIV_ELEM_SEALED_PTR: {
        auto* r = static_cast<SealedRecord* const*>(a->data)[i];
        if (r == nullptr) {
          out.append("null");
        } else {
          push_record(out, r, depth + 1);
        }
        break;
      }
      default: push_flat_element(out, a, i); break;
    }
  }
  out.push_back(']');
}

void push_map(std::string& out, const KivMap* m, int depth) {
  if (depth > DISPLAY_DEPTH_LIMIT) {
    out.append("...");
    return;
  }
  out.push_back('{');
  bool first = true;
  // One answer holds for the whole map: its keys are either all integers or all string pointers.
  // Integer keys are quoted as well, so key 7 prints as "7".
  bool int_keys = map_has_int_keys(m);
  map_for_each_slot(m, [&](std::uint64_t key, const TaggedVal& slot) {
    if (!first) out.append(", ");
    first = false;
    out.push_back('"');
    if (int_keys) {
      push_int(out, static_cast<std::int64_t>(key));
    } else {
      out.append(string_view_of(reinterpret_cast<const KivString*>(static_cast<std::uintptr_t>(key))));
    }
    out.append("\": ");
    push_value(out, &slot, depth + 1);
  });
  out.push_back('}');
}

// Empty payloads show by kind: null for a string, [] for an array, {} for a map or record.
void push_value(std::string& out, const TaggedVal* v, int depth) {
  if (v == nullptr) {
    out.append("null");
    return;
  }
  switch (v->tag) {
    case KIV_TAG_NULL: out.append("null"); return;
    case KIV_TAG_BOOLEAN: out.append(v->payload != 0 ? "true" : "false"); return;
    case KIV_TAG_INT32: push_int(out, kiv_unbox_int32(v)); return;
    case KIV_TAG_INT64: push_int(out, static_cast<std::int64_t>(v->payload)); return;
    case KIV_TAG_UINT64: push_uint(out, v->payload); return;
    case KIV_TAG_FLOAT32: push_float(out, payload_as_f32(v->payload)); return;
    case KIV_TAG_FLOAT64: push_float(out, payload_as_f64(v->payload)); return;
    case KIV_TAG_STRING:
      if (v->payload == 0) {
        out.append("null");
      } else {
        push_quoted(out, string_view_of(payload_ptr<KivString>(v)));
      }
      return;
    case KIV_TAG_ARRAY:
      if (v->payload == 0) {
        out.append("[]");
      } else {
        // The depth passes through unchanged because push_array already raised it for its
        // elements; adding one here would count a nested array twice.
        push_array(out, payload_ptr<ArrayHeader>(v), depth);
      }
      return;
    case KIV_TAG_MAP:
      if (v->payload == 0) {
        out.append("{}");
      } else {
        push_map(out, payload_ptr<KivMap>(v), depth);
      }
      return;
    case KIV_TAG_SUMNODE: push_sumnode(out, v, depth); return;
    case KIV_TAG_RECORD:
      if (v->payload == 0) {
        out.append("{}");
      } else {
        push_record(out, payload_ptr<SealedRecord>(v), depth);
      }
      return;
    default: out.append("[object]"); return;
  }
}

}  // namespace

void format_int(StackBuf& out, std::int64_t v) {
  // The longest int64 text is 20 characters with its sign, so the conversion cannot run out of
  // room and the error code can be ignored.
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, v);
  (void)ec;
  out.append({tmp, static_cast<std::size_t>(end - tmp)});
}

void format_uint(StackBuf& out, std::uint64_t v) {
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, v);
  (void)ec;
  out.append({tmp, static_cast<std::size_t>(end - tmp)});
}

namespace {

// Positional text of the shortest round-trip digits: the digits of the
// shortest scientific form, moved by its exponent and padded with zeros (an
// exact fixed form would print every binary digit of a large value).
template <typename F>
void append_positional(StackBuf& out, F f) {
  // The longest shortest-form double, such as -1.7976931348623157e+308, has 24 characters, so 64
  // are ample.
  char sci_buf[64];
  auto r = std::to_chars(sci_buf, sci_buf + sizeof sci_buf, f, std::chars_format::scientific);
  std::string_view sci(sci_buf, static_cast<std::size_t>(r.ptr - sci_buf));
  // These words have no exponent, so they must leave before the search for 'e' below.
  if (sci == "inf" || sci == "-inf" || sci == "nan" || sci == "-nan") {
    out.append(sci);
    return;
  }
  char text[StackBuf::CAPACITY];
  std::size_t n = 0;
  // Characters beyond the capacity are dropped, which keeps a very long expansion from writing
  // past text.
  auto put = [&](char c) {
    if (n < sizeof text) text[n++] = c;
  };
  if (sci.front() == '-') {
    put('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  int exp = 0;
  // from_chars does not accept a leading plus, so "e+20" is read from the 2, while "e-07" is read
  // from its minus sign.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  char digits[32];
  // Drops the point and keeps the digits: 1.25e+02 leaves 125, with nd 3.
  std::size_t nd = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digits[nd++] = c;
  // For 1.25e+02 the exponent is 2, so three digits stand before the point and the text is 125.
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    put('0');
    put('.');
    // Zeros fill the gap after the point: 1.5e-03 has point -2, so two zeros precede 15 and the
    // text is 0.0015.
    for (int i = 0; i < -point; ++i) put('0');
    for (std::size_t i = 0; i < nd; ++i) put(digits[i]);
  } else if (static_cast<std::size_t>(point) >= nd) {
    for (std::size_t i = 0; i < nd; ++i) put(digits[i]);
    // Zeros pad up to the point: 1.5e+03 has two digits and point 4, giving 1500.
    for (std::size_t i = nd; i < static_cast<std::size_t>(point); ++i) put('0');
  } else {
    for (std::size_t i = 0; i < nd; ++i) {
      // The point falls among the digits: 1.25e+01 has point 2, giving 12.5.
      if (i == static_cast<std::size_t>(point)) put('.');
      put(digits[i]);
    }
  }
  out.append({text, n});
}

}  // namespace

void append_shortest_positional(StackBuf& out, double v) { append_positional(out, v); }
// A separate overload keeps the digits shortest for a float: 0.1f gives 0.1 here, which widening
// to double would lose.
void append_shortest_positional(StackBuf& out, float v) { append_positional(out, v); }

void format_float(StackBuf& out, double v) {
  // Handled first so that a NaN prints the same whatever its sign bit.
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  append_shortest_positional(out, v);
  // Whole numbers below 1e15 get ".0" to read as floats: 3 becomes 3.0 and negative zero -0.0,
  // while 1e15 stays 1000000000000000.
  if (std::fabs(v) < 1e15 && v == std::trunc(v)) out.append(".0");
}

void push_display_value(std::string& out, const TaggedVal* v) { push_value(out, v, 0); }
void push_display_array(std::string& out, const ArrayHeader* a) { push_array(out, a, 0); }
void push_display_map(std::string& out, const KivMap* m) { push_map(out, m, 0); }
void push_display_record(std::string& out, const SealedRecord* r) { push_record(out, r, 0); }

// Unlike kiv_tagged_to_string, this goes straight to push_value, so a string at the top level
// comes out quoted.
std::string tagged_to_json_string(const TaggedVal* v) {
  std::string out;
  push_value(out, v, 0);
  return out;
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivString* kiv_int_to_string(int64_t v) {
  // This range has to match the table exactly, since the lookup does not check it. Values inside
  // it share one immortal string instead of making a new one.
  if (v >= -128 && v <= 65535) return cached_int_string(v);
  StackBuf b;
  format_int(b, v);
  return string_of(b.view());
}

KivString* kiv_uint_to_string(uint64_t v) {
  StackBuf b;
  format_uint(b, v);
  return string_of(b.view());
}

KivString* kiv_float_to_string(double v) {
  StackBuf b;
  format_float(b, v);
  return string_of(b.view());
}

KivString* kiv_bool_to_string(uint8_t b) { return string_of(b != 0 ? "true" : "false"); }
KivString* kiv_null_to_string(void) { return string_of("null"); }

KivString* kiv_array_to_string(const ArrayHeader* a) {
  // A null array shows as null here, but as [] when push_value or push_field meets one.
  if (a == nullptr) return string_of("null");
  std::string out;
  push_array(out, a, 0);
  return string_of(out);
}

KivString* kiv_map_to_string(const KivMap* m) {
  if (m == nullptr) return string_of("null");
  std::string out;
  push_map(out, m, 0);
  return string_of(out);
}

KivString* kiv_tagged_to_string(const TaggedVal* v) {
  if (v == nullptr) return string_of("null");
  switch (v->tag) {
    case KIV_TAG_NULL: return string_of("null");
    case KIV_TAG_BOOLEAN: return kiv_bool_to_string(v->payload != 0);
    case KIV_TAG_INT32: return kiv_int_to_string(kiv_unbox_int32(v));
    case KIV_TAG_INT64: return kiv_int_to_string(static_cast<std::int64_t>(v->payload));
    case KIV_TAG_FLOAT32: return kiv_float_to_string(payload_as_f32(v->payload));
    case KIV_TAG_FLOAT64: return kiv_float_to_string(payload_as_f64(v->payload));
    case KIV_TAG_STRING: {
      auto* s = payload_ptr<KivString>(v);
      // The same string is returned, not a copy, so it needs a reference of its own for the caller
      // to release.
      string_retain(s);
      return s;
    }
    case KIV_TAG_ARRAY: return kiv_array_to_string(payload_ptr<ArrayHeader>(v));
    case KIV_TAG_UINT64: return kiv_uint_to_string(v->payload);
    case KIV_TAG_MAP: return kiv_map_to_string(payload_ptr<KivMap>(v));
    case KIV_TAG_SUMNODE: {
      std::string out;
      // Calls push_sumnode directly, with depth 0 as the outermost level; a missing node still
      // yields [object].
      push_sumnode(out, v, 0);
      return string_of(out);
    }
    case KIV_TAG_BIGINT:
      if (v->payload != 0) return bignum_render(payload_ptr<BigNumBox>(v));
      return string_of("[object]");
    case KIV_TAG_DECIMAL:
      if (v->payload != 0) return decimal_render(payload_ptr<DecimalBox>(v));
      return string_of("[object]");
    case KIV_TAG_RECORD: {
      std::string out;
      if (v->payload == 0) {
        out = "{}";
      } else {
        push_record(out, payload_ptr<SealedRecord>(v), 0);
      }
      return string_of(out);
    }
    default: return string_of("[object]");
  }
}

}  // extern "C"
