#include "jq_values.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "rt/string.hpp"

namespace kiv::rt::jq {
namespace {

using json::Doc;
using json::Kind;

// Well inside both the library's parsing depth and the JSON reader's.
constexpr int MAX_DIRECT_DEPTH = 100;

bool fits_jv_string(const std::string& s) {
  return s.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) && utf8_valid(s);
}

bool direct_ok(const Doc& d, int depth) {
  if (depth > MAX_DIRECT_DEPTH) return false;
  switch (d.kind) {
    case Kind::String: return fits_jv_string(d.text);
    case Kind::Array:
      for (const Doc& item : d.items)
        if (!direct_ok(item, depth + 1)) return false;
      return true;
    case Kind::Object:
      for (const json::Member& m : d.members)
        if (!fits_jv_string(m.key) || !direct_ok(m.value, depth + 1)) return false;
      return true;
    default: return true;
  }
}

jv string_jv(const std::string& s) { return jv_string_sized(s.data(), static_cast<int>(s.size())); }

// The library reads number text into doubles rounded correctly, so the
// double of each kind is what its text would give.
jv build_jv(const Doc& d) {
  switch (d.kind) {
    case Kind::Null: return jv_null();
    case Kind::Boolean: return jv_bool(d.boolean);
    case Kind::Unsigned: return jv_number(static_cast<double>(d.uint));
    case Kind::Signed: return jv_number(static_cast<double>(d.sint));
    case Kind::Double: return jv_number(d.num);
    case Kind::String: return string_jv(d.text);
    case Kind::Array: {
      jv a = jv_array_sized(static_cast<int>(d.items.size()));
      for (const Doc& item : d.items) a = jv_array_append(a, build_jv(item));
      return a;
    }
    case Kind::Object: {
      // In the members' order, as the text lists them: jq keeps insertion
      // order for keys_unsorted and to_entries.
      jv o = jv_object();
      for (const json::Member& m : d.members) o = jv_object_set(o, string_jv(m.key), build_jv(m.value));
      return o;
    }
  }
  return jv_null();
}

// The reader's document of the number's text. Whole numbers below 1e15 are
// written as plain digits (negative zero as "-0", read as 0) and other finite
// non-whole numbers as the shortest text that reads back to them; the rest
// (large whole numbers, non-finite values) are read from their text.
Doc number_doc(jv v) {
  double x = jv_number_value(v);
  if (std::isfinite(x) && std::fabs(x) < 1e15) {
    if (x == std::floor(x)) return x < 0 ? Doc::make_int(static_cast<std::int64_t>(x)) : Doc::make_uint(static_cast<std::uint64_t>(x));
    return Doc::make_double(x);
  }
  jv text = jv_dump_string(jv_copy(v), 0);
  json::ReadResult r = json::read_json(jv_string_value(text));
  jv_free(text);
  return r.ok ? std::move(r.doc) : Doc();
}

bool string_doc(jv s, std::string& out) {
  const char* bytes = jv_string_value(s);
  int len = jv_string_length_bytes(jv_copy(s));
  out.assign(bytes, static_cast<std::size_t>(len));
  return utf8_valid(out);
}

bool to_doc(jv v, Doc& out, int depth) {
  if (depth > MAX_DIRECT_DEPTH) return false;
  switch (jv_get_kind(v)) {
    case JV_KIND_NULL: out = Doc(); return true;
    case JV_KIND_FALSE: out = Doc::make_bool(false); return true;
    case JV_KIND_TRUE: out = Doc::make_bool(true); return true;
    case JV_KIND_NUMBER: out = number_doc(v); return true;
    case JV_KIND_STRING:
      out = Doc::make_string({});
      return string_doc(v, out.text);
    case JV_KIND_ARRAY: {
      out = Doc::make_array();
      int n = jv_array_length(jv_copy(v));
      out.items.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) {
        jv item = jv_array_get(jv_copy(v), i);
        bool ok = to_doc(item, out.items[static_cast<std::size_t>(i)], depth + 1);
        jv_free(item);
        if (!ok) return false;
      }
      return true;
    }
    case JV_KIND_OBJECT: {
      out = Doc::make_object();
      bool ok = true;
      for (int it = jv_object_iter(v); ok && jv_object_iter_valid(v, it); it = jv_object_iter_next(v, it)) {
        jv key = jv_object_iter_key(v, it);
        jv value = jv_object_iter_value(v, it);
        json::Member m;
        ok = string_doc(key, m.key) && to_doc(value, m.value, depth + 1);
        jv_free(key);
        jv_free(value);
        out.members.push_back(std::move(m));
      }
      json::normalize_members(out.members);
      return ok;
    }
    default: return false;
  }
}

}  // namespace

bool doc_to_jv(const Doc& d, jv& out) {
  if (!direct_ok(d, 0)) return false;
  out = build_jv(d);
  return true;
}

bool jv_to_doc(jv v, Doc& out) { return to_doc(v, out, 0); }

}  // namespace kiv::rt::jq
