// JSON text of values and canonical value keys.
#include "json/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "collection/array_ops.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/json_text.h"
#include "kiv/runtime/maps.h"
#include "rt/display.hpp"
#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Values nested deeper than this render as null (JSON) or "?" (keys), so a
// value that contains itself cannot overflow the stack.
constexpr int kDepthLimit = 256;

const char kHex[] = "0123456789abcdef";

// Both 64-bit extremes need at most 20 characters, so 24 bytes always suffice and the result's
// error code needs no check. to_chars writes no terminating zero, hence the append by pointer
// range.
template <typename T>
void push_decimal(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void push_int(std::string& out, int64_t v) { push_decimal(out, v); }
void push_uint(std::string& out, uint64_t v) { push_decimal(out, v); }

// JSON has no spelling for NaN or the infinities, so they become null.
void push_json_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  StackBuf buf;
  format_float(buf, d);
  out += buf.view();
}

// Keeps f in its own type, so a float32 key is not widened to double first, as push_json_depth
// does for JSON text.
template <typename F>
void push_shortest(std::string& out, F f) {
  StackBuf buf;
  append_shortest_positional(buf, f);
  out += buf.view();
}

void push_json_depth(std::string& out, const TaggedVal* v, int depth);

// Does not test the depth itself; its fields are stopped by push_json_depth one level further
// down. Without a descriptor the field names are unknown, so the record reads as an empty object.
void push_json_record(std::string& out, const SealedRecord* r, int depth) {
  if (r == nullptr || r->named_desc == nullptr) {
    out += "{}";
    return;
  }
  out += '{';
  bool first = true;
  record_walk_fields(r->named_desc, &r, [&](const NamedField& f, const SealedRecord* rec) {
    if (!first) out += ',';
    first = false;
    push_json_escaped(out, reinterpret_cast<const uint8_t*>(f.name.data()), f.name.size());
    out += ':';
    TaggedVal field = field_slot(rec, f.offset, f.tag);
    push_json_depth(out, &field, depth + 1);
  });
  out += '}';
}

// The element lies inside the array's data block, so it is boxed as a record value for the time of
// the write, and the box goes when this returns. The caller has already counted the level, so
// depth is passed on unchanged.
void push_json_inline_record(std::string& out, const ArrayHeader* a, uint64_t i, int depth) {
  if (a->named_desc == nullptr) {
    out += "{}";
    return;
  }
  OwnedVal box(sealed_elem_payload_to_record_box(elem_addr(a, i), a->named_desc, a->stride));
  push_json_depth(out, box.get(), depth);
}

void push_json_map_depth(std::string& out, const KivMap* m, int depth) {
  out += '{';
  bool first = true;
  // m can be null here, because push_json_depth passes a map payload on untested; key_kind must
  // not be read before that check.
  bool int_keys = m != nullptr && m->key_kind == 1;
  map_for_each_slot(m, [&](uint64_t key, const TaggedVal& slot) {
    if (!first) out += ',';
    first = false;
    // JSON member names must be strings, so the integer key 7 is written as "7". Digits and a
    // minus sign never need escaping.
    if (int_keys) {
      out += '"';
      push_int(out, int64_t(key));
      out += '"';
    } else {
      std::string_view k = string_view_of(reinterpret_cast<const KivString*>(uintptr_t(key)));
      push_json_escaped(out, reinterpret_cast<const uint8_t*>(k.data()), k.size());
    }
    out += ':';
    push_json_depth(out, &slot, depth + 1);
  });
  out += '}';
}

// Needs a non-null array; push_json_depth answers a zero payload with [] before calling. The
// element kind decides how the data block is read.
void push_json_array(std::string& out, const ArrayHeader* a, int depth) {
  out += '[';
  for (uint64_t i = 0; i < a->length; ++i) {
    if (i != 0) out += ',';
    switch (a->elem_kind) {
      case KIV_ELEM_TAGGED: push_json_depth(out, slot_at(a, i), depth + 1); break;
      case KIV_ELEM_SEALED: push_json_inline_record(out, a, i, depth + 1); break;
      case KIV_ELEM_SEALED_PTR: {
        const SealedRecord* r = static_cast<SealedRecord* const*>(a->data)[i];
        if (r == nullptr) out += "null";
        else push_json_record(out, a->named_desc == nullptr ? nullptr : r, depth + 1);
        break;
      }
      default: {
        TaggedVal s = flat_elem_to_slot(a->elem_kind, a->data, i);
        push_json_depth(out, &s, depth + 1);
      }
    }
  }
  out += ']';
}

// The outermost value has depth 0 and each container adds one, so depths 0 to 256 are written and
// a value at 257 becomes null. A cycle therefore ends in null after a bounded number of levels.
void push_json_depth(std::string& out, const TaggedVal* v, int depth) {
  if (v == nullptr || depth > kDepthLimit) {
    out += "null";
    return;
  }
  switch (v->tag) {
    case KIV_TAG_BOOLEAN: out += v->payload != 0 ? "true" : "false"; return;
    // Only the low 32 bits count: a payload of 0xFFFFFFFF prints as -1 whether or not its upper
    // half is sign-extended.
    case KIV_TAG_INT32: push_int(out, int32_t(v->payload)); return;
    case KIV_TAG_INT64: push_int(out, int64_t(v->payload)); return;
    case KIV_TAG_UINT64: push_uint(out, v->payload); return;
    case KIV_TAG_FLOAT32: push_json_float(out, double(payload_as_f32(v->payload))); return;
    case KIV_TAG_FLOAT64: push_json_float(out, payload_as_f64(v->payload)); return;
    case KIV_TAG_STRING: {
      const auto* s = payload_ptr<const KivString>(v);
      if (s == nullptr) out += "null";
      else push_json_escaped(out, s->bytes, s->length);
      return;
    }
    case KIV_TAG_ARRAY:
      if (v->payload == 0) out += "[]";
      else push_json_array(out, payload_ptr<const ArrayHeader>(v), depth);
      return;
    case KIV_TAG_MAP: push_json_map_depth(out, payload_ptr<const KivMap>(v), depth); return;
    case KIV_TAG_SUMNODE: {
      // The node is written through a temporary map, which has to be released once its text is
      // out. The map stands for the same value, so the depth does not grow.
      KivMap* m = kiv_sumnode_materialize(payload_ptr<const SumNode>(v));
      if (m == nullptr) {
        out += "null";
        return;
      }
      push_json_map_depth(out, m, depth);
      kiv_map_release(m);
      return;
    }
    case KIV_TAG_RECORD: push_json_record(out, payload_ptr<const SealedRecord>(v), depth); return;
    default: out += "null"; return;
  }
}

void push_key_depth(std::string& out, const TaggedVal* v, int depth);

void push_record_display_key(std::string& out, const TaggedVal* record_box) {
  out += "o:";
  push_display_value(out, record_box);
}

// An array of the Int32 slots 1 and 2 gives a:[i:1,i:2]; the prefix on each element keeps an Int32
// 1 apart from an Int64 1.
void push_array_key(std::string& out, const ArrayHeader* a, int depth) {
  out += "a:[";
  for (uint64_t i = 0; i < a->length; ++i) {
    if (i != 0) out += ',';
    uint8_t k = a->elem_kind;
    if (k == KIV_ELEM_TAGGED) {
      push_key_depth(out, slot_at(a, i), depth + 1);
    } else if (k == KIV_ELEM_SEALED || k == KIV_ELEM_SEALED_PTR) {
      if (a->named_desc == nullptr) {
        out += "o:{}";
        continue;
      }
      // Inline and pointer elements both arrive here as a box that this iteration owns. A missing
      // one gets the same N as a null value.
      OwnedVal box(kiv_array_get_tagged(a, int64_t(i)));
      if (box.get() == nullptr) out += "N";
      else push_record_display_key(out, box.get());
    } else {
      TaggedVal s = flat_elem_to_slot(k, a->data, i);
      push_key_depth(out, &s, depth + 1);
    }
  }
  out += ']';
}

// Each entry is turned into text first and the texts are sorted, so insertion order does not
// affect the key: b=1, a=2 with Int32 values gives o:{"a":i:2,"b":i:1}.
void push_map_key(std::string& out, const KivMap* m, int depth) {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool int_keys = map_has_int_keys(m);
  map_for_each_slot(m, [&](uint64_t key, const TaggedVal& slot) {
    std::string k, value;
    // String keys are quoted so that a colon inside a key cannot make two
    // different entries read alike.
    if (int_keys) {
      push_int(k, int64_t(key));
    } else {
      std::string_view t = string_view_of(reinterpret_cast<const KivString*>(uintptr_t(key)));
      push_json_escaped(k, reinterpret_cast<const uint8_t*>(t.data()), t.size());
    }
    push_key_depth(value, &slot, depth + 1);
    pairs.emplace_back(std::move(k), std::move(value));
  });
  // Integer keys sort as text too, 10 before 9; that is enough, since the order only has to be the
  // same for equal maps.
  std::stable_sort(pairs.begin(), pairs.end());
  out += "o:{";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i != 0) out += ',';
    out += pairs[i].first;
    out += ':';
    out += pairs[i].second;
  }
  out += '}';
}

// The prefix carries the kind, so equal numbers of different kinds get different keys. Null is
// tested before the depth and so reads N at any level, while other values past the limit read ?.
void push_key_depth(std::string& out, const TaggedVal* v, int depth) {
  if (v == nullptr || v->tag == KIV_TAG_NULL) {
    out += "N";
    return;
  }
  if (depth > kDepthLimit) {
    out += "?";
    return;
  }
  switch (v->tag) {
    case KIV_TAG_BOOLEAN: out += v->payload != 0 ? "b:true" : "b:false"; return;
    case KIV_TAG_INT32:
      out += "i:";
      push_int(out, int32_t(v->payload));
      return;
    case KIV_TAG_INT64:
      out += "I:";
      push_int(out, int64_t(v->payload));
      return;
    case KIV_TAG_UINT64:
      out += "U:";
      push_uint(out, v->payload);
      return;
    case KIV_TAG_FLOAT32:
      out += "f:";
      push_shortest(out, payload_as_f32(v->payload));
      return;
    case KIV_TAG_FLOAT64:
      out += "F:";
      push_shortest(out, payload_as_f64(v->payload));
      return;
    case KIV_TAG_STRING:
      out += "s:";
      out += string_view_of(payload_ptr<const KivString>(v));
      return;
    // A function is keyed by its payload word, in at most 16 hex digits; two functions share a key
    // only when their payloads are equal.
    case KIV_TAG_FUNCTION: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v->payload, 16);
      out += "fn:0x";
      out.append(buf, r.ptr);
      return;
    }
    case KIV_TAG_ARRAY:
      // Gives the same text push_array_key makes for an array of length 0, so a null array and an
      // empty one share a key. Maps below do likewise with o:{}.
      if (v->payload == 0) out += "a:[]";
      else push_array_key(out, payload_ptr<const ArrayHeader>(v), depth);
      return;
    case KIV_TAG_MAP:
      if (v->payload == 0) out += "o:{}";
      else push_map_key(out, payload_ptr<const KivMap>(v), depth);
      return;
    default:
      out += "?:";
      push_uint(out, v->payload);
      return;
  }
}

}  // namespace

void push_json_value(std::string& out, const TaggedVal* v) { push_json_depth(out, v, 0); }

void push_json_map(std::string& out, const KivMap* m) { push_json_map_depth(out, m, 0); }

void push_json_escaped(std::string& out, const uint8_t* bytes, std::size_t len) {
  out += '"';
  const char* text = reinterpret_cast<const char*>(bytes);
  size_t plain = 0;  // start of the run of bytes written as they are
  for (size_t i = 0; i < len; ++i) {
    uint8_t c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text + plain, len - plain);
  out += '"';
}

std::string tagged_to_key_string(const TaggedVal* v) {
  std::string out;
  push_key_depth(out, v, 0);
  return out;
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// A null pointer gives the text null, the same as a null value.
KivString* kiv_to_json(const TaggedVal* v) {
  std::string out;
  push_json_value(out, v);
  return make_string(out);
}

KivString* kiv_json_escape(const KivString* s) {
  std::string out;
  // Room for the text and its two quotes, which is exact when nothing needs escaping; otherwise
  // the string grows. s must not be null.
  out.reserve(size_t(s->length) + 2);
  push_json_escaped(out, s->bytes, s->length);
  return make_string(out);
}

KivString* kiv_value_key(const TaggedVal* v) { return make_string(tagged_to_key_string(v)); }

}  // extern "C"
