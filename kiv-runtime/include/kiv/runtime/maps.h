/* Maps. Error values are maps {"type": "error", "message": text}. */
#ifndef KIV_RUNTIME_MAPS_H
#define KIV_RUNTIME_MAPS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KIV_MAP_STRING_KEYS = 0, KIV_MAP_INT_KEYS = 1 };

/* A new empty string-keyed map, count 1. The arguments are reserved (0). */
KivMap* kiv_map_alloc(uint32_t reserved, uint32_t reserved2);
/* A new empty string-keyed map with room for `n` entries. */
KivMap* kiv_map_alloc_mixed(uint32_t n, uint32_t reserved);

/* Stores a copy of the slot under the key; the map takes its own references
 * on the key and the payload. A repeated key replaces the value in place. */
void kiv_map_set(KivMap* m, KivString* key, const TaggedVal* slot);
void kiv_map_set_int(KivMap* m, int64_t key, const TaggedVal* slot);

/* Borrowed results from a per-thread ring of 8 scratch slots: valid until
 * eight further lookups on the thread. Null when absent. */
const TaggedVal* kiv_map_get(const KivMap* m, const KivString* key);
const TaggedVal* kiv_map_get_bytes(const KivMap* m, const uint8_t* key, uint64_t len);
const TaggedVal* kiv_map_get_int(const KivMap* m, int64_t key);

/* A new tagged array of the keys (String or Int64 slots) in key order. */
ArrayHeader* kiv_map_keys(const KivMap* m);
bool kiv_map_eq(const KivMap* a, const KivMap* b);
/* The array stored under the key of a string-keyed Map box; when the key is
 * absent, or holds no array, a new empty tagged array is stored there first.
 * The caller owns one count of the result. Null for any other value. */
ArrayHeader* kiv_map_get_or_insert_array(const TaggedVal* map, const KivString* key);
void kiv_map_release(KivMap* m);

#ifdef __cplusplus
}
#endif

#endif
