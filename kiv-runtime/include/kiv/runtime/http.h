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
TaggedVal* kiv_http_fetch(const void* url);
/* The same with options (a Map or Record): "method" and "body". */
TaggedVal* kiv_http_fetch_with(const void* url, const TaggedVal* options);

/* ---- Server: one connection at a time on the calling thread ------------------ */

/* Serves HTTP/1.1 on 0.0.0.0 and the port's low 16 bits, one connection at a
 * time on the calling thread, for ever. The handler is code(env, request) when
 * takes_env is nonzero, else code(request); it receives the request Map value
 * and returns an owned response value. Returns only when the port cannot be
 * bound, with the error value "failed to bind port {}: {}". */
TaggedVal* kiv_serve(void* code, void* env, uint8_t takes_env, int32_t port);

/* The segments of `path` captured by the ":name" segments of `pattern` (both
 * String values, boxed or bare) as a new Map value, or null when it does not
 * match. */
TaggedVal* kiv_server_path_match(const void* pattern, const void* path);

#ifdef __cplusplus
}
#endif

#endif
