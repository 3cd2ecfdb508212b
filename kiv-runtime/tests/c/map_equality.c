/* Map equality compares contents in a program that uses nothing but maps and
 * records, laid out as compiled code lays them out: two maps holding equal
 * but distinct records are equal. */
#include <stdalign.h>
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"

static KivString* str(const char* text) {
  KivString* s = kiv_string_alloc((uint32_t)strlen(text));
  memcpy(s->bytes, text, strlen(text));
  return s;
}

/* A record type with one Int64 field "x" at offset 24. */
static alignas(8) uint8_t desc_bytes[8 + 24];
static const NamedDesc* point_desc(void) {
  NamedDesc* d = (NamedDesc*)desc_bytes;
  d->n = 1;
  NamedDescEntry* e = (NamedDescEntry*)d->entries;
  e->offset = sizeof(SealedRecord);
  e->tag = KIV_FIELD_INT64;
  e->nested = NULL;
  e->name_len = 1;
  e->name[0] = 'x';
  return d;
}

typedef struct {
  SealedRecord header;
  int64_t x;
} Point;

static KivMap* holding(Point* p) {
  KivMap* m = kiv_map_alloc_mixed(1, 0);
  KivString* key = str("item");
  TaggedVal slot = {KIV_TAG_RECORD, {0}, (uint64_t)(uintptr_t)p};
  kiv_map_set(m, key, &slot);
  kiv_string_release(key);
  return m;
}

int main(void) {
  const NamedDesc* desc = point_desc();
  Point one = {{KIV_IMMORTAL_COUNT, sizeof(Point), NULL, desc}, 1};
  Point same = {{KIV_IMMORTAL_COUNT, sizeof(Point), NULL, desc}, 1};
  Point other = {{KIV_IMMORTAL_COUNT, sizeof(Point), NULL, desc}, 2};
  KivMap *a = holding(&one), *b = holding(&same), *c = holding(&other);
  int failures = 0;
  if (!kiv_map_eq(a, b)) {
    fprintf(stderr, "maps holding equal records compare unequal\n");
    failures++;
  }
  if (kiv_map_eq(a, c)) {
    fprintf(stderr, "maps holding different records compare equal\n");
    failures++;
  }
  kiv_map_release(a);
  kiv_map_release(b);
  kiv_map_release(c);
  return failures == 0 ? 0 : 1;
}
