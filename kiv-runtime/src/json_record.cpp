// Decoding JSON objects into sealed records.
#include "json_record.hpp"

#include <cstring>
#include <mutex>
#include <unordered_map>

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

std::string shape_key(const std::vector<ShapeField>& shape) {
  std::string key;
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

struct DescriptorCache {
  std::mutex mu;
  std::unordered_map<std::string, Descriptors> map;
};

DescriptorCache& descriptor_cache() {
  static DescriptorCache* cache = new DescriptorCache();  // lives until the process ends
  return *cache;
}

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

template <typename T>
void store_at(SealedRecord* r, std::uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<std::uint8_t*>(r) + offset, &value, sizeof value);
}

double unsigned_as_double(std::uint64_t v) { return static_cast<double>(v); }

void fill_field(SealedRecord* r, std::uint32_t offset, std::uint32_t tag, const Doc& d, SealedRecord* nested) {
  switch (tag) {
    case KIV_FIELD_INT32:
      store_at(r, offset, d.kind == Kind::Signed ? static_cast<std::int32_t>(d.sint) : static_cast<std::int32_t>(d.uint));
      return;
    case KIV_FIELD_INT64:
      store_at(r, offset, d.kind == Kind::Signed ? d.sint : static_cast<std::int64_t>(d.uint));
      return;
    case KIV_FIELD_FLOAT64:
      store_at(r, offset, d.kind == Kind::Double ? d.num : unsigned_as_double(d.uint));
      return;
    case KIV_FIELD_BOOLEAN: store_at(r, offset, static_cast<std::uint8_t>(d.boolean ? 1 : 0)); return;
    case KIV_FIELD_STRING:
      store_at(r, offset, d.kind == Kind::String ? make_string(d.text) : static_cast<KivString*>(nullptr));
      return;
    case KIV_FIELD_ARRAY: store_at(r, offset, json_array_to_tagged_array(d)); return;
    case KIV_FIELD_RECORD: store_at(r, offset, nested); return;
    default: return;
  }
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

Descriptors get_or_build_descriptors(const std::vector<ShapeField>& shape) {
  DescriptorCache& cache = descriptor_cache();
  std::string key = shape_key(shape);
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.map.find(key);
    if (it != cache.map.end()) return it->second;
  }
  std::vector<std::uint32_t> tags;
  tags.reserve(shape.size());
  for (const ShapeField& f : shape) tags.push_back(f.tag);
  Layout layout = compute_layout(tags);
  Descriptors built{build_heap_desc(shape, layout), build_named_desc(shape, layout)};
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.map.emplace(std::move(key), built);  // a racing insert that came first stays
  return built;
}

SealedRecord* json_object_to_sealed(const Doc& object) {
  const std::size_t n = object.members.size();
  std::vector<ShapeField> shape;
  std::vector<SealedRecord*> nested(n, nullptr);
  std::vector<std::uint32_t> tags;
  shape.reserve(n);
  tags.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Member& m = object.members[i];
    std::uint32_t tag = field_tag_of(m.value);
    const NamedDesc* nested_desc = nullptr;
    if (tag == KIV_FIELD_RECORD) {
      nested[i] = json_object_to_sealed(m.value);
      nested_desc = nested[i]->named_desc;
    }
    shape.push_back(ShapeField{describable_name(m.key), tag, nested_desc});
    tags.push_back(tag);
  }
  Descriptors descs = get_or_build_descriptors(shape);
  Layout layout = compute_layout(tags);
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(layout.size < 24 ? 24 : layout.size));
  r->count = 1;
  r->size = layout.size;
  r->heap_desc = descs.heap;
  r->named_desc = descs.named;
  for (std::size_t i = 0; i < n; ++i) fill_field(r, layout.offsets[i], tags[i], object.members[i].value, nested[i]);
  return r;
}

}  // namespace kiv::rt::json
