/* Digests, HMAC, hashers, random bytes, UUIDs and constant-time comparison.
 * Byte-buffer arguments are an Array box or a bare ArrayHeader (null: empty),
 * borrowed. Digests come back as new Array boxes of UInt8 arrays. */
#ifndef KIV_RUNTIME_CRYPTO_H
#define KIV_RUNTIME_CRYPTO_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

TaggedVal* kiv_crypto_md5(const void* data);
TaggedVal* kiv_crypto_sha1(const void* data);
TaggedVal* kiv_crypto_sha256(const void* data);
TaggedVal* kiv_crypto_sha512(const void* data);
TaggedVal* kiv_crypto_hmac_sha256(const void* key, const void* message);

/* An Int64 box holding the new hasher id, or an error value. */
TaggedVal* kiv_crypto_hasher_new(const void* algorithm);
/* Unknown or finished ids are ignored; the id comes back either way. */
int64_t kiv_crypto_hasher_update(int64_t id, const void* data);
/* Finishes the hasher; an unknown or finished id gives an empty array. */
TaggedVal* kiv_crypto_hasher_digest(int64_t id);

TaggedVal* kiv_crypto_random_bytes(int32_t count);
KivString* kiv_crypto_uuid_v4(void);
KivString* kiv_crypto_uuid_v7(void);
bool kiv_crypto_ct_eq(const void* a, const void* b);

#ifdef __cplusplus
}
#endif

#endif
