/*
 * Converts runtime values to jq library values and back by walking the tree recursively, with a
 * fresh converter object for each top-level call. Each level hands depth + 1 to its children, and
 * a false from below makes the levels above free what they have built and return false too. Going
 * in, sum nodes are turned into maps first, and records reuse key strings cached per layout.
 * Coming out, numbers are sorted into integer or double slots, and objects become sealed records
 * built from a member stack that nested objects share.
 */
#include "jq/jq_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/json_doc.hpp"
#include "json/json_record.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/maps.h"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::jq {
namespace {

// Well inside both the library's parsing depth and the JSON reader's.
constexpr int MAX_DIRECT_DEPTH = 100;

// The size limit comes from jv_string_sized taking an int length; string_jv casts without
// checking, so callers test with this first.
bool fits_jv_string(std::string_view s) {
  return s.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) && utf8_valid(s);
}

jv string_jv(std::string_view s) { return jv_string_sized(s.data(), static_cast<int>(s.size())); }

// The library reads number text into doubles rounded correctly, so the
// double of each kind is what its text would give. Non-finite doubles are
// written as null.
jv double_jv(double x) { return std::isfinite(x) ? jv_number(x) : jv_null(); }

// Members in the order of their names, as the JSON document of the value
// lists them (jq keeps insertion order for keys_unsorted and to_entries); of
// a repeated name the later member wins.
template <typename Entry>
void sort_by_name(std::vector<Entry>& entries) {
  if (entries.size() < 2) return;
  // The sort must be stable: the loop below keeps the last of a run of equal names, which is the
  // later member only if equals kept their order. Names b, a, b sort to a, b, b; the first b is
  // skipped because its neighbour matches, and the second moves down to index 1.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    if (out != i) entries[out] = std::move(entries[i]);
    ++out;
  }
  entries.resize(out);
}

// One call's conversion of a value. The field names of each record layout
// become library strings once and are shared by every record of the layout.
class ToJv {
 public:
  ToJv() = default;
  ToJv(const ToJv&) = delete;
  ToJv& operator=(const ToJv&) = delete;
  ~ToJv() {
    for (auto& entry : layouts_)
      for (FieldKey& f : entry.second.fields) jv_free(f.key);
  }

  // Borrows v. On true the caller owns out; on false out was not set and must be neither read nor
  // freed.
  bool build(const TaggedVal* v, int depth, jv& out) {
    // The outermost value has depth 0, so a value at depth 100 still converts and one at depth 101
    // declines the whole conversion.
    if (depth > MAX_DIRECT_DEPTH) return false;
    if (v == nullptr) {
      out = jv_null();
      return true;
    }
    switch (v->tag) {
      case KIV_TAG_BOOLEAN: out = jv_bool(v->payload != 0); return true;
      case KIV_TAG_INT32:
        // Only the low 32 bits count, read as signed: a low word of 0xFFFFFFFF gives -1 whatever
        // the upper half holds.
        out = jv_number(static_cast<std::int32_t>(static_cast<std::uint32_t>(v->payload)));
        return true;
      case KIV_TAG_INT64: out = jv_number(static_cast<double>(static_cast<std::int64_t>(v->payload))); return true;
      case KIV_TAG_UINT64: out = jv_number(static_cast<double>(v->payload)); return true;
      case KIV_TAG_FLOAT32: out = double_jv(static_cast<double>(payload_as_f32(v->payload))); return true;
      case KIV_TAG_FLOAT64: out = double_jv(payload_as_f64(v->payload)); return true;
      case KIV_TAG_STRING: return string(string_view_of(payload_ptr<const KivString>(v)), out);
      case KIV_TAG_ARRAY: return array(payload_ptr<const ArrayHeader>(v), depth, out);
      case KIV_TAG_MAP: return map(payload_ptr<const KivMap>(v), depth, out);
      case KIV_TAG_SUMNODE: return sumnode(payload_ptr<const SumNode>(v), depth, out);
      case KIV_TAG_RECORD: return record(payload_ptr<const SealedRecord>(v), depth, out);
      // Null has no case of its own and lands here, together with any tag not listed above.
      default: out = jv_null(); return true;
    }
  }

 private:
  struct FieldKey {
    std::string_view name;
    std::uint32_t offset;
    std::uint32_t tag;
    jv key;
  };
  struct LayoutKeys {
    bool usable = true;  // every name is UTF-8
    std::vector<FieldKey> fields;
  };

  static bool string(std::string_view s, jv& out) {
    if (!fits_jv_string(s)) return false;
    out = string_jv(s);
    return true;
  }

  bool array(const ArrayHeader* a, int depth, jv& out) {
    if (a == nullptr) {
      out = jv_array();
      return true;
    }
    if (a->length > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    jv arr = jv_array_sized(static_cast<int>(a->length));
    const bool tagged = a->elem_kind == KIV_ELEM_TAGGED;
    for (std::uint64_t i = 0; i < a->length; ++i) {
      jv item;
      bool ok;
      if (tagged) {
        // Tagged elements are read in place. Other element kinds are fetched as a separate value,
        // which e holds until build has read it.
        ok = build(&static_cast<const TaggedVal*>(a->data)[i], depth + 1, item);
      } else {
        OwnedVal e(kiv_array_get_tagged(a, static_cast<std::int64_t>(i)));
        ok = build(e.get(), depth + 1, item);
      }
      if (!ok) {
        // The failed item was never set, so the partial array is the only thing to free.
        jv_free(arr);
        return false;
      }
      // The append consumes both arguments, so the returned handle must replace arr and item must
      // not be freed.
      arr = jv_array_append(arr, item);
    }
    out = arr;
    return true;
  }

  bool map(const KivMap* m, int depth, jv& out) {
    if (m == nullptr || m->len == 0 || m->keys == nullptr) {
      out = jv_object();
      return true;
    }
    struct Entry {
      std::string name;
      const TaggedVal* value;
    };
    std::vector<Entry> entries;
    entries.reserve(m->len);
    const bool int_keys = m->key_kind == 1 || m->key_kind == 2;
    for (std::uint32_t i = 0; i < m->len; ++i) {
      std::uint64_t word = m->keys[i];
      if (int_keys) {
        auto k = static_cast<std::int64_t>(word);
        // Integer keys become decimal text before sorting, so the order is by characters: 10 comes
        // before 9.
        entries.push_back(Entry{std::to_string(k), kiv_map_get_int(m, k)});
      } else {
        auto* k = reinterpret_cast<const KivString*>(static_cast<std::uintptr_t>(word));
        entries.push_back(Entry{std::string(string_view_of(k)), kiv_map_get(m, k)});
      }
    }
    sort_by_name(entries);
    jv o = jv_object();
    for (const Entry& e : entries) {
      jv value;
      // The name is tested first, so a bad one stops before value is built and only o needs
      // freeing.
      if (!fits_jv_string(e.name) || !build(e.value, depth + 1, value)) {
        jv_free(o);
        return false;
      }
      o = jv_object_set(o, string_jv(e.name), value);
    }
    out = o;
    return true;
  }

  bool sumnode(const SumNode* n, int depth, jv& out) {
    KivMap* m = n == nullptr ? nullptr : kiv_sumnode_materialize(n);
    if (m == nullptr) {
      out = jv_null();
      return true;
    }
    // Passes depth unchanged, because the map stands for the node itself and adds no nesting
    // level. The map is temporary and is released whether or not the conversion worked.
    bool ok = map(m, depth, out);
    kiv_map_release(m);
    return ok;
  }

  // The returned reference and last_keys_ stay good while nested records add layouts, because
  // unordered_map does not move its elements when it grows. A container that moves them would
  // break record(), which holds the reference across recursive build calls.
  const LayoutKeys& keys_of(const NamedDesc* desc) {
    if (desc == last_desc_ && last_keys_ != nullptr) return *last_keys_;
    auto [it, inserted] = layouts_.try_emplace(desc);
    LayoutKeys& keys = it->second;
    if (inserted) {
      named_desc_for_each(desc, [&](const NamedField& f) {
        // The null key is a placeholder, so the destructor can free every field even when a bad
        // name leaves some without a string. Strings are made only after sort_by_name, so dropped
        // duplicates own nothing.
        keys.fields.push_back(FieldKey{f.name, f.offset, f.tag, jv_null()});
      });
      sort_by_name(keys.fields);
      for (FieldKey& f : keys.fields) {
        if (!fits_jv_string(f.name)) keys.usable = false;
        if (keys.usable) f.key = string_jv(f.name);
      }
    }
    last_desc_ = desc;
    last_keys_ = &keys;
    return keys;
  }

  bool record(const SealedRecord* r, int depth, jv& out) {
    if (r == nullptr) {
      out = jv_null();
      return true;
    }
    const LayoutKeys& keys = keys_of(r->named_desc);
    // One name that cannot be a library string declines every record of this layout, and the
    // cached flag spares testing the names again.
    if (!keys.usable) return false;
    jv o = jv_object();
    for (const FieldKey& f : keys.fields) {
      TaggedVal field = field_slot(r, f.offset, f.tag);
      jv value;
      if (!build(&field, depth + 1, value)) {
        jv_free(o);
        return false;
      }
      // jv_object_set consumes its key, so it gets a copy and the layout's own reference survives
      // for the next record.
      o = jv_object_set(o, jv_copy(f.key), value);
    }
    out = o;
    return true;
  }

  std::unordered_map<const NamedDesc*, LayoutKeys> layouts_;
  // Remembers the latest layout, so a run of records with the same one, as in an array, skips the
  // hash lookup.
  const NamedDesc* last_desc_ = nullptr;
  const LayoutKeys* last_keys_ = nullptr;
};

TaggedVal slot(std::uint8_t tag, std::uint64_t payload) {
  TaggedVal v{};
  v.tag = tag;
  v.payload = payload;
  return v;
}

// The reader's value of the number's text. Whole numbers below 1e15 are
// written as plain digits (negative zero as "-0", read as 0) and other finite
// non-whole numbers as the shortest text that reads back to them; the rest
// (large whole numbers, non-finite values) are read from their text.
TaggedVal number_slot(jv v) {
  double x = jv_number_value(v);
  if (std::isfinite(x) && std::fabs(x) < 1e15) {
    // So 2.5 becomes a FLOAT64, 3.0 the INT32 3 and 3000000000.0 an INT64, while 1e15 fails the
    // test above and goes through text.
    if (x != std::floor(x)) return slot(KIV_TAG_FLOAT64, f64_as_payload(x));
    auto i = static_cast<std::int64_t>(x);
    bool int32 = i >= INT32_MIN && i <= INT32_MAX;
    return slot(int32 ? KIV_TAG_INT32 : KIV_TAG_INT64, static_cast<std::uint64_t>(i));
  }
  jv text = jv_dump_string(jv_copy(v), 0);
  json::ReadResult r = json::read_json(jv_string_value(text));
  jv_free(text);
  return r.ok ? json::json_to_slot(r.doc) : slot(KIV_TAG_NULL, 0);
}

// The view points into the bytes of s and is good only while s is held. The length call consumes
// its argument, hence the copy.
std::string_view string_bytes(jv s) {
  return {jv_string_value(s), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(s)))};
}

// One call's conversion of an output. Object members gather on one stack
// shared by every level of nesting; an object's members are the top of it.
class ToSlot {
 public:
  ToSlot() = default;
  ToSlot(const ToSlot&) = delete;
  ToSlot& operator=(const ToSlot&) = delete;
  ~ToSlot() { drop_members(0); }

  // Borrows v, so callers still free it. On false, out holds nothing that needs releasing.
  bool build(jv v, int depth, TaggedVal& out) {
    if (depth > MAX_DIRECT_DEPTH) return false;
    switch (jv_get_kind(v)) {
      case JV_KIND_NULL: out = slot(KIV_TAG_NULL, 0); return true;
      case JV_KIND_FALSE: out = slot(KIV_TAG_BOOLEAN, 0); return true;
      case JV_KIND_TRUE: out = slot(KIV_TAG_BOOLEAN, 1); return true;
      case JV_KIND_NUMBER: out = number_slot(v); return true;
      case JV_KIND_STRING: {
        std::string_view s = string_bytes(v);
        if (!utf8_valid(s)) return false;
        out = slot(KIV_TAG_STRING, ptr_payload(make_string(s)));
        return true;
      }
      case JV_KIND_ARRAY: return array(v, depth, out);
      case JV_KIND_OBJECT: return object(v, depth, out);
      default: return false;
    }
  }

 private:
  bool array(jv v, int depth, TaggedVal& out) {
    int n = jv_array_length(jv_copy(v));
    ArrayHeader* a = kiv_array_alloc(static_cast<std::uint64_t>(n));
    for (int i = 0; i < n; ++i) {
      jv item = jv_array_get(jv_copy(v), i);
      TaggedVal s;
      bool ok = build(item, depth + 1, s);
      jv_free(item);
      if (!ok) {
        release_tagged_payload(KIV_TAG_ARRAY, ptr_payload(a));
        return false;
      }
      kiv_array_push_tagged(a, &s);
    }
    out = slot(KIV_TAG_ARRAY, ptr_payload(a));
    return true;
  }

  bool object(jv v, int depth, TaggedVal& out) {
    // Members below base belong to enclosing objects. If the parent has gathered 2 members, base
    // is 2; a nested object with 3 members uses slots 2 to 4 and cuts the stack back to 2 before
    // the parent pushes it as a member.
    const std::size_t base = members_.size();
    for (int it = jv_object_iter(v); jv_object_iter_valid(v, it); it = jv_object_iter_next(v, it)) {
      jv key = jv_object_iter_key(v, it);
      std::string_view name = string_bytes(key);
      jv value = jv_object_iter_value(v, it);
      TaggedVal s;
      bool ok = utf8_valid(name) && build(value, depth + 1, s);
      jv_free(value);
      if (!ok) {
        // This key is not on the stack yet, so drop_members would miss it.
        jv_free(key);
        drop_members(base);
        return false;
      }
      // The member's name is a view into this key, so the key must be held until the record is
      // made. The later sort reorders members_ alone, which does no harm because keys_ is then
      // only used for freeing.
      keys_.push_back(key);
      members_.push_back(json::SlotMember{name, s});
    }
    // The library's keys are unique; the record wants them in order.
    std::sort(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end(),
              [](const json::SlotMember& a, const json::SlotMember& b) { return a.key < b.key; });
    SealedRecord* r = json::sealed_from_slots(members_.data() + base, members_.size() - base);
    // Cuts the stack without releasing payloads, which now belong to the record; drop_members is
    // for members that never reached one.
    members_.resize(base);
    free_keys(base);
    out = slot(KIV_TAG_RECORD, ptr_payload(r));
    return true;
  }

  // Each member's key is pushed with it, so member i and key i go together.
  void free_keys(std::size_t base) {
    for (std::size_t i = base; i < keys_.size(); ++i) jv_free(keys_[i]);
    keys_.resize(base);
  }

  void drop_members(std::size_t base) {
    for (std::size_t i = base; i < members_.size(); ++i)
      release_tagged_payload(members_[i].slot.tag, members_[i].slot.payload);
    members_.resize(base);
    free_keys(base);
  }

  std::vector<json::SlotMember> members_;
  std::vector<jv> keys_;
};

}  // namespace

bool tagged_to_jv(const TaggedVal* v, jv& out) {
  // The converter's cached keys are freed on return; the result keeps its own references to those
  // it uses.
  ToJv convert;
  return convert.build(v, 0, out);
}

bool jv_to_slot(jv v, TaggedVal& out) {
  ToSlot convert;
  return convert.build(v, 0, out);
}

}  // namespace kiv::rt::jq
