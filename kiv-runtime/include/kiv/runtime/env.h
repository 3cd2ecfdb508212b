/* Environment variables and signal waiting. Arguments are borrowed. */
#ifndef KIV_RUNTIME_ENV_H
#define KIV_RUNTIME_ENV_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new String value, or null when unset or not UTF-8. */
TaggedVal* kiv_env_get(const KivString* name);
void kiv_env_set(const KivString* name, const KivString* value);
void kiv_env_unset(const KivString* name);
/* Map value from each variable name to its String value. */
TaggedVal* kiv_env_environ(void);
/* Blocks the signal in the calling thread and waits for it: the delivered
 * signal number, or -1 for an invalid number or a failure. */
int32_t kiv_signal_wait(int32_t sig);

#ifdef __cplusplus
}
#endif

#endif
