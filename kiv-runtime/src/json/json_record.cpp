// Decoding JSON objects into sealed records.
#include "json/json_record.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "rt/alloc.hpp"
#include "rt/string.hpp"

namespace kiv::rt::json {
namespace {

std::uint32_t align_up(std::uint32_t v, std::uint32_t a) { return (v + a - 1) & ~(a - 1); }

std::uint32_t entry_size(std::size_t name_len) { return align_up(static_cast<std::uint32_t>(18 + name_len), 8); }

// Names are at most 65535 bytes (the reader refuses longer keys); a longer one
// from elsewhere is cut at a code-point boundary so it can still be described.
std::string_view describable_name(std::string_view name) {
  if (name.size() <= 0xFFFF) return name;
  std::size_t n = 0xFFFF;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

const std::string& shape_key(const ShapeField* shape, std::size_t n, std::string& key) {
  key.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const ShapeField& f = shape[i];
    auto len = static_cast<std::uint16_t>(f.name.size());
    key.append(reinterpret_cast<const char*>(&len), sizeof len);
    key.append(f.name);
    key += static_cast<char>(f.tag);
    auto addr = reinterpret_cast<std::uintptr_t>(f.nested);
    key.append(reinterpret_cast<const char*>(&addr), sizeof addr);
  }
  return key;
}

struct DescriptorCache {
  std::mutex mu;
  std::unordered_map<std::string, Descriptors> map;
};

DescriptorCache& descriptor_cache() {
  static DescriptorCache* cache = new DescriptorCache();  // lives until the process ends
  return *cache;
}

const NamedDesc* build_named_desc(const ShapeField* shape, std::size_t n, const Layout& layout) {
  std::size_t total = 8;
  for (std::size_t i = 0; i < n; ++i) total += entry_size(shape[i].name.size());
  auto* block = static_cast<std::uint8_t*>(mem_alloc_zeroed(total));
  auto* desc = reinterpret_cast<NamedDesc*>(block);
  desc->n = static_cast<std::uint32_t>(n);
  std::uint8_t* p = desc->entries;
  for (std::size_t i = 0; i < n; ++i) {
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

const HeapDesc* build_heap_desc(const ShapeField* shape, std::size_t n, const Layout& layout) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m += owns_memory(shape[i].tag) ? 1 : 0;
  if (m == 0) return nullptr;
  auto* desc = static_cast<HeapDesc*>(mem_alloc_zeroed(sizeof(HeapDesc) + m * sizeof(HeapDescEntry)));
  desc->n = m;
  std::uint32_t j = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!owns_memory(shape[i].tag)) continue;
    desc->entries[j++] = HeapDescEntry{layout.offsets[i], shape[i].tag - 5};
  }
  return desc;
}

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

void fill_field(SealedRecord* r, std::uint32_t offset, std::uint32_t tag, const TaggedVal& v) {
  switch (tag) {
    case KIV_FIELD_INT32: store_at(r, offset, static_cast<std::uint32_t>(v.payload)); return;
    case KIV_FIELD_BOOLEAN: store_at(r, offset, static_cast<std::uint8_t>(v.payload != 0)); return;
    case KIV_FIELD_STRING: store_at(r, offset, v.tag == KIV_TAG_STRING ? v.payload : 0); return;
    default: store_at(r, offset, v.payload); return;
  }
}

// Shapes this thread has met, so that like objects find their descriptors
// without the shared lock and without building a key: a slot per hash of the
// shape, checked against the slot's NamedDesc itself; a newer shape takes
// over a slot.
struct LocalShape {
  std::uint64_t hash = 0;
  Descriptors descs;
  std::uint32_t size = 0;
};

constexpr std::size_t kLocalShapes = 1024;

struct ThreadShapes {
  std::vector<LocalShape> slots = std::vector<LocalShape>(kLocalShapes);
  // The slots of the last two shapes found, newest first: like objects mostly
  // come in turns (a row and an object nested in it), and a shape found here
  // needs no hash.
  std::size_t recent[2] = {0, 0};
  std::vector<ShapeField> fields;  // the shape of the record being built
  std::string key;                 // the shared cache's key of a new shape
  // Whether the last shape looked up was among those above: a shape met
  // again, worth remembering a key order for.
  bool last_found_here = false;
};

ThreadShapes& thread_shapes() {
  thread_local ThreadShapes t;
  return t;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

std::uint64_t shape_hash(const ShapeField* shape, std::size_t n) {
  std::uint64_t h = mix(0, n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view name = shape[i].name;
    std::size_t k = 0;
    for (; k + 8 <= name.size(); k += 8) {
      std::uint64_t w;
      std::memcpy(&w, name.data() + k, 8);
      h = mix(h, w);
    }
    std::uint64_t tail = 0;
    if (k < name.size()) std::memcpy(&tail, name.data() + k, name.size() - k);
    h = mix(h, tail ^ (std::uint64_t{shape[i].tag} << 56) ^ name.size());
    h = mix(h, reinterpret_cast<std::uintptr_t>(shape[i].nested));
  }
  return h;
}

const NamedDescEntry* entry_at(const std::uint8_t* p) { return reinterpret_cast<const NamedDescEntry*>(p); }

// Field names are short: a byte loop beats a call to memcmp for them.
bool same_bytes(const std::uint8_t* stored, std::string_view name) {
  if (name.size() > 16) return std::memcmp(stored, name.data(), name.size()) == 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (stored[i] != static_cast<std::uint8_t>(name[i])) return false;
  return true;
}

bool describes(const NamedDesc* d, const ShapeField* shape, std::size_t n) {
  if (d->n != n) return false;
  const std::uint8_t* p = d->entries;
  for (std::size_t i = 0; i < n; ++i) {
    const NamedDescEntry* e = entry_at(p);
    const ShapeField& f = shape[i];
    if (e->tag != f.tag || e->nested != f.nested || e->name_len != f.name.size() || !same_bytes(e->name, f.name))
      return false;
    p += entry_size(e->name_len);
  }
  return true;
}

}  // namespace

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

namespace {

// The pair the shared cache holds for the shape, built and inserted when
// absent.
Descriptors shared_descriptors(const ShapeField* shape, std::size_t n, const Layout& layout, const std::string& key) {
  DescriptorCache& cache = descriptor_cache();
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) return it->second;
  }
  Descriptors built{build_heap_desc(shape, n, layout), build_named_desc(shape, n, layout)};
  std::lock_guard<std::mutex> lock(cache.mu);
  auto [it, inserted] = cache.map.emplace(key, built);
  if (!inserted) {
    // A racing insert came first and stays; the pair built here would be
    // held by nothing once this record is gone.
    mem_free(const_cast<HeapDesc*>(built.heap));
    mem_free(const_cast<NamedDesc*>(built.named));
  }
  return it->second;
}

}  // namespace

Descriptors get_or_build_descriptors(const ShapeField* shape, std::size_t n, std::uint32_t& size) {
  ThreadShapes& local = thread_shapes();
  for (int i = 0; i < 2; ++i) {
    const LocalShape& seen = local.slots[local.recent[i]];
    if (seen.descs.named != nullptr && describes(seen.descs.named, shape, n)) {
      if (i == 1) std::swap(local.recent[0], local.recent[1]);
      size = seen.size;
      local.last_found_here = true;
      return seen.descs;
    }
  }
  std::uint64_t hash = shape_hash(shape, n);
  std::size_t index = hash & (kLocalShapes - 1);
  local.recent[1] = local.recent[0];
  local.recent[0] = index;
  LocalShape& slot = local.slots[index];
  local.last_found_here = slot.descs.named != nullptr && slot.hash == hash && describes(slot.descs.named, shape, n);
  if (local.last_found_here) {
    size = slot.size;
    return slot.descs;
  }
  std::vector<std::uint32_t> tags;
  tags.reserve(n);
  for (std::size_t i = 0; i < n; ++i) tags.push_back(shape[i].tag);
  Layout layout = compute_layout(tags);
  Descriptors d = shared_descriptors(shape, n, layout, shape_key(shape, n, local.key));
  slot = LocalShape{hash, d, layout.size};
  size = layout.size;
  return d;
}

namespace {

SealedRecord* new_record(const Descriptors& descs, std::uint32_t size) {
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(size < 24 ? 24 : size));
  r->count = 1;
  r->size = size;
  r->heap_desc = descs.heap;
  r->named_desc = descs.named;
  return r;
}

const NamedDesc* nested_of_slot(const TaggedVal& v) {
  return reinterpret_cast<const SealedRecord*>(static_cast<std::uintptr_t>(v.payload))->named_desc;
}

}  // namespace

SealedRecord* sealed_from_slots(const SlotMember* members, std::size_t n) {
  std::vector<ShapeField>& shape = thread_shapes().fields;
  shape.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t tag = field_tag_of_slot(members[i].slot);
    const NamedDesc* nested = nullptr;
    if (tag == KIV_FIELD_RECORD) nested = nested_of_slot(members[i].slot);
    shape.push_back(ShapeField{describable_name(members[i].key), tag, nested});
  }
  std::uint32_t size = 24;
  Descriptors descs = get_or_build_descriptors(shape.data(), n, size);
  SealedRecord* r = new_record(descs, size);
  const std::uint8_t* p = descs.named->entries;
  for (std::size_t i = 0; i < n; ++i) {
    const NamedDescEntry* e = entry_at(p);
    fill_field(r, e->offset, e->tag, members[i].slot);
    p += entry_size(e->name_len);
  }
  return r;
}

namespace {

// A remembered key order: the keys' bytes end to end, and for each text
// position the field it fills.
// The slot's own tag is what is compared (a null and a string fill the same
// field, but remember an order each), and saves mapping each slot to its
// field tag.
struct OrderedField {
  std::uint32_t offset;
  std::uint8_t field_tag;
  std::uint8_t slot_tag;
  std::uint16_t key_len;
  std::uint32_t key_at;
  const NamedDesc* nested;  // for a Record slot
};

struct KnownOrder {
  std::vector<OrderedField> fields;
  std::string keys;
  Descriptors descs;  // named is null while the slot is unused
  std::uint32_t size = 0;
};

constexpr std::size_t kKnownOrders = 256;

struct ThreadOrders {
  std::vector<KnownOrder> slots = std::vector<KnownOrder>(kKnownOrders);
  KnownOrder* last_miss = nullptr;  // the slot the last failed lookup looked at
};

ThreadOrders& thread_orders() {
  thread_local ThreadOrders orders;
  return orders;
}

// Where an order is remembered: a slot per count, first and last key and
// field tags, so that the kinds of one document (a row, the objects nested in
// it, rows whose numbers differ in kind) mostly keep a slot each. A newer
// order takes over a slot.
KnownOrder& order_slot(const SlotMember* members, std::size_t n) {
  std::uint64_t h = mix(0, n);
  if (n != 0) {
    // The first byte and the length only: bytes copied into a word and read
    // back whole would stall on the store.
    for (std::string_view key : {members[0].key, members[n - 1].key}) {
      std::uint64_t head = key.empty() ? 0 : static_cast<unsigned char>(key[0]);
      h = mix(h, head ^ (std::uint64_t{key.size()} << 8));
    }
  }
  std::uint64_t tags = 0;
  for (std::size_t i = 0; i < n; ++i) tags = (tags << 5 | tags >> 59) ^ members[i].slot.tag;
  return thread_orders().slots[mix(h, tags) & (kKnownOrders - 1)];
}

bool order_matches(const KnownOrder& k, const SlotMember* members, std::size_t n) {
  if (k.descs.named == nullptr || k.fields.size() != n) return false;
  const auto* keys = reinterpret_cast<const std::uint8_t*>(k.keys.data());
  for (std::size_t i = 0; i < n; ++i) {
    const OrderedField& f = k.fields[i];
    const SlotMember& m = members[i];
    if (m.slot.tag != f.slot_tag || m.key.size() != f.key_len || !same_bytes(keys + f.key_at, m.key)) return false;
    if (f.slot_tag == KIV_TAG_RECORD && nested_of_slot(m.slot) != f.nested) return false;
  }
  return true;
}

const NamedDescEntry* entry_named(const NamedDesc* d, std::string_view name) {
  const std::uint8_t* p = d->entries;
  for (std::uint32_t i = 0; i < d->n; ++i) {
    const NamedDescEntry* e = entry_at(p);
    if (e->name_len == name.size() && std::memcmp(e->name, name.data(), name.size()) == 0) return e;
    p += entry_size(e->name_len);
  }
  return nullptr;
}

}  // namespace

SealedRecord* sealed_from_known_order(const SlotMember* members, std::size_t n) {
  KnownOrder& k = order_slot(members, n);
  if (!order_matches(k, members, n)) {
    thread_orders().last_miss = &k;
    return nullptr;
  }
  SealedRecord* r = new_record(k.descs, k.size);
  for (std::size_t i = 0; i < n; ++i) fill_field(r, k.fields[i].offset, k.fields[i].field_tag, members[i].slot);
  return r;
}

void remember_order(const SlotMember* members, std::size_t n, const SealedRecord* r) {
  // A shape met for the first time (or long ago) is mostly one of many that
  // do not repeat; its order would only push out one that does.
  ThreadOrders& orders = thread_orders();
  KnownOrder* slot = std::exchange(orders.last_miss, nullptr);
  if (slot == nullptr || !thread_shapes().last_found_here) return;
  KnownOrder& k = *slot;
  k.descs = Descriptors{};
  k.fields.clear();
  k.keys.clear();
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view key = members[i].key;
    const NamedDescEntry* e = key.size() <= 0xFFFF ? entry_named(r->named_desc, key) : nullptr;
    if (e == nullptr) return;  // a name cut to fit: left to the full lookup
    k.fields.push_back(OrderedField{e->offset, static_cast<std::uint8_t>(e->tag), members[i].slot.tag,
                                    static_cast<std::uint16_t>(key.size()), static_cast<std::uint32_t>(k.keys.size()),
                                    e->nested});
    k.keys.append(key);
  }
  k.descs = Descriptors{r->heap_desc, r->named_desc};
  k.size = r->size;
}

SealedRecord* json_object_to_sealed(const Doc& object) {
  std::vector<SlotMember> members;
  members.reserve(object.members.size());
  for (const Member& m : object.members) members.push_back(SlotMember{m.key, json_to_slot(m.value)});
  return sealed_from_slots(members.data(), members.size());
}

}  // namespace kiv::rt::json
