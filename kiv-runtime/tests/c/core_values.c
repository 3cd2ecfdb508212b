/* Boxes, prints, builds strings and maps and releases everything, linked as
 * generated code links. */
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"

static int failures = 0;

/* Takes over s and releases it whether or not it matches, so a fresh result can be passed straight
   in. The length is compared first because the bytes are not treated as terminated text. */
static void expect_text(KivString* s, const char* want) {
  size_t n = strlen(want);
  if (s == NULL || s->length != n || memcmp(s->bytes, want, n) != 0) {
    fprintf(stderr, "expected \"%s\", got \"%.*s\"\n", want, s ? (int)s->length : 0, s ? (const char*)s->bytes : "");
    failures++;
  }
  kiv_string_release(s);
}

static KivString* str(const char* text) {
  KivString* s = kiv_string_alloc((uint32_t)strlen(text));
  memcpy(s->bytes, text, strlen(text));
  return s;
}

int main(void) {
  TaggedVal* small = kiv_box_int64(42);
  TaggedVal* big = kiv_box_int64(1000000);
  TaggedVal* pi = kiv_box_float64(3.0);
  /* Boxing 42 twice must give the same pointer, as small integers share a box. */
  if (kiv_box_int64(42) != small || kiv_get_tag(big) != KIV_TAG_INT64) failures++;
  expect_text(kiv_tagged_to_string(small), "42");
  expect_text(kiv_tagged_to_string(pi), "3.0");

  StrBuf* buf = kiv_strbuf_new();
  /* The pushed string now belongs to the buffer, so it is not released here. */
  kiv_strbuf_push_owned(buf, str("n="));
  kiv_strbuf_push_i64(buf, kiv_unbox_int64(big));
  kiv_strbuf_push_bool(buf, 1);
  KivString* line = kiv_strbuf_finish(buf);
  kiv_print(line);
  expect_text(line, "n=1000000true");

  KivMap* m = kiv_map_alloc(0, 0);
  KivString* key = kiv_string_literal((const uint8_t*)"name", 4);
  KivString* value = str("kiv");
  /* A box on the stack that only lends value to the map. The map takes its own hold, so value can
     be released right after the set. */
  TaggedVal slot = {KIV_TAG_STRING, {0}, (uint64_t)(uintptr_t)value};
  kiv_map_set(m, key, &slot);
  kiv_string_release(value);
  /* Replaces the entry under the same key, so the map prints one pair and no longer holds "kiv". */
  kiv_map_set(m, key, (const TaggedVal*)big);
  const TaggedVal* got = kiv_map_get_bytes(m, (const uint8_t*)"name", 4);
  if (got == NULL || got->payload != 1000000) failures++;
  /* The box takes over m, which is then freed through boxed and not by itself. */
  TaggedVal* boxed = kiv_box_map(m);
  expect_text(kiv_tagged_to_string(boxed), "{\"name\": 1000000}");
  /* The clone is released separately from boxed, so each needs its own release. */
  TaggedVal* copy = kiv_transfer_clone(boxed);
  expect_text(kiv_tagged_to_string(copy), "{\"name\": 1000000}");

  kiv_tagged_release(copy);
  kiv_tagged_release(boxed);
  kiv_tagged_release(small);
  kiv_tagged_release(big);
  kiv_tagged_release(pi);
  return failures == 0 ? 0 : 1;
}
