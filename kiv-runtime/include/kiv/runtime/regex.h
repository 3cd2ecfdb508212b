/* Regular expressions (RE2 syntax, linear-time matching). A compiled pattern
 * is an Int64 box holding the address of a record that lives until the
 * process ends. Subjects, patterns and replacements are KivStrings or String
 * boxes. Offsets in match objects count code points. */
#ifndef KIV_RUNTIME_REGEX_H
#define KIV_RUNTIME_REGEX_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The compiled pattern, or an error value "regex: ...". */
TaggedVal* kiv_regex_compile(const void* pattern);
bool kiv_regex_is_match(const TaggedVal* regex, const void* subject);
/* A Map box {text, start, end, groups, named} of the leftmost match, or null. */
TaggedVal* kiv_regex_find(const TaggedVal* regex, const void* subject);
/* An Array box of match maps, left to right, without overlaps. */
TaggedVal* kiv_regex_find_all(const TaggedVal* regex, const void* subject);
/* The subject with the first (all false) or every match replaced; "$1",
 * "${name}" and "$$" expand in the replacement. */
KivString* kiv_regex_replace(const TaggedVal* regex, const void* subject, const void* replacement, bool all);
/* An Array box of the Strings between matches. */
TaggedVal* kiv_regex_split(const TaggedVal* regex, const void* subject);

#ifdef __cplusplus
}
#endif

#endif
