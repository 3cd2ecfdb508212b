/* Strings, arrays and numbers used from C exactly as generated code links:
 * split, case mapping, join, parsing, JSON text and array combination. */
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"

/* Each input is built from a C literal, passed through a chain of runtime calls and compared with
   the expected text byte by byte. The upper-cased split parts serve twice, first in the join and
   later boxed in the concatenation, so they live until the end. Results are folded into one flag
   that becomes the exit code, so a mismatch does not stop the later checks. */
static KivString* text(const char* s) { return kiv_string_from_bytes((const uint8_t*)s, (uint32_t)strlen(s)); }

static int expect(KivString* got, const char* want, const char* what) {
  int ok = got->length == strlen(want) && memcmp(got->bytes, want, got->length) == 0;
  if (!ok) fprintf(stderr, "%s: got '%.*s', want '%s'\n", what, (int)got->length, (const char*)got->bytes, want);
  kiv_string_release(got);
  return ok;
}

int main(void) {
  int ok = 1;
  /* The literal is broken after \x9F because a hex escape takes as many hex digits as follow, and
     the "e" would become part of it. */
  KivString* csv = text(
      "stra\xC3\x9F"
      "e, caf\xC3\xA9 ,x");
  KivString* comma = text(",");
  KivString* upper = kiv_string_to_upper(csv);
  ArrayHeader* parts = kiv_string_split(upper, comma);
  ok &= kiv_array_length(parts) == 3;
  TaggedVal* second = kiv_array_get_tagged(parts, 1);
  ok &= expect(kiv_string_trim((KivString*)kiv_unbox_ptr(second)), "CAF\xC3\x89", "trim");
  kiv_tagged_release(second);
  KivString* bar = text("|");
  ok &= expect(kiv_string_join(parts, bar), "STRASSE| CAF\xC3\x89 |X", "join");

  KivString* number = text(" -42 ");
  ok &= kiv_parse_int32(number) == -42;
  TaggedVal* bad = kiv_try_parse_uint8(number);
  /* The same text parses as an Int32, but -42 is below the UInt8 range, so the try variant gives
     NULL. */
  ok &= bad == NULL;

  ArrayHeader* ints = kiv_flat_array_alloc_i32(0);
  for (int32_t i = 1; i <= 3; ++i) kiv_flat_array_push_i32(ints, i);
  TaggedVal* boxed = kiv_box_array(ints);
  TaggedVal* str_box = kiv_box_str(text("s"));
  TaggedVal* joined = kiv_array_append_dyn(boxed, str_box);
  ok &= expect(kiv_to_json(joined), "[1,2,3,0]", "append converts to the flat kind");
  TaggedVal* parts_box = kiv_box_array(parts);
  TaggedVal* both = kiv_array_concat_dyn(boxed, parts_box);
  ok &= expect(kiv_to_json(both), "[1,2,3,\"STRASSE\",\" CAF\xC3\x89 \",\"X\"]", "concat");
  /* As a double 2.675 lies slightly below its written value, so two digits give 2.67, not 2.68. */
  ok &= expect(kiv_math_to_fixed(2.675, 2), "2.67", "to_fixed");

  kiv_tagged_release(both);
  kiv_tagged_release(joined);
  kiv_tagged_release(str_box);
  kiv_tagged_release(parts_box);
  kiv_tagged_release(boxed);
  kiv_string_release(number);
  kiv_string_release(bar);
  kiv_string_release(upper);
  kiv_string_release(comma);
  kiv_string_release(csv);
  return ok ? 0 : 1;
}
