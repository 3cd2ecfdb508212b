/* Big integers: arbitrary-precision signed integers (BigInt boxes, tag 22).
 * Every result is a new box owned by the caller; arguments are only read.
 * Failures come back as error values. */
#ifndef KIV_RUNTIME_BIGNUM_H
#define KIV_RUNTIME_BIGNUM_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

TaggedVal* kiv_bignum_from_int64(int64_t v);
/* A KivString or a String box. */
TaggedVal* kiv_bignum_parse(const void* text);
TaggedVal* kiv_bignum_zero(void);
TaggedVal* kiv_bignum_one(void);

TaggedVal* kiv_bignum_add(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_bignum_sub(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_bignum_mul(const TaggedVal* a, const TaggedVal* b);
/* Truncated toward zero; the remainder takes the dividend's sign. */
TaggedVal* kiv_bignum_div(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_bignum_mod(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_bignum_pow(const TaggedVal* a, int64_t e);
TaggedVal* kiv_bignum_modpow(const TaggedVal* base, const TaggedVal* exponent, const TaggedVal* modulus);
TaggedVal* kiv_bignum_neg(const TaggedVal* a);
TaggedVal* kiv_bignum_abs(const TaggedVal* a);

/* -1, 0 or 1; 0 when either argument is not a BigInt. */
int32_t kiv_bignum_cmp(const TaggedVal* a, const TaggedVal* b);
int32_t kiv_bignum_sign(const TaggedVal* a);
/* Base-10 text; "0" for a non-BigInt. */
KivString* kiv_bignum_to_string(const TaggedVal* a);
/* An Int64 box or an error value. */
TaggedVal* kiv_bignum_to_int64(const TaggedVal* a);
double kiv_bignum_to_float64(const TaggedVal* a);

/* kiv_bignum_retain_box and kiv_bignum_release_box are declared with the
 * other payload counts in values.h. */
KivString* bignum_render(const BigNumBox* b);

#ifdef __cplusplus
}
#endif

#endif
