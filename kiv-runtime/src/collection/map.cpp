// Maps: insertion-ordered, hashed, string- or Int64-keyed.
#include "rt/map.hpp"

#include <cmath>
#include <cstring>

#include "kiv/runtime/dynamic.h"
#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/string_block.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

constexpr std::uint32_t LINEAR_SCAN_MAX = 8;
constexpr int EQ_DEPTH_LIMIT = 256;

thread_local TaggedVal GET_SCRATCH[8];
thread_local std::uint32_t GET_SCRATCH_IDX = 0;

const TaggedVal* scratch_copy(const TaggedVal& slot) {
  GET_SCRATCH_IDX = (GET_SCRATCH_IDX + 1) % 8;
  TaggedVal& s = GET_SCRATCH[GET_SCRATCH_IDX];
  s = TaggedVal{slot.tag, {}, slot.payload};
  return &s;
}

KivString* key_string(std::uint64_t word) { return reinterpret_cast<KivString*>(static_cast<std::uintptr_t>(word)); }

// A slot is picked by the hash's low bits. A product's low bits hold only the
// key's low bits, so keys that are multiples of a large power of two (ids in
// the high bits) met in a handful of slots and each lookup probed along the
// whole run. Folding the high half down before and after the multiply makes
// every bit of the key reach them.
std::uint64_t int_key_hash(std::int64_t key) {
  std::uint64_t h = static_cast<std::uint64_t>(key);
  h = (h ^ (h >> 33)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}

std::uint64_t bytes_key_hash(std::string_view key) {
  return string_hash_of(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

bool has_storage(const KivMap* m) { return m != nullptr && m->len != 0 && m->keys != nullptr && m->values != nullptr; }

// Position of the key in insertion order, or -1.
template <typename Matches>
std::int64_t find_pos(const KivMap* m, std::uint64_t hash, Matches&& matches) {
  if (!has_storage(m)) return -1;
  if (m->index == nullptr) {
    for (std::uint32_t i = 0; i < m->len; ++i)
      if (matches(m->keys[i])) return i;
    return -1;
  }
  std::uint32_t mask = m->index_cap - 1;
  for (std::uint32_t probe = static_cast<std::uint32_t>(hash) & mask;; probe = (probe + 1) & mask) {
    std::uint32_t slot = m->index[probe];
    if (slot == 0) return -1;
    if (matches(m->keys[slot - 1])) return slot - 1;
  }
}

std::int64_t find_bytes(const KivMap* m, std::string_view key) {
  if (m == nullptr || map_has_int_keys(m)) return -1;
  return find_pos(m, m->index != nullptr ? bytes_key_hash(key) : 0, [&](std::uint64_t word) {
    const KivString* k = key_string(word);
    return k != nullptr && string_view_of(k) == key;
  });
}

std::int64_t find_int(const KivMap* m, std::int64_t key) {
  if (m == nullptr || !map_has_int_keys(m)) return -1;
  return find_pos(m, int_key_hash(key), [&](std::uint64_t word) { return static_cast<std::int64_t>(word) == key; });
}

std::uint64_t word_hash(const KivMap* m, std::uint64_t word) {
  if (map_has_int_keys(m)) return int_key_hash(static_cast<std::int64_t>(word));
  KivString* k = key_string(word);
  return k == nullptr ? 0 : string_hash(k);
}

void index_insert(KivMap* m, std::uint32_t pos) {
  std::uint32_t mask = m->index_cap - 1;
  std::uint32_t probe = static_cast<std::uint32_t>(word_hash(m, m->keys[pos])) & mask;
  while (m->index[probe] != 0) probe = (probe + 1) & mask;
  m->index[probe] = pos + 1;
}

void rebuild_index(KivMap* m) {
  std::uint32_t cap = 16;
  while (cap < m->capacity * 2) cap *= 2;
  mem_free(m->index);
  m->index = static_cast<std::uint32_t*>(mem_alloc_zeroed(sizeof(std::uint32_t) * cap, 8));
  m->index_cap = cap;
  for (std::uint32_t i = 0; i < m->len; ++i) index_insert(m, i);
}

// Marker of a map whose key list and values live in its own block, right
// after the header, until the map outgrows them.
constexpr std::uint32_t MARKER_INLINE_ENTRIES = 0xFFFFFFFDu;
constexpr std::uint32_t MARKER_PLAIN = 0xFFFFFFFFu;

bool entries_inline(const KivMap* m) {
  return m->marker == MARKER_INLINE_ENTRIES && m->keys == reinterpret_cast<const std::uint64_t*>(m + 1);
}

// The block of a map holding `capacity` entries inline.
std::size_t inline_map_bytes(std::uint32_t capacity) {
  return sizeof(KivMap) + (sizeof(std::uint64_t) + sizeof(TaggedVal)) * std::size_t{capacity};
}

// Inline entries cannot be reallocated: they move to blocks of their own.
void move_entries_out(KivMap* m, std::uint32_t grown) {
  auto* keys = static_cast<std::uint64_t*>(mem_alloc(sizeof(std::uint64_t) * grown, 8));
  auto* values = static_cast<TaggedVal*>(mem_alloc(sizeof(TaggedVal) * grown, 8));
  std::memcpy(keys, m->keys, sizeof(std::uint64_t) * m->len);
  std::memcpy(values, m->values, sizeof(TaggedVal) * m->len);
  m->keys = keys;
  m->values = values;
  m->marker = MARKER_PLAIN;
}

// Makes room for one more entry, adopting blocks built directly by other code.
void reserve_one(KivMap* m) {
  if (m->capacity == 0 && entries_inline(m)) {
    move_entries_out(m, 8);  // an empty map whose block held no room
    m->capacity = 8;
  }
  if (m->capacity == 0) m->capacity = 8;
  if (m->keys == nullptr) m->keys = static_cast<std::uint64_t*>(mem_alloc(sizeof(std::uint64_t) * m->capacity, 8));
  if (m->values == nullptr) m->values = static_cast<TaggedVal*>(mem_alloc(sizeof(TaggedVal) * m->capacity, 8));
  if (m->len < m->capacity) return;
  std::uint32_t grown = m->capacity * 2;
  if (entries_inline(m)) {
    move_entries_out(m, grown);
  } else {
    m->keys = mem_grow(m->keys, grown);
    m->values = mem_grow(m->values, grown);
  }
  m->capacity = grown;
  if (m->index != nullptr) rebuild_index(m);
}

void replace_value(KivMap* m, std::int64_t pos, const TaggedVal* slot) {
  TaggedVal& old = m->values[pos];
  retain_tagged_payload(slot->tag, slot->payload);
  TaggedVal previous = old;
  old = TaggedVal{slot->tag, {}, slot->payload};
  release_tagged_payload(previous.tag, previous.payload);
}

void append_entry(KivMap* m, std::uint64_t key_word, const TaggedVal* slot) {
  reserve_one(m);
  retain_tagged_payload(slot->tag, slot->payload);
  std::uint32_t pos = m->len++;
  m->keys[pos] = key_word;
  m->values[pos] = TaggedVal{slot->tag, {}, slot->payload};
  if (m->index != nullptr) {
    index_insert(m, pos);
  } else if (m->len > LINEAR_SCAN_MAX) {
    rebuild_index(m);
  }
}

const TaggedVal NULL_SLOT{KIV_TAG_NULL, {}, 0};

// Nesting of map comparisons on this thread: values compare through
// kiv_tagged_eq, which comes back here for nested maps, so the depth cannot be
// passed along; a value that contains itself ends as unequal.
thread_local int EQ_DEPTH = 0;

bool maps_equal(const KivMap* a, const KivMap* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  std::uint32_t alen = has_storage(a) ? a->len : 0, blen = has_storage(b) ? b->len : 0;
  if (alen != blen) return false;
  if (alen == 0) return true;
  if (map_has_int_keys(a) != map_has_int_keys(b)) return false;
  if (EQ_DEPTH > EQ_DEPTH_LIMIT) return false;
  ++EQ_DEPTH;
  bool same = true;
  for (std::uint32_t i = 0; same && i < alen; ++i) {
    std::int64_t pos = map_has_int_keys(a) ? find_int(b, static_cast<std::int64_t>(a->keys[i]))
                                           : find_bytes(b, string_view_of(key_string(a->keys[i])));
    same = pos >= 0 && kiv_tagged_eq(&a->values[i], &b->values[pos]);
  }
  --EQ_DEPTH;
  return same;
}

// Capacity 0 allocates no entry blocks; the first set makes them.
KivMap* map_block(std::uint32_t cap) {
  auto* m = mem_new_zeroed<KivMap>();
  m->count = 1;
  m->capacity = cap;
  m->marker = MARKER_PLAIN;
  if (cap != 0) {
    m->keys = static_cast<std::uint64_t*>(mem_alloc(sizeof(std::uint64_t) * cap, 8));
    m->values = static_cast<TaggedVal*>(mem_alloc(sizeof(TaggedVal) * cap, 8));
  }
  return m;
}

KivMap* map_new(std::uint32_t n) {
  std::uint32_t cap = 8;
  while (cap < n) cap *= 2;
  return map_block(cap);
}

// Strings are most of what maps hold: releasing them here spares a call or
// two per entry.
void release_string(KivString* s) {
  if (s != nullptr && !string_is_immortal(s) && --s->count == 0) give_string_block(s);
}

void map_free_contents(KivMap* m) {
  if (has_storage(m)) {
    bool int_keys = map_has_int_keys(m);
    for (std::uint32_t i = 0; i < m->len; ++i) {
      if (!int_keys) release_string(key_string(m->keys[i]));
      const TaggedVal& v = m->values[i];
      if (v.tag == KIV_TAG_STRING) release_string(reinterpret_cast<KivString*>(static_cast<std::uintptr_t>(v.payload)));
      else release_tagged_payload(v.tag, v.payload);
    }
  }
  bool inline_entries = entries_inline(m);
  if (!inline_entries) {
    if (m->keys != nullptr) mem_free(m->keys);
    if (m->values != nullptr) mem_free(m->values);
  }
  if (m->index != nullptr) mem_free(m->index);
  // Entries still inline tell the block's size; a map that moved them out or
  // was built elsewhere goes back to the allocator.
  std::size_t bytes = inline_entries ? inline_map_bytes(m->capacity) : 0;
  if (poolable_size(bytes)) pooled_block_give(m, bytes);
  else mem_free(m);
}

}  // namespace

KivMap* map_with_room(std::uint32_t capacity) { return map_block(capacity); }

// A map made with no room is a bare header that still counts as holding its
// (no) entries inline, so its block's size is known when it is freed.
KivMap* map_with_inline_room(std::uint32_t capacity) {
  std::size_t bytes = inline_map_bytes(capacity);
  auto* m = static_cast<KivMap*>(poolable_size(bytes) ? pooled_block_take(bytes) : mem_alloc(bytes, 8));
  std::memset(m, 0, sizeof(KivMap));
  m->count = 1;
  m->capacity = capacity;
  m->marker = MARKER_INLINE_ENTRIES;
  m->keys = reinterpret_cast<std::uint64_t*>(m + 1);
  m->values = reinterpret_cast<TaggedVal*>(m->keys + capacity);
  return m;
}

KivMap* map_with_new_keys(KivString* const* keys, std::uint32_t n) {
  KivMap* m = map_with_inline_room(n);
  m->key_kind = KIV_MAP_STRING_KEYS;
  for (std::uint32_t i = 0; i < n; ++i) {
    string_retain(keys[i]);
    m->keys[i] = ptr_payload(keys[i]);
  }
  m->len = n;
  if (n > LINEAR_SCAN_MAX) rebuild_index(m);
  return m;
}

void map_seal_new_entries(KivMap* m, std::uint32_t n) {
  m->len = n;
  if (n > LINEAR_SCAN_MAX) rebuild_index(m);
}

TaggedVal* map_emplace_new_key(KivMap* m, KivString* key) {
  if (m->len == 0) m->key_kind = KIV_MAP_STRING_KEYS;
  reserve_one(m);
  string_retain(key);
  std::uint32_t pos = m->len++;
  m->keys[pos] = ptr_payload(key);
  if (m->index != nullptr) {
    index_insert(m, pos);
  } else if (m->len > LINEAR_SCAN_MAX) {
    rebuild_index(m);
  }
  return &m->values[pos];
}

void map_append_new_key(KivMap* m, KivString* key, TaggedVal value) {
  *map_emplace_new_key(m, key) = TaggedVal{value.tag, {}, value.payload};
}

void map_set_owned(KivMap* m, std::string_view key, TaggedVal slot) {
  OwnedString k(key);
  kiv_map_set(m, k.get(), &slot);
  release_tagged_payload(slot.tag, slot.payload);
}

void map_set_text(KivMap* m, std::string_view key, std::string_view value) {
  map_set_owned(m, key, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(make_string(value))});
}

KivMap* dynamic_to_map(const TaggedVal* v) {
  if (v == nullptr || v->payload == 0) return nullptr;
  switch (v->tag) {
    case KIV_TAG_MAP: {
      auto* m = payload_ptr<KivMap>(v);
      if (static_cast<std::int32_t>(m->count) >= 0) ++m->count;
      return m;
    }
    case KIV_TAG_RECORD: return record_to_map(payload_ptr<SealedRecord>(v));
    case KIV_TAG_SUMNODE: return kiv_sumnode_materialize(payload_ptr<SumNode>(v));
    default: return nullptr;
  }
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivMap* kiv_map_alloc(uint32_t, uint32_t) { return map_new(8); }
KivMap* kiv_map_alloc_mixed(uint32_t n, uint32_t) { return map_new(n); }

void kiv_map_set(KivMap* m, KivString* key, const TaggedVal* slot) {
  if (m == nullptr || key == nullptr) return;
  if (m->len == 0) m->key_kind = KIV_MAP_STRING_KEYS;
  if (map_has_int_keys(m)) return;
  const TaggedVal* value = slot != nullptr ? slot : &NULL_SLOT;
  std::int64_t pos = find_bytes(m, string_view_of(key));
  if (pos >= 0) {
    replace_value(m, pos, value);
    return;
  }
  string_retain(key);
  append_entry(m, ptr_payload(key), value);
}

void kiv_map_set_int(KivMap* m, int64_t key, const TaggedVal* slot) {
  if (m == nullptr) return;
  if (m->len == 0) m->key_kind = KIV_MAP_INT_KEYS;
  if (!map_has_int_keys(m)) return;
  const TaggedVal* value = slot != nullptr ? slot : &NULL_SLOT;
  std::int64_t pos = find_int(m, key);
  if (pos >= 0) {
    replace_value(m, pos, value);
    return;
  }
  append_entry(m, static_cast<std::uint64_t>(key), value);
}

const TaggedVal* kiv_map_get(const KivMap* m, const KivString* key) {
  if (key == nullptr) return nullptr;
  std::int64_t pos = find_bytes(m, string_view_of(key));
  return pos < 0 ? nullptr : scratch_copy(m->values[pos]);
}

const TaggedVal* kiv_map_get_bytes(const KivMap* m, const uint8_t* key, uint64_t len) {
  std::int64_t pos = find_bytes(m, {reinterpret_cast<const char*>(key), static_cast<std::size_t>(len)});
  return pos < 0 ? nullptr : scratch_copy(m->values[pos]);
}

const TaggedVal* kiv_map_get_int(const KivMap* m, int64_t key) {
  std::int64_t pos = find_int(m, key);
  return pos < 0 ? nullptr : scratch_copy(m->values[pos]);
}

ArrayHeader* kiv_map_keys(const KivMap* m) {
  std::uint32_t n = has_storage(m) ? m->len : 0;
  ArrayHeader* keys = tagged_array_new(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (map_has_int_keys(m)) {
      tagged_array_push(keys, TaggedVal{KIV_TAG_INT64, {}, m->keys[i]});
    } else if (KivString* k = key_string(m->keys[i]); k != nullptr) {
      string_retain(k);
      tagged_array_push(keys, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(k)});
    }
  }
  return keys;
}

bool kiv_map_eq(const KivMap* a, const KivMap* b) { return maps_equal(a, b); }

ArrayHeader* kiv_map_get_or_insert_array(const TaggedVal* map, const KivString* key) {
  if (map == nullptr || map->tag != KIV_TAG_MAP || map->payload == 0 || key == nullptr) return nullptr;
  auto* m = payload_ptr<KivMap>(map);
  if (m->len != 0 && map_has_int_keys(m)) return nullptr;
  std::int64_t pos = find_bytes(m, string_view_of(key));
  if (pos >= 0 && m->values[pos].tag == KIV_TAG_ARRAY && m->values[pos].payload != 0) {
    retain_tagged_payload(KIV_TAG_ARRAY, m->values[pos].payload);
    return payload_ptr<ArrayHeader>(&m->values[pos]);
  }
  // The map takes its own count; the one the array is born with goes to the caller.
  ArrayHeader* fresh = tagged_array_new(4);
  TaggedVal slot{KIV_TAG_ARRAY, {}, ptr_payload(fresh)};
  kiv_map_set(m, const_cast<KivString*>(key), &slot);
  return fresh;
}

void kiv_map_release(KivMap* m) {
  if (m == nullptr || static_cast<std::int32_t>(m->count) < 0) return;
  if (m->count == 0 || --m->count != 0) return;
  map_free_contents(m);
}

}  // extern "C"
