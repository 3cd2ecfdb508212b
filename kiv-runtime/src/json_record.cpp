// Decoding JSON objects into sealed records.
#include "json_record.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "rt/alloc.hpp"
#include "rt/string.hpp"

namespace kiv::rt::json {
namespace {

// `a` must be a power of two, as the mask depends on it: align_up(29, 8) is 36 & ~7, which is 32.
std::uint32_t align_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) & ~(a - 1); }

// The fixed fields take 18 bytes and the name follows them. A 5-byte name gives 23, rounded to 24;
// the rounding keeps the next entry's pointer aligned.
std::uint32_t entry_size(std::size_t name_len) { return align_up(static_cast<std::uint32_t>(18 + name_len), 8); }

// Names are at most 65535 bytes (the reader refuses longer keys); a longer one
// from elsewhere is cut at a code-point boundary so it can still be described.
std::string_view describable_name(std::string_view name) {
  if (name.size() <= 0xFFFF) return name;
  // name[n] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so the cut moves back to that character's lead byte.
  std::size_t n = 0xFFFF;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// The length before each name keeps shapes apart: "ab","c" and "a","bc" would otherwise run
// together. Field order counts. A nested shape is represented by its descriptor's address, which
// works because equal shapes share one descriptor.
const std::string& shape_key(const std::vector<ShapeField>& shape, std::string& key) {
  key.clear();
  for (const ShapeField& f : shape) {
    auto len = static_cast<std::uint16_t>(f.name.size());
    key.append(reinterpret_cast<const char*>(&len), sizeof len);
    key.append(f.name);
    key += static_cast<char>(f.tag);
    auto addr = reinterpret_cast<std::uintptr_t>(f.nested);
    key.append(reinterpret_cast<const char*>(&addr), sizeof addr);
  }
  return key;
}

// Shared by all threads; `mu` guards `map`. Entries are not removed, so records and thread-local
// maps can keep the raw pointers.
struct DescriptorCache {
  std::mutex mu;
  std::unordered_map<std::string, Descriptors> map;
};

DescriptorCache& descriptor_cache() {
  static DescriptorCache* cache = new DescriptorCache();  // lives until the process ends
  return *cache;
}

// Packs entries of varying length behind an 8-byte header. `layout` must come from the same fields
// in the same order, and the size sum and the write loop must both step by entry_size, or the
// writes would leave the block.
const NamedDesc* build_named_desc(const std::vector<ShapeField>& shape, const Layout& layout) {
  std::size_t total = 8;
  for (const ShapeField& f : shape) total += entry_size(f.name.size());
  auto* block = static_cast<std::uint8_t*>(mem_alloc_zeroed(total));
  auto* desc = reinterpret_cast<NamedDesc*>(block);
  desc->n = static_cast<std::uint32_t>(shape.size());
  std::uint8_t* p = desc->entries;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    auto* e = reinterpret_cast<NamedDescEntry*>(p);
    e->offset = layout.offsets[i];
    e->tag = shape[i].tag;
    e->nested = shape[i].tag == KIV_FIELD_RECORD ? shape[i].nested : nullptr;
    e->name_len = static_cast<std::uint16_t>(shape[i].name.size());
    std::memcpy(e->name, shape[i].name.data(), shape[i].name.size());
    p += entry_size(shape[i].name.size());
  }
  return desc;
}

bool owns_memory(std::uint32_t tag) {
  return tag == KIV_FIELD_STRING || tag == KIV_FIELD_ARRAY || tag == KIV_FIELD_RECORD;
}

// Lists only the fields that hold pointers, counted first because the block is sized by them. A
// shape without such fields gets null rather than an empty list.
const HeapDesc* build_heap_desc(const std::vector<ShapeField>& shape, const Layout& layout) {
  std::uint32_t m = 0;
  for (const ShapeField& f : shape) m += owns_memory(f.tag) ? 1 : 0;
  if (m == 0) return nullptr;
  auto* desc = static_cast<HeapDesc*>(mem_alloc_zeroed(sizeof(HeapDesc) + m * sizeof(HeapDescEntry)));
  desc->n = m;
  std::uint32_t j = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (!owns_memory(shape[i].tag)) continue;
    desc->entries[j++] = HeapDescEntry{layout.offsets[i], shape[i].tag - 5};
  }
  return desc;
}

// The type of `value` decides how many bytes are written, so callers cast to the exact width of
// the field.
template <typename T>
void store_at(SealedRecord* r, std::uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(r) + offset, &value, sizeof value);
}

std::uint32_t field_tag_of_slot(const TaggedVal& v) {
  switch (v.tag) {
    case KIV_TAG_INT32: return KIV_FIELD_INT32;
    case KIV_TAG_INT64: return KIV_FIELD_INT64;
    case KIV_TAG_FLOAT64: return KIV_FIELD_FLOAT64;
    case KIV_TAG_BOOLEAN: return KIV_FIELD_BOOLEAN;
    case KIV_TAG_ARRAY: return KIV_FIELD_ARRAY;
    case KIV_TAG_RECORD: return KIV_FIELD_RECORD;
    default: return KIV_FIELD_STRING;  // String, or Null as a null string
  }
}

// The widths here must match compute_layout: 4 bytes for INT32, 1 for BOOLEAN, 8 for the rest.
// Pointers are copied as they stand, with no count raised. The string case checks the slot's own
// tag so that Null is stored as a null pointer.
void fill_field(SealedRecord* r, std::uint32_t offset, std::uint32_t tag, const TaggedVal& v) {
  switch (tag) {
    case KIV_FIELD_INT32: store_at(r, offset, static_cast<std::uint32_t>(v.payload)); return;
    case KIV_FIELD_BOOLEAN: store_at(r, offset, static_cast<std::uint8_t>(v.payload != 0)); return;
    case KIV_FIELD_STRING: store_at(r, offset, v.tag == KIV_TAG_STRING ? v.payload : 0); return;
    default: store_at(r, offset, v.payload); return;
  }
}

// Shapes seen recently by this thread, so like rows skip the shared lock.
struct ThreadShapes {
  // Reused for each lookup, so a hit needs no new key string once the buffer has grown.
  std::string key;
  std::unordered_map<std::string, Descriptors> map;
};

ThreadShapes& thread_shapes() {
  thread_local ThreadShapes t;
  return t;
}

}  // namespace

// Fields keep their order and start after the 24-byte header, each aligned to its own size. INT32,
// BOOLEAN, STRING land at 24, 28 and 32 (29 rounded up), for a size of 40.
Layout compute_layout(const std::vector<std::uint32_t>& tags) {
  Layout l;
  std::uint32_t pos = 24;
  l.offsets.reserve(tags.size());
  for (std::uint32_t tag : tags) {
    std::uint32_t size = tag == KIV_FIELD_INT32 ? 4 : tag == KIV_FIELD_BOOLEAN ? 1 : 8;
    std::uint32_t offset = align_up(pos, size);
    l.offsets.push_back(offset);
    pos = offset + size;
  }
  l.size = align_up(pos, 8);
  return l;
}

// Picks the narrowest type that holds the number: 3000000000 becomes INT64, and 2^63 or more
// becomes FLOAT64. For Signed only the lower bound is tested, which relies on that kind holding
// negative numbers.
std::uint32_t field_tag_of(const Doc& d) {
  switch (d.kind) {
    case Kind::Unsigned:
      if (d.uint <= 0x7FFFFFFFull) return KIV_FIELD_INT32;
      return d.uint < (1ull << 63) ? KIV_FIELD_INT64 : KIV_FIELD_FLOAT64;
    case Kind::Signed: return d.sint >= INT32_MIN ? KIV_FIELD_INT32 : KIV_FIELD_INT64;
    case Kind::Double: return KIV_FIELD_FLOAT64;
    case Kind::Boolean: return KIV_FIELD_BOOLEAN;
    case Kind::Array: return KIV_FIELD_ARRAY;
    case Kind::Object: return KIV_FIELD_RECORD;
    case Kind::Null:
    case Kind::String: return KIV_FIELD_STRING;
  }
  return KIV_FIELD_STRING;
}

// The pair the cache holds for the shape, built and inserted when absent;
// `winner` gets the same pair (another thread's when it inserted first).
Descriptors shared_descriptors(const std::vector<ShapeField>& shape, const std::string& key, Descriptors& winner);

Descriptors get_or_build_descriptors(const std::vector<ShapeField>& shape) {
  ThreadShapes& local = thread_shapes();
  shape_key(shape, local.key);
  auto hit = local.map.find(local.key);
  if (hit != local.map.end()) return hit->second;
  Descriptors winner;
  Descriptors d = shared_descriptors(shape, local.key, winner);
  // Dropping the whole map loses nothing: the descriptors belong to the shared cache, and the next
  // lookup finds them there.
  if (local.map.size() > 4096) local.map.clear();
  local.map.emplace(local.key, winner);
  return d;
}

Descriptors shared_descriptors(const std::vector<ShapeField>& shape, const std::string& key, Descriptors& winner) {
  DescriptorCache& cache = descriptor_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) return winner = it->second;
  }
  // Built without the lock, so other threads are not held up by the allocation. Two threads may
  // therefore build the same shape, which the second locked step settles.
  std::vector<std::uint32_t> tags;
  tags.reserve(shape.size());
  for (const ShapeField& f : shape) tags.push_back(f.tag);
  Layout layout = compute_layout(tags);
  Descriptors built{build_heap_desc(shape, layout), build_named_desc(shape, layout)};
  std::lock_guard<std::mutex> lock(cache.mu);
  // emplace leaves an existing entry alone, so `it` is the pair everyone shares whether or not
  // this thread was first. One address per shape matters, since parent keys contain it.
  auto [it, inserted] = cache.map.emplace(key, built);
  winner = it->second;
  if (!inserted) {
    // A racing insert came first and stays; the pair built here would be
    // held by nothing once this record is gone.
    mem_free(const_cast<HeapDesc*>(built.heap));
    mem_free(const_cast<NamedDesc*>(built.named));
  }
  return winner;
}

// Makes one field per member in the given order, repeated names included. The payloads move into
// the record without being cloned.
SealedRecord* sealed_from_slots(const SlotMember* members, std::size_t n) {
  std::vector<ShapeField> shape;
  std::vector<std::uint32_t> tags;
  shape.reserve(n);
  tags.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t tag = field_tag_of_slot(members[i].slot);
    // An inner record is sealed before its parent, so its descriptor already exists and can become
    // part of the parent's shape.
    const NamedDesc* nested = nullptr;
    if (tag == KIV_FIELD_RECORD)
      nested = reinterpret_cast<const SealedRecord*>(static_cast<std::uintptr_t>(members[i].slot.payload))->named_desc;
    shape.push_back(ShapeField{describable_name(members[i].key), tag, nested});
    tags.push_back(tag);
  }
  Descriptors descs = get_or_build_descriptors(shape);
  // The cache keeps descriptors but no layout. Computing it again from the same tags gives the
  // offsets the descriptors were built with.
  Layout layout = compute_layout(tags);
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(layout.size < 24 ? 24 : layout.size));
  r->count = 1;
  r->size = layout.size;
  r->heap_desc = descs.heap;
  r->named_desc = descs.named;
  for (std::size_t i = 0; i < n; ++i) fill_field(r, layout.offsets[i], tags[i], members[i].slot);
  return r;
}

// Values become slots first, because the field types are then read from the slots, not from the
// document. The kind of `object` is not checked.
SealedRecord* json_object_to_sealed(const Doc& object) {
  std::vector<SlotMember> members;
  members.reserve(object.members.size());
  for (const Member& m : object.members) members.push_back(SlotMember{m.key, json_to_slot(m.value)});
  return sealed_from_slots(members.data(), members.size());
}

}  // namespace kiv::rt::json
