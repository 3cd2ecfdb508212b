/* Tagged values, reference counting, records, closures and cross-thread copies.
 *
 * Every layout in this file is shared with compiled code; the static_asserts
 * at the end pin them. */
#ifndef KIV_RUNTIME_VALUES_H
#define KIV_RUNTIME_VALUES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Value kinds (the tag byte of a TaggedVal) ---------------------------- */

enum {
  KIV_TAG_NULL = 0,
  KIV_TAG_BOOLEAN = 1,
  KIV_TAG_INT32 = 2,
  KIV_TAG_INT64 = 3,
  KIV_TAG_FLOAT32 = 4,
  KIV_TAG_FLOAT64 = 5,
  KIV_TAG_STRING = 6,
  KIV_TAG_OBJECT = 7, /* reserved: never made */
  KIV_TAG_ARRAY = 8,
  KIV_TAG_FUNCTION = 9,
  KIV_TAG_UINT8 = 10, /* 10-13 and 15: element kinds of flat arrays only */
  KIV_TAG_INT8 = 11,
  KIV_TAG_UINT16 = 12,
  KIV_TAG_INT16 = 13,
  KIV_TAG_UINT64 = 14,
  KIV_TAG_UINT32 = 15,
  KIV_TAG_PROMISE = 16,
  KIV_TAG_HANDLE = 17,
  KIV_TAG_SHARED = 18,
  KIV_TAG_STREAM = 19,
  KIV_TAG_MAP = 20,
  KIV_TAG_SUMNODE = 21,
  KIV_TAG_BIGINT = 22,
  KIV_TAG_DECIMAL = 23,
  KIV_TAG_TARENTRY = 24,
  KIV_TAG_RECORD = 25
};

/* Element kinds of an ArrayHeader beyond the flat scalar kinds (which reuse
 * the tag numbers: 1 Boolean byte, 2, 3, 4, 5, 10-15). */
enum {
  KIV_ELEM_TAGGED = 255,     /* 16-byte TaggedVal slots */
  KIV_ELEM_SEALED = 254,     /* inline sealed records of `stride` bytes */
  KIV_ELEM_SEALED_PTR = 253, /* SealedRecord pointers */
  KIV_ELEM_COLUMNAR = 252
};

/* Field tags of SealedRecord fields (NamedDesc) and heap kinds (HeapDesc). */
enum {
  KIV_FIELD_INT32 = 1,
  KIV_FIELD_INT64 = 2,
  KIV_FIELD_FLOAT64 = 4,
  KIV_FIELD_BOOLEAN = 5,
  KIV_FIELD_STRING = 6,
  KIV_FIELD_ARRAY = 7,
  KIV_FIELD_RECORD = 8
};
enum { KIV_HEAP_STRING = 1, KIV_HEAP_ARRAY = 2, KIV_HEAP_RECORD = 3 };

/* Count value of immortal strings, arrays, records and sum nodes. */
#define KIV_IMMORTAL_COUNT 0x80000000u

/* ---- Layouts ---------------------------------------------------------------- */

/* The value box: one tag byte, seven zero bytes, a 64-bit payload. The null
 * pointer is the null value. */
typedef struct TaggedVal {
  uint8_t tag;
  uint8_t zero[7];
  uint64_t payload;
} TaggedVal;

/* The one string: header then `length` UTF-8 bytes, no terminator. `hash` is
 * the cached FNV-1a hash, 0 while not computed. */
typedef struct KivString {
  uint32_t count;
  uint32_t length;
  uint64_t hash;
  uint8_t bytes[];
} KivString;

typedef struct HeapDescEntry {
  uint32_t offset; /* from the start of the record */
  uint32_t kind;   /* KIV_HEAP_* */
} HeapDescEntry;

/* The fields of a record that hold counted references. */
typedef struct HeapDesc {
  uint32_t n;
  HeapDescEntry entries[];
} HeapDesc;

/* Named fields of a record. Entries are variable-sized: each is a
 * NamedDescEntry header followed by `name_len` bytes, the next entry starting
 * (18 + name_len) rounded up to 8 bytes later. */
typedef struct NamedDesc {
  uint32_t n;
  uint32_t zero;
  uint8_t entries[];
} NamedDesc;

typedef struct NamedDescEntry {
  uint32_t offset;                /* from the start of the record */
  uint32_t tag;                   /* KIV_FIELD_* */
  const struct NamedDesc* nested; /* for KIV_FIELD_RECORD, else null */
  uint16_t name_len;
  uint8_t name[];
} NamedDescEntry;

/* Array header. `stride`, `heap_desc` and `named_desc` serve sealed arrays. */
typedef struct ArrayHeader {
  uint32_t count;
  uint8_t elem_kind;
  uint8_t zero[3];
  uint64_t length;
  uint64_t capacity;
  void* data;
  uint64_t stride;
  const HeapDesc* heap_desc;
  const NamedDesc* named_desc;
} ArrayHeader;

/* Record header; field bytes follow at the descriptors' offsets. */
typedef struct SealedRecord {
  uint32_t count; /* negative (bit 31): immortal or frozen */
  uint32_t size;  /* bytes of the whole record, header included */
  const HeapDesc* heap_desc;
  const NamedDesc* named_desc;
} SealedRecord;

/* Environment descriptor of a closure: `n` 8-byte words follow the
 * environment's 8-byte header; `kinds[i]` says what word i holds: a ValueTag
 * of a counted payload (String, Array, Function, Map, SumNode, Record, and the
 * atomic kinds), KIV_ENV_BOXED for an owned TaggedVal pointer, or 0 for a
 * scalar. Descriptors are static. */
#define KIV_ENV_BOXED 255u
typedef struct EnvDesc {
  uint32_t n;
  uint32_t zero;
  uint8_t kinds[];
} EnvDesc;

/* Closure: code(environment, args...). The environment is one block of
 * 8 + 8 * n bytes owned by the closure. */
typedef struct Closure {
  uint32_t count; /* negative: immortal */
  uint32_t zero;
  void* code;
  void* env;
  void* reserved24;
  void* reserved32;
  const EnvDesc* env_desc;
} Closure;

/* Sum node: u32 count, u32 size, descriptor at 8, variant at 16; laid out by
 * the sum-node module. */
typedef struct SumNode SumNode;

/* Map block: insertion-ordered, string-keyed (key_kind 0) or Int64-keyed
 * (key_kind 1). `keys` holds one word per entry (KivString pointer or Int64)
 * in insertion order; `values` the matching 16-byte slots. A block with null
 * `values` and `index` (built directly by other code) is an empty map. */
typedef struct KivMap {
  uint32_t count;
  uint32_t len;
  uint32_t capacity; /* words of `keys` and slots of `values` */
  uint32_t key_kind;
  TaggedVal* values;
  uint64_t* keys;
  uint32_t index_cap; /* slots of `index` when `index` is not null */
  uint32_t marker;    /* left as the maker set it */
  uint32_t* index;    /* open-addressed: entry position + 1, 0 empty */
} KivMap;

/* Opaque payloads of the other modules. */
typedef struct StreamBox StreamBox;
typedef struct SharedBox SharedBox;
typedef struct PromiseBox PromiseBox;
typedef struct TarEntryBox TarEntryBox;
typedef struct BigNumBox BigNumBox;
typedef struct DecimalBox DecimalBox;

/* ---- Boxing ------------------------------------------------------------------ */

TaggedVal* kiv_box_null(void);
/* Takes the byte as compiled code passes it: any nonzero value is true. */
TaggedVal* kiv_box_bool(uint8_t b);
TaggedVal* kiv_box_int32(int32_t v);
TaggedVal* kiv_box_int64(int64_t v);
TaggedVal* kiv_box_uint64(uint64_t v);
TaggedVal* kiv_box_float64(double v);
TaggedVal* kiv_box_str(KivString* s);
TaggedVal* kiv_box_array(ArrayHeader* a);
TaggedVal* kiv_box_function(Closure* c);
TaggedVal* kiv_box_map(KivMap* m);
TaggedVal* kiv_box_sumnode(SumNode* n);
TaggedVal* kiv_box_record(SealedRecord* r); /* adds one reference */

bool kiv_unbox_bool(const TaggedVal* v);
int32_t kiv_unbox_int32(const TaggedVal* v);
int64_t kiv_unbox_int64(const TaggedVal* v);
uint64_t kiv_unbox_uint64(const TaggedVal* v);
double kiv_unbox_float64(const TaggedVal* v);
void* kiv_unbox_ptr(const TaggedVal* v);
uint8_t kiv_get_tag(const TaggedVal* v);
bool kiv_value_array_len_check(const TaggedVal* v, uint64_t n, bool at_least);

/* ---- Counting ---------------------------------------------------------------- */

void kiv_tagged_retain(const TaggedVal* v);
void kiv_tagged_release(TaggedVal* v);
void kiv_tagged_release_if_distinct(TaggedVal* a, const TaggedVal* b);
void kiv_tagged_free_box(TaggedVal* v);
void kiv_tagged_free_box_if_distinct(TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_tagged_clone(const TaggedVal* v);

/* ---- Closures, records, cross-thread copies --------------------------------- */

void kiv_closure_release(Closure* c);
void kiv_sealed_release_self(SealedRecord* r);
/* A deep copy another thread may own; the argument stays the caller's. */
TaggedVal* kiv_transfer_clone(const TaggedVal* v);

/* Retain/release entries of payloads owned by other modules, which define
 * them: big integers, decimals, streams, shared cells, tar entries. */
void kiv_bignum_retain_box(BigNumBox* b);
void kiv_bignum_release_box(BigNumBox* b);
void kiv_decimal_retain_box(DecimalBox* d);
void kiv_decimal_release_box(DecimalBox* d);
void kiv_stream_retain_box(StreamBox* s);
void kiv_stream_release_box(StreamBox* s); /* at zero: close, destroy, free */
void kiv_shared_retain_box(SharedBox* s);
void kiv_shared_release_box(SharedBox* s);
void kiv_tar_entry_retain_box(TarEntryBox* t);
void kiv_tar_entry_release_box(TarEntryBox* t);

#ifdef __cplusplus
}
#endif

/* ---- Layout pins ------------------------------------------------------------- */

#ifdef __cplusplus
#define KIV_STATIC_ASSERT static_assert
#else
#define KIV_STATIC_ASSERT _Static_assert
#endif

KIV_STATIC_ASSERT(sizeof(TaggedVal) == 16, "TaggedVal is 16 bytes");
KIV_STATIC_ASSERT(offsetof(TaggedVal, tag) == 0, "tag at 0");
KIV_STATIC_ASSERT(offsetof(TaggedVal, payload) == 8, "payload at 8");
KIV_STATIC_ASSERT(sizeof(KivString) == 16, "KivString header is 16 bytes");
KIV_STATIC_ASSERT(offsetof(KivString, length) == 4, "string length at 4");
KIV_STATIC_ASSERT(offsetof(KivString, hash) == 8, "string hash at 8");
KIV_STATIC_ASSERT(offsetof(KivString, bytes) == 16, "string bytes at 16");
KIV_STATIC_ASSERT(sizeof(ArrayHeader) == 56, "ArrayHeader is 56 bytes");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, elem_kind) == 4, "element kind at 4");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, length) == 8, "array length at 8");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, capacity) == 16, "array capacity at 16");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, data) == 24, "array data at 24");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, stride) == 32, "array stride at 32");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, heap_desc) == 40, "array heap desc at 40");
KIV_STATIC_ASSERT(offsetof(ArrayHeader, named_desc) == 48, "array named desc at 48");
KIV_STATIC_ASSERT(sizeof(SealedRecord) == 24, "SealedRecord header is 24 bytes");
KIV_STATIC_ASSERT(offsetof(SealedRecord, size) == 4, "record size at 4");
KIV_STATIC_ASSERT(offsetof(SealedRecord, heap_desc) == 8, "record heap desc at 8");
KIV_STATIC_ASSERT(offsetof(SealedRecord, named_desc) == 16, "record named desc at 16");
KIV_STATIC_ASSERT(offsetof(HeapDesc, entries) == 4, "heap desc pairs at 4");
KIV_STATIC_ASSERT(sizeof(HeapDescEntry) == 8, "heap desc pair is 8 bytes");
KIV_STATIC_ASSERT(offsetof(NamedDesc, entries) == 8, "named desc entries at 8");
KIV_STATIC_ASSERT(offsetof(NamedDescEntry, nested) == 8, "nested desc at entry byte 8");
KIV_STATIC_ASSERT(offsetof(NamedDescEntry, name_len) == 16, "name length at entry byte 16");
KIV_STATIC_ASSERT(offsetof(NamedDescEntry, name) == 18, "name at entry byte 18");
KIV_STATIC_ASSERT(offsetof(Closure, code) == 8, "closure code at 8");
KIV_STATIC_ASSERT(offsetof(Closure, env) == 16, "closure environment at 16");
KIV_STATIC_ASSERT(offsetof(Closure, env_desc) == 40, "closure env desc at 40");
KIV_STATIC_ASSERT(offsetof(EnvDesc, kinds) == 8, "env kinds at 8");
KIV_STATIC_ASSERT(sizeof(KivMap) == 48, "map block is 48 bytes");
KIV_STATIC_ASSERT(offsetof(KivMap, len) == 4, "map entry count at 4");
KIV_STATIC_ASSERT(offsetof(KivMap, capacity) == 8, "map capacity at 8");
KIV_STATIC_ASSERT(offsetof(KivMap, key_kind) == 12, "map key kind at 12");
KIV_STATIC_ASSERT(offsetof(KivMap, keys) == 24, "map key list at 24");
KIV_STATIC_ASSERT(offsetof(KivMap, index_cap) == 32, "map word at 32");
KIV_STATIC_ASSERT(offsetof(KivMap, marker) == 36, "map marker at 36");
KIV_STATIC_ASSERT(offsetof(KivMap, index) == 40, "map index at 40");

#undef KIV_STATIC_ASSERT

#endif
