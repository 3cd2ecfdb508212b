/* Decimals: base-10 fixed-point numbers with a 96-bit coefficient and a scale
 * of 0 to 28 (Decimal boxes, tag 23). Every result is a new box owned by the
 * caller; arguments are only read. Rounding modes: 0 half up, 1 half even,
 * 2 floor, 3 ceiling, 4 toward zero; any other value acts as 1. */
#ifndef KIV_RUNTIME_DECIMAL_H
#define KIV_RUNTIME_DECIMAL_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A KivString or a String box. */
TaggedVal* kiv_decimal_parse(const void* text);
TaggedVal* kiv_decimal_from_int64(int64_t v);
TaggedVal* kiv_decimal_from_float64(double v);
TaggedVal* kiv_decimal_zero(void);
TaggedVal* kiv_decimal_one(void);

TaggedVal* kiv_decimal_add(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_decimal_sub(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_decimal_mul(const TaggedVal* a, const TaggedVal* b);
TaggedVal* kiv_decimal_div(const TaggedVal* a, const TaggedVal* b, int32_t scale, int32_t mode);
TaggedVal* kiv_decimal_pow(const TaggedVal* d, int32_t exponent);
TaggedVal* kiv_decimal_neg(const TaggedVal* d);
TaggedVal* kiv_decimal_abs(const TaggedVal* d);
TaggedVal* kiv_decimal_round(const TaggedVal* d, int32_t scale, int32_t mode);
TaggedVal* kiv_decimal_set_scale(const TaggedVal* d, int32_t scale, int32_t mode);

/* 0 when an argument is not a Decimal. */
int32_t kiv_decimal_scale(const TaggedVal* d);
int32_t kiv_decimal_cmp(const TaggedVal* a, const TaggedVal* b);
/* Keeps the stored scale ("1.50"); "0" for a non-Decimal. */
KivString* kiv_decimal_to_string(const TaggedVal* d);
/* An Int64 box or an error value. */
TaggedVal* kiv_decimal_to_int64(const TaggedVal* d);
double kiv_decimal_to_float64(const TaggedVal* d);

/* kiv_decimal_retain_box and kiv_decimal_release_box are declared with the
 * other payload counts in values.h. */
KivString* decimal_render(const DecimalBox* d);

#ifdef __cplusplus
}
#endif

#endif
