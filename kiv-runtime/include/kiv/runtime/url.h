/* URLs: splitting into generic-syntax components, and reference resolution.
 * String arguments are a String box or a bare KivString. */
#ifndef KIV_RUNTIME_URL_H
#define KIV_RUNTIME_URL_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new Map {scheme, userinfo, host, port, path, query, fragment}, or an
 * error value. Components are raw: never decoded or normalised. */
TaggedVal* kiv_url_parse(const void* url);
/* The reference resolved against the base; the empty string on any failure. */
KivString* kiv_url_join(const void* base, const void* reference);

#ifdef __cplusplus
}
#endif

#endif
