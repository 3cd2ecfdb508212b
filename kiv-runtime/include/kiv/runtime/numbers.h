/* Number parsing, conversion and maths. Parsers trim White_Space, never
 * fault, and report bad text as 0 (plain forms) or null (try forms). */
#ifndef KIV_RUNTIME_NUMBERS_H
#define KIV_RUNTIME_NUMBERS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A result of 0 is ambiguous in the plain forms: "0" and "abc" both give it. Callers that must
   tell them apart need the try forms. */
int32_t kiv_parse_int32(const KivString* s);
int64_t kiv_parse_int64(const KivString* s);
uint8_t kiv_parse_uint8(const KivString* s);
uint16_t kiv_parse_uint16(const KivString* s);
uint32_t kiv_parse_uint32(const KivString* s);
uint64_t kiv_parse_uint64(const KivString* s);
float kiv_parse_float32(const KivString* s);
double kiv_parse_float64(const KivString* s);

TaggedVal* kiv_try_parse_int32(const KivString* s);
TaggedVal* kiv_try_parse_int64(const KivString* s);
TaggedVal* kiv_try_parse_uint8(const KivString* s);
TaggedVal* kiv_try_parse_uint16(const KivString* s);
TaggedVal* kiv_try_parse_uint32(const KivString* s);
TaggedVal* kiv_try_parse_uint64(const KivString* s);
TaggedVal* kiv_try_parse_float32(const KivString* s);
TaggedVal* kiv_try_parse_float64(const KivString* s);

bool kiv_is_int32(const KivString* s);
bool kiv_is_float64(const KivString* s);

/* In C a bare cast from double to int32_t is undefined for NaN and for values out of range, such
   as 3e9, so those inputs have to be handled before any cast. */
int32_t kiv_to_int32(double x);
double kiv_to_float64(int32_t x);
/* A float holds 24 significant bits, so large integers lose precision: 16777217 becomes 16777216
   under the usual rounding. */
float kiv_to_float32(double x);
uint32_t kiv_f32_to_bits(float x);
float kiv_f32_from_bits(uint32_t bits);
uint64_t kiv_f64_to_bits(double x);
double kiv_f64_from_bits(uint64_t bits);

/* The parameter is unsigned, so a negative argument has already wrapped when it arrives: -1 comes
   in as 18446744073709551615. The narrowing group below takes int64_t and so receives the sign
   intact. */
uint8_t kiv_to_uint8(uint64_t x);
int8_t kiv_to_int8(uint64_t x);
uint16_t kiv_to_uint16(uint64_t x);
int16_t kiv_to_int16(uint64_t x);
uint32_t kiv_to_uint32(uint64_t x);
int64_t kiv_to_int64(uint64_t x);
uint64_t kiv_to_uint64(uint64_t x);
uint8_t kiv_narrow_uint8(int64_t x);
int8_t kiv_narrow_int8(int64_t x);
uint16_t kiv_narrow_uint16(int64_t x);
int16_t kiv_narrow_int16(int64_t x);
uint32_t kiv_narrow_uint32(int64_t x);
int32_t kiv_narrow_int32(int64_t x);
uint64_t kiv_narrow_uint64(int64_t x);

/* ---- Maths ------------------------------------------------------------------------ */

double kiv_math_pi(void);
double kiv_math_e(void);
double kiv_math_infinity(void);
double kiv_math_nan(void);
double kiv_math_floor(double x);
double kiv_math_ceil(double x);
double kiv_math_round(double x);
double kiv_math_trunc(double x);
double kiv_math_sqrt(double x);
double kiv_math_abs_f64(double x);
/* INT64_MIN has no positive counterpart in int64_t, and negating it directly is signed overflow,
   which C leaves undefined. */
int64_t kiv_math_abs_i64(int64_t x);
bool kiv_math_is_nan(double x);
bool kiv_math_is_finite(double x);
/* The integer result can carry neither NaN nor a negative zero, so test with kiv_math_is_nan first
   where that matters. */
int64_t kiv_math_sign(double x);
double kiv_math_min_f64(double a, double b);
double kiv_math_max_f64(double a, double b);
double kiv_math_sin(double x);
double kiv_math_cos(double x);
double kiv_math_tan(double x);
double kiv_math_asin(double x);
double kiv_math_acos(double x);
double kiv_math_atan(double x);
/* The y coordinate comes first, as in C's atan2; swapped arguments still compile and give a
   different angle. */
double kiv_math_atan2(double y, double x);
double kiv_math_exp(double x);
double kiv_math_log(double x);
double kiv_math_log2(double x);
double kiv_math_log10(double x);
double kiv_math_pow(double base, double exponent);
double kiv_math_clamp(double x, double lo, double hi);
/* Predictable, not for security. */
double kiv_math_random(void);
KivString* kiv_math_to_fixed(double x, int64_t decimals);

#ifdef __cplusplus
}
#endif

#endif
