// Maps and error values for the runtime's own use.
#pragma once

#include <cstdint>
#include <string_view>

#include "kiv/runtime/maps.h"

namespace kiv::rt {

// Calls fn(key word, slot) for each entry in key order; key is a KivString
// pointer for string-keyed maps, an Int64 for integer-keyed ones.
template <typename Fn>
void map_for_each_slot(const KivMap* m, Fn&& fn) {
  if (m == nullptr || m->len == 0 || m->keys == nullptr || m->values == nullptr) return;
  for (std::uint32_t i = 0; i < m->len; ++i) fn(m->keys[i], m->values[i]);
}

inline bool map_has_int_keys(const KivMap* m) { return m->key_kind == 1 || m->key_kind == 2; }

// Sets `key` to a String value built from `value`, with no reference left to
// the caller (a convenience for building maps from C++ text).
void map_set_text(KivMap* m, std::string_view key, std::string_view value);
// Stores `slot` under `key`, taking over the caller's reference to the payload
// (kiv_map_set retains; this does not).
void map_set_owned(KivMap* m, std::string_view key, TaggedVal slot);

// A new empty map with room for exactly `capacity` entries; 0 allocates no
// entry blocks until the first set.
KivMap* map_with_room(std::uint32_t capacity);
// The same in one allocation: the entries follow the header in its block
// (they move out if the map ever grows past `capacity`).
KivMap* map_with_inline_room(std::uint32_t capacity);
// Appends an entry to a string-keyed map without looking the key up: the
// caller knows it is not there and not null. The key gains a reference; the
// value's payload reference passes to the map.
void map_append_new_key(KivMap* m, KivString* key, TaggedVal value);
// A new map, its entries in its own block, holding n entries under the given
// distinct, non-null keys (each gains a reference); the caller fills the n
// value slots (`values`) before the map is used.
KivMap* map_with_new_keys(KivString* const* keys, std::uint32_t n);
// Ends the filling of a map from map_with_inline_room whose first n entries
// the caller wrote in place (distinct, non-null string keys, each holding a
// reference, and the values' payload references): sets its length and, for
// more entries than a scan suits, builds its index.
void map_seal_new_entries(KivMap* m, std::uint32_t n);
// The same as map_append_new_key, returning the entry's value slot for the caller to fill before
// the map is used (so the value is written once, in place).
TaggedVal* map_emplace_new_key(KivMap* m, KivString* key);

// A new error value {"type": "error", "message": text}, owned by the caller.
TaggedVal* make_error_tagged(const char* message, std::size_t len);
inline TaggedVal* make_error_tagged(std::string_view message) {
  return make_error_tagged(message.data(), message.size());
}
// The same with "path": text.
TaggedVal* make_decode_error(const char* message, std::size_t len, const char* path, std::size_t path_len);
// Whether the value is a Map or Record whose "type" entry is the String "error".
bool is_error_value(const TaggedVal* v);

// The value seen as a map (Map, SumNode or Record), one count owned by the
// caller; null for other kinds.
KivMap* dynamic_to_map(const TaggedVal* v);

}  // namespace kiv::rt
