/* HTTP client and HTTP server. */
#ifndef KIV_RUNTIME_HTTP_H
#define KIV_RUNTIME_HTTP_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Client: blocking requests on the calling thread ------------------------ */

/* A Map {status, headers, body} for any answer the server gives (4xx and 5xx
 * included), or an error value when no answer came. */
TaggedVal *kiv_http_fetch(const void *url);
/* The same with options (a Map or Record): "method" and "body". */
TaggedVal *kiv_http_fetch_with(const void *url, const TaggedVal *options);

#ifdef __cplusplus
}
#endif

#endif
