/* Templates. */
#ifndef KIV_RUNTIME_TEMPLATE_H
#define KIV_RUNTIME_TEMPLATE_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Renders the template text over the data (null, a String, Array, Map or
 * Record value, or a bare map). Returns a new String value or an error value. */
TaggedVal* kiv_template_render(const KivString* text, const void* data);
/* Renders the template file at path (a String value or a bare KivString);
 * templates it extends or includes are read from the same directory. */
TaggedVal* kiv_template_render_path(const void* path, const void* data);

#ifdef __cplusplus
}
#endif

#endif
