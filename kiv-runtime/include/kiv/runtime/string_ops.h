/* String operations. Offsets are bytes except where noted (code points for
 * char_at, char_code and the results of the last_index_of pair). */
#ifndef KIV_RUNTIME_STRING_OPS_H
#define KIV_RUNTIME_STRING_OPS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The length is unsigned but offsets are int32_t. Comparing them directly converts a negative
   offset to a huge value, -1 to 4294967295, so check the sign first. */
uint32_t kiv_string_length(const KivString* s);
int32_t kiv_string_byte_at(const KivString* s, int32_t index);
/* The index counts code points: in "éa" the "a" is at index 1 here but at byte 2, so a result of
   kiv_string_index_of does not fit unless the text before it is ASCII. */
KivString* kiv_string_char_at(const KivString* s, int32_t index);
int32_t kiv_string_char_code(const KivString* s, int32_t index);

bool kiv_string_eq(const KivString* a, const KivString* b);
int8_t kiv_string_cmp(const KivString* a, const KivString* b);
bool kiv_string_starts_with(const KivString* s, const KivString* prefix);
bool kiv_string_ends_with(const KivString* s, const KivString* suffix);
bool kiv_string_contains(const KivString* s, const KivString* needle);
bool kiv_string_is_blank(const KivString* s);

int32_t kiv_string_index_of(const KivString* s, const KivString* needle);
int32_t kiv_string_index_of_from(const KivString* s, const KivString* needle, int32_t from);
int32_t kiv_string_last_index_of(const KivString* s, const KivString* needle);
/* The starting point is a byte offset although the result counts code points. Passing a result
   back as the next start therefore goes wrong once a multi-byte character precedes it. */
int32_t kiv_string_last_index_of_from(const KivString* s, const KivString* needle, int32_t from);

KivString* kiv_string_concat(const KivString* a, const KivString* b);
/* The array carries no length of its own, so n must not exceed the number of pointers in it. */
KivString* kiv_string_build_n(const KivString* const* parts, uint32_t n);
KivString* kiv_string_slice(const KivString* s, int32_t start, int32_t end);
KivString* kiv_string_repeat(const KivString* s, int32_t count);
KivString* kiv_string_replace(const KivString* s, const KivString* pattern, const KivString* replacement);
KivString* kiv_string_replace_all(const KivString* s, const KivString* pattern, const KivString* replacement);
KivString* kiv_string_to_lower(const KivString* s);
KivString* kiv_string_to_upper(const KivString* s);
KivString* kiv_string_trim(const KivString* s);
KivString* kiv_string_trim_start(const KivString* s);
KivString* kiv_string_trim_end(const KivString* s);
KivString* kiv_string_join_arr(const ArrayHeader* parts, const KivString* sep);
KivString* kiv_string_join(const ArrayHeader* parts, const KivString* sep);

ArrayHeader* kiv_string_split(const KivString* s, const KivString* sep);

KivString* kiv_string_from_bytes(const uint8_t* bytes, uint32_t length);
KivString* kiv_string_from_char_code(int32_t code);
/* Array arguments may be an Array box or a bare header. */
KivString* kiv_string_from_code_points(const void* array);
/* Unlike its neighbours this gives a tagged value, so callers must check what it holds before
   using it as a string. */
TaggedVal* kiv_string_from_utf8(const void* array);
ArrayHeader* kiv_string_utf8_bytes(const KivString* s);

#ifdef __cplusplus
}
#endif

#endif
