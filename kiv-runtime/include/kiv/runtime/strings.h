/* String storage, interning, string buffers and display text of values. */
#ifndef KIV_RUNTIME_STRINGS_H
#define KIV_RUNTIME_STRINGS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Storage ---------------------------------------------------------------- */

/* A new zero-filled string: count 1, hash 0. Never null. */
KivString* kiv_string_alloc(uint32_t length);
/* Returns the block whatever its count says. */
void kiv_string_free(KivString* s);
/* Null and immortal strings are left alone; frees at zero. */
void kiv_string_release(KivString* s);
/* The thread's immortal string for the literal at that address. */
KivString* kiv_string_literal(const uint8_t* bytes, uint32_t length);
/* Prints the thread's field-interning figures to standard error. */
void kiv_csv_intern_report(void);

/* ---- String buffers ---------------------------------------------------------- */

typedef struct StrBuf StrBuf;

StrBuf* kiv_strbuf_new(void);
void kiv_strbuf_push_bool(StrBuf* buf, bool b);
void kiv_strbuf_push_i64(StrBuf* buf, int64_t v);
void kiv_strbuf_push_borrow(StrBuf* buf, const KivString* s);
void kiv_strbuf_push_owned(StrBuf* buf, KivString* s);
/* Consumes the buffer. */
KivString* kiv_strbuf_finish(StrBuf* buf);

/* ---- Display text ------------------------------------------------------------ */

KivString* kiv_tagged_to_string(const TaggedVal* v);
KivString* kiv_int_to_string(int64_t v);
KivString* kiv_uint_to_string(uint64_t v);
KivString* kiv_float_to_string(double v);
KivString* kiv_bool_to_string(uint8_t b); /* any nonzero byte is true */
KivString* kiv_null_to_string(void);
KivString* kiv_array_to_string(const ArrayHeader* a);
KivString* kiv_map_to_string(const KivMap* m);

#ifdef __cplusplus
}
#endif

#endif
