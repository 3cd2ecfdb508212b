/* Digests, HMAC, hashers, random bytes, UUIDs and constant-time comparison. */
#ifndef KIV_RUNTIME_CRYPTO_H
#define KIV_RUNTIME_CRYPTO_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
