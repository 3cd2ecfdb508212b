/* Entropy and the integer conversions of the seedable generator. */
#ifndef KIV_RUNTIME_RANDOM_H
#define KIV_RUNTIME_RANDOM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 64 bits from the operating system's random source. */
uint64_t kiv_random_entropy(void);
/* The two's-complement bits of a seed. */
uint64_t kiv_random_seed_bits(int64_t seed);
/* The top 53 bits as a double in [0, 1). */
double kiv_random_unit(uint64_t bits);
/* The bits reduced to [0, bound); 0 when bound is not positive. */
int32_t kiv_random_below(uint64_t bits, int32_t bound);

#ifdef __cplusplus
}
#endif

#endif
