// Sealed records: boxes of fields, releases, conversion from and to maps,
// inline sealed-array elements and freezing.
#include "rt/record.hpp"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

// Declared here because freeze_slot hands sum nodes over to it, continuing the walk through values
// that records, arrays and maps hold.
extern "C" void kiv_sumnode_freeze(SumNode* n);

namespace kiv::rt {

namespace {

// Copying the bytes avoids any demand on the alignment or declared type of the memory behind p,
// which is just an offset into a record or an array element.
template <typename T>
T read_at(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void write_at(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The default covers 64-bit numbers and pointers alike.
std::uint32_t field_width(std::uint32_t tag) {
  switch (tag) {
    case KIV_FIELD_INT32: return 4;
    case KIV_FIELD_BOOLEAN: return 1;
    default: return 8;
  }
}

// Immortal counts have the top bit set and so are negative when read as signed. Retains and
// releases must leave them alone, and the freeze functions use the same test to see that a value
// was already visited.
bool is_immortal(std::uint32_t count) { return static_cast<std::int32_t>(count) < 0; }

// Converts leniently: null, and tags not listed here, give 0. A UInt64 keeps its bits, so values
// from 2^63 upwards come out negative.
std::int64_t value_as_int(const TaggedVal* v) {
  if (v == nullptr) return 0;
  switch (v->tag) {
    case KIV_TAG_INT32: return kiv_unbox_int32(v);
    case KIV_TAG_INT64:
    case KIV_TAG_UINT64: return static_cast<std::int64_t>(v->payload);
    case KIV_TAG_FLOAT32:
    case KIV_TAG_FLOAT64: {
      double d = v->tag == KIV_TAG_FLOAT32 ? payload_as_f32(v->payload) : payload_as_f64(v->payload);
      // Converting a double outside the Int64 range is undefined, so such values, infinities and
      // NaN become 0. The limit is 2^63, which is itself excluded above, while -2^63 still fits.
      // Values in range truncate towards zero: -2.9 gives -2.
      if (!std::isfinite(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
      return static_cast<std::int64_t>(d);
    }
    case KIV_TAG_BOOLEAN: return v->payload != 0;
    default: return 0;
  }
}

// Unlike value_as_int this has no boolean case, so true written into a float field becomes 0.
double value_as_float(const TaggedVal* v) {
  if (v == nullptr) return 0;
  switch (v->tag) {
    case KIV_TAG_INT32: return kiv_unbox_int32(v);
    case KIV_TAG_INT64: return static_cast<double>(static_cast<std::int64_t>(v->payload));
    case KIV_TAG_UINT64: return static_cast<double>(v->payload);
    case KIV_TAG_FLOAT32: return payload_as_f32(v->payload);
    case KIV_TAG_FLOAT64: return payload_as_f64(v->payload);
    default: return 0;
  }
}

// Field offsets count from the start of the record, header included, so the furthest field end is
// the whole size. Fields may come in any order.
std::uint32_t record_size_for(const NamedDesc* named) {
  std::uint32_t size = sizeof(SealedRecord);
  named_desc_for_each(named, [&](const NamedField& f) {
    std::uint32_t end = f.offset + field_width(f.tag);
    if (end > size) size = end;
  });
  // Rounds up to a multiple of 8: an end of 37 gives 40, and 40 stays 40.
  return (size + 7u) & ~7u;
}

// Writes one map value into a field at `p`, the field taking its own reference.
void write_field(std::uint8_t* p, const NamedField& f, const TaggedVal* v) {
  switch (f.tag) {
    // Goes through Int64 and keeps the low 32 bits, so 4294967301 is stored as 5.
    case KIV_FIELD_INT32: write_at<std::int32_t>(p, static_cast<std::int32_t>(value_as_int(v))); return;
    case KIV_FIELD_INT64: write_at<std::int64_t>(p, value_as_int(v)); return;
    case KIV_FIELD_FLOAT64: write_at<double>(p, value_as_float(v)); return;
    // Only a boolean true stores 1; a number such as Int32 1 stores 0.
    case KIV_FIELD_BOOLEAN: *p = (v != nullptr && v->tag == KIV_TAG_BOOLEAN && v->payload != 0) ? 1 : 0; return;
    case KIV_FIELD_STRING: {
      KivString* s = (v != nullptr && v->tag == KIV_TAG_STRING) ? payload_ptr<KivString>(v) : nullptr;
      string_retain(s);
      write_at(p, s);
      return;
    }
    case KIV_FIELD_ARRAY: {
      ArrayHeader* a = nullptr;
      if (v != nullptr && v->tag == KIV_TAG_ARRAY && v->payload != 0) {
        a = payload_ptr<ArrayHeader>(v);
        retain_tagged_payload(KIV_TAG_ARRAY, v->payload);
      }
      write_at(p, a);
      return;
    }
    // An existing record is shared and needs a retain. A map is converted into a new record, whose
    // initial count of 1 passes straight to the field, so a retain there would leak it. A map
    // without a nested descriptor leaves the field null.
    case KIV_FIELD_RECORD: {
      SealedRecord* r = nullptr;
      if (v != nullptr && v->tag == KIV_TAG_RECORD && v->payload != 0) {
        r = payload_ptr<SealedRecord>(v);
        retain_tagged_payload(KIV_TAG_RECORD, v->payload);
      } else if (v != nullptr && v->tag == KIV_TAG_MAP && v->payload != 0 && f.nested != nullptr) {
        r = alloc_sealed_struct_from_map(payload_ptr<KivMap>(v), f.nested, build_heap_desc_from_named_desc(f.nested));
      }
      write_at(p, r);
      return;
    }
    default: return;
  }
}

// Looks up every described field by name. A missing key is written as null, which becomes 0, false
// or a null pointer. Old contents are overwritten without being released, so the target must not
// yet own any references.
void fill_from_map(std::uint8_t* record_start, const KivMap* m, const NamedDesc* named) {
  named_desc_for_each(named, [&](const NamedField& f) {
    const TaggedVal* found = kiv_map_get_bytes(m, reinterpret_cast<const std::uint8_t*>(f.name.data()), f.name.size());
    // The lookup returns a per-thread scratch slot that is reused after eight more hits.
    // Converting a nested record runs further lookups, so the value is copied out first.
    TaggedVal value = found != nullptr ? *found : TaggedVal{KIV_TAG_NULL, {}, 0};
    write_field(record_start + f.offset, f, &value);
  });
}

// Gives a bytewise copy of a record its own references: copying duplicates the pointers but not
// their counts.
void retain_heap_fields(std::uint8_t* record_start, const HeapDesc* heap) {
  if (heap == nullptr) return;
  for (std::uint32_t i = 0; i < heap->n; ++i) {
    std::uint64_t word = read_at<std::uint64_t>(record_start + heap->entries[i].offset);
    if (word == 0) continue;
    static constexpr std::uint8_t TAG_OF_KIND[4] = {0, KIV_TAG_STRING, KIV_TAG_ARRAY, KIV_TAG_RECORD};
    std::uint32_t kind = heap->entries[i].kind;
    // The range test also keeps the table index in bounds; other kinds are passed over.
    if (kind >= 1 && kind <= 3) retain_tagged_payload(TAG_OF_KIND[kind], word);
  }
}

void freeze_slot(const TaggedVal& slot);

void freeze_map(KivMap* m) {
  if (m == nullptr || is_immortal(m->count)) return;
  // Marked before descending, so a map that contains itself meets the immortal test above on the
  // second visit and the walk ends.
  m->count = KIV_IMMORTAL_COUNT;
  map_for_each_slot(m, [](std::uint64_t key, const TaggedVal& slot) {
    (void)key;
    freeze_slot(slot);
  });
  // String keys are shared objects with counts of their own, so they are frozen too. Int64 keys
  // are plain numbers and must not be treated as pointers.
  if (!map_has_int_keys(m) && m->keys != nullptr)
    for (std::uint32_t i = 0; i < m->len; ++i)
      if (auto* k = reinterpret_cast<KivString*>(static_cast<std::uintptr_t>(m->keys[i])))
        k->count = KIV_IMMORTAL_COUNT;
}

// Dispatches on the tag and, together with the freeze functions for each container, forms one
// recursive walk. Scalars fall to the default, having nothing counted behind them.
void freeze_slot(const TaggedVal& slot) {
  if (slot.payload == 0) return;
  switch (slot.tag) {
    case KIV_TAG_STRING: {
      auto* s = payload_ptr<KivString>(&slot);
      if (!is_immortal(s->count)) s->count = KIV_IMMORTAL_COUNT;
      return;
    }
    case KIV_TAG_ARRAY: freeze_array(payload_ptr<ArrayHeader>(&slot)); return;
    case KIV_TAG_RECORD: freeze_sealed(payload_ptr<SealedRecord>(&slot)); return;
    case KIV_TAG_MAP: freeze_map(payload_ptr<KivMap>(&slot)); return;
    case KIV_TAG_SUMNODE: kiv_sumnode_freeze(payload_ptr<SumNode>(&slot)); return;
    default: return;
  }
}

// record_start is where a record header would begin, as the entry offsets include it. Null fields
// need no test here because freeze_slot ignores a zero payload.
void freeze_heap_fields(std::uint8_t* record_start, const HeapDesc* heap) {
  if (heap == nullptr) return;
  static constexpr std::uint8_t TAG_OF_KIND[4] = {0, KIV_TAG_STRING, KIV_TAG_ARRAY, KIV_TAG_RECORD};
  for (std::uint32_t i = 0; i < heap->n; ++i) {
    std::uint32_t kind = heap->entries[i].kind;
    if (kind < 1 || kind > 3) continue;
    freeze_slot(TaggedVal{TAG_OF_KIND[kind], {}, read_at<std::uint64_t>(record_start + heap->entries[i].offset)});
  }
}

}  // namespace

// Returns a borrowed view: no count is taken, so a caller that keeps the value past the record's
// life must retain it, as box_field_value does.
TaggedVal field_slot(const SealedRecord* r, std::uint32_t offset, std::uint32_t field_tag) {
  const std::uint8_t* p = record_field_addr(r, offset);
  TaggedVal v{};
  switch (field_tag) {
    case KIV_FIELD_INT32:
      v.tag = KIV_TAG_INT32;
      // Sign-extends, so -1 fills the whole payload with one bits instead of reading as
      // 4294967295.
      v.payload = static_cast<std::uint64_t>(static_cast<std::int64_t>(read_at<std::int32_t>(p)));
      return v;
    case KIV_FIELD_INT64: v.tag = KIV_TAG_INT64; break;
    case KIV_FIELD_FLOAT64: v.tag = KIV_TAG_FLOAT64; break;
    case KIV_FIELD_BOOLEAN:
      v.tag = KIV_TAG_BOOLEAN;
      v.payload = *p != 0;
      return v;
    case KIV_FIELD_STRING: v.tag = KIV_TAG_STRING; break;
    case KIV_FIELD_ARRAY: v.tag = KIV_TAG_ARRAY; break;
    case KIV_FIELD_RECORD: v.tag = KIV_TAG_RECORD; break;
    default: return v;
  }
  v.payload = read_at<std::uint64_t>(p);
  // A null pointer field holds the null value.
  if (v.payload == 0 && field_tag >= KIV_FIELD_STRING) v.tag = KIV_TAG_NULL;
  return v;
}

// The box holds its own reference to a string, array or record, so it may outlive the record it
// was read from. The caller releases the box, as record_to_map does.
TaggedVal* box_field_value(const SealedRecord* r, std::uint32_t offset, std::uint32_t field_tag) {
  TaggedVal v = field_slot(r, offset, field_tag);
  switch (v.tag) {
    case KIV_TAG_INT32: return box_small_or_new_int32(static_cast<std::int32_t>(v.payload));
    case KIV_TAG_INT64: return box_small_or_new_int64(static_cast<std::int64_t>(v.payload));
    case KIV_TAG_FLOAT64: return kiv_box_float64(payload_as_f64(v.payload));
    case KIV_TAG_BOOLEAN: return kiv_box_bool(v.payload != 0);
    case KIV_TAG_NULL: return alloc_tagged(KIV_TAG_NULL, 0);
    default: retain_tagged_payload(v.tag, v.payload); return alloc_tagged(v.tag, v.payload);
  }
}

void release_field(std::uint64_t word, std::uint32_t heap_kind) {
  if (word == 0) return;
  switch (heap_kind) {
    case KIV_HEAP_STRING: kiv_string_release(reinterpret_cast<KivString*>(static_cast<std::uintptr_t>(word))); return;
    case KIV_HEAP_ARRAY: array_release(reinterpret_cast<ArrayHeader*>(static_cast<std::uintptr_t>(word))); return;
    case KIV_HEAP_RECORD: record_release(reinterpret_cast<SealedRecord*>(static_cast<std::uintptr_t>(word))); return;
    default: return;
  }
}

// Drops one reference and, on the last, releases the fields listed in the heap descriptor before
// freeing the block. A record with no descriptor is freed without touching its fields.
void record_release(SealedRecord* r) {
  if (r == nullptr) return;
  rc_count(SEALED_RELEASE_COUNT);
  // Read as signed, this skips immortal records as well as a count that is already 0, which would
  // otherwise wrap around on the decrement.
  if (static_cast<std::int32_t>(r->count) <= 0) return;
  if (--r->count != 0) return;
  if (const HeapDesc* heap = r->heap_desc) {
    auto* base = reinterpret_cast<std::uint8_t*>(r);
    for (std::uint32_t i = 0; i < heap->n; ++i)
      release_field(read_at<std::uint64_t>(base + heap->entries[i].offset), heap->entries[i].kind);
  }
  mem_free(r);
}

// The new record starts with count 1, owned by the caller. heap must have been built from the same
// named descriptor, since record_release relies on it alone to find the references that
// fill_from_map stores.
SealedRecord* alloc_sealed_struct_from_map(const KivMap* m, const NamedDesc* named, const HeapDesc* heap) {
  std::uint32_t size = record_size_for(named);
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(size, 8));
  r->count = 1;
  r->size = size;
  r->heap_desc = heap;
  r->named_desc = named;
  fill_from_map(reinterpret_cast<std::uint8_t*>(r), m, named);
  return r;
}

void pack_named_payload_from_map(std::uint8_t* element, const KivMap* m, const NamedDesc* named) {
  // Inline elements have no header, yet field offsets include one. Stepping back by the header
  // size makes a field at offset sizeof(SealedRecord) land on the element's first byte; the bytes
  // before the element are not written as long as no offset is smaller than the header.
  fill_from_map(element - sizeof(SealedRecord), m, named);
}

// Turns an inline array element into a standalone record by putting a header in front of a copy of
// its stride bytes. Later changes to the record's own fields do not reach the array.
TaggedVal* sealed_elem_payload_to_record_box(const std::uint8_t* element, const NamedDesc* named,
                                             std::uint64_t stride) {
  std::uint64_t size = sizeof(SealedRecord) + stride;
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(size, 8));
  r->count = 1;
  r->size = static_cast<std::uint32_t>(size);
  r->named_desc = named;
  r->heap_desc = build_heap_desc_from_named_desc(named);
  auto* base = reinterpret_cast<std::uint8_t*>(r);
  std::memcpy(base + sizeof(SealedRecord), element, stride);
  // The array element and the copy now point to the same strings, arrays and records, and each
  // side will release them, so the copy takes its own counts.
  retain_heap_fields(base, r->heap_desc);
  return alloc_tagged(KIV_TAG_RECORD, ptr_payload(r));
}

// r must not be null. The map takes its own references to key and value as each is set, so both
// the temporary box and the temporary key are dropped every round. Nested records stay records and
// are not converted.
KivMap* record_to_map(const SealedRecord* r) {
  KivMap* m = kiv_map_alloc_mixed(r->named_desc != nullptr ? r->named_desc->n : 0, 0);
  record_walk_fields(r->named_desc, &r, [&](const NamedField& f, const SealedRecord* rec) {
    TaggedVal* v = box_field_value(rec, f.offset, f.tag);
    OwnedString key(f.name);
    kiv_map_set(m, key.get(), v);
    kiv_tagged_release(v);
  });
  return m;
}

// Returns one shared descriptor for each named descriptor, listing just the fields that hold
// references. Entries are cached by address and never freed, so records can point at them without
// counting; a named descriptor must therefore stay in place and unchanged once used here.
const HeapDesc* build_heap_desc_from_named_desc(const NamedDesc* named) {
  if (named == nullptr) return nullptr;
  // Both statics are allocated and never destroyed, so they remain usable by code that runs during
  // program exit. The lock is held through the build, so two threads asking for the same
  // descriptor get the same result.
  static std::mutex* lock = new std::mutex();
  static auto* cache = new std::unordered_map<const NamedDesc*, const HeapDesc*>();
  std::lock_guard<std::mutex> guard(*lock);
  auto it = cache->find(named);
  if (it != cache->end()) return it->second;
  std::uint32_t n = 0;
  named_desc_for_each(named, [&](const NamedField& f) { n += f.tag >= KIV_FIELD_STRING && f.tag <= KIV_FIELD_RECORD; });
  auto* desc = static_cast<HeapDesc*>(mem_alloc_zeroed(sizeof(HeapDesc) + n * sizeof(HeapDescEntry), 8));
  // The first pass sized the block; this one fills it. The zeroed allocation starts desc->n at 0,
  // and it serves as the write position, so both passes must select the same fields.
  named_desc_for_each(named, [&](const NamedField& f) {
    if (f.tag >= KIV_FIELD_STRING && f.tag <= KIV_FIELD_RECORD)
      desc->entries[desc->n++] = HeapDescEntry{f.offset, f.tag - 5};
  });
  cache->emplace(named, desc);
  return desc;
}

// Makes the array and what it reaches immortal. Setting the count first stops the recursion on
// arrays that contain themselves. Kinds not listed in the switch have their elements left alone.
void freeze_array(ArrayHeader* a) {
  if (a == nullptr || is_immortal(a->count)) return;
  a->count = KIV_IMMORTAL_COUNT;
  switch (a->elem_kind) {
    case KIV_ELEM_TAGGED:
      for (std::uint64_t i = 0; i < a->length; ++i) freeze_slot(static_cast<TaggedVal*>(a->data)[i]);
      return;
    case KIV_ELEM_SEALED_PTR:
      for (std::uint64_t i = 0; i < a->length; ++i) freeze_sealed(static_cast<SealedRecord**>(a->data)[i]);
      return;
    case KIV_ELEM_SEALED:
      // Each element is addressed as if a header preceded it: with stride 24, element 2 starts at
      // byte 48, and a field 8 bytes past the header is found at byte 56.
      for (std::uint64_t i = 0; i < a->length; ++i)
        freeze_heap_fields(static_cast<std::uint8_t*>(a->data) + i * a->stride - sizeof(SealedRecord), a->heap_desc);
      return;
    default: return;
  }
}

// An immortal record is taken as fully handled, so its fields are not visited again; the count
// must be set before the walk for self-references to end.
void freeze_sealed(SealedRecord* r) {
  if (r == nullptr || is_immortal(r->count)) return;
  r->count = KIV_IMMORTAL_COUNT;
  freeze_heap_fields(reinterpret_cast<std::uint8_t*>(r), r->heap_desc);
}

}  // namespace kiv::rt

// Exposes record_release under a C name with the same behaviour: null and immortal records are
// accepted and left unchanged.
extern "C" void kiv_sealed_release_self(SealedRecord* r) { kiv::rt::record_release(r); }
