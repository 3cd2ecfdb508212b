/* JSON text of values and canonical value keys. */
#ifndef KIV_RUNTIME_JSON_TEXT_H
#define KIV_RUNTIME_JSON_TEXT_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Strict compact JSON; kinds without a JSON form write null. */
KivString* kiv_to_json(const TaggedVal* v);
/* The text as a quoted JSON string literal. */
KivString* kiv_json_escape(const KivString* s);
/* Type-tagged text, equal for structurally equal values of one kind. */
KivString* kiv_value_key(const TaggedVal* v);

#ifdef __cplusplus
}
#endif

#endif
