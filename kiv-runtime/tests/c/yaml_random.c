/* YAML reading and writing onto the JSON data model, and the entropy and
 * conversions of the seedable generator, linked as generated code links. */
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"

/* Checks the YAML reader and writer by comparing values as compact JSON text, then the raw numbers
   behind the random generator. Most YAML input passes through parse, which picks the
   single-document or all-documents call, and results go to expect_json or, for failures, to
   error_message. The groups run one after another and share only the failures count, which decides
   the exit status. Values are released by the function that obtained them, after the last use of
   any text inside them. */
static int failures = 0;

static KivString* str(const char* text) {
  KivString* s = kiv_string_alloc((uint32_t)strlen(text));
  memcpy(s->bytes, text, strlen(text));
  return s;
}

/* A null string matches nothing, and the length test comes first so that memcmp never reads past
   either text. */
static int text_is(const KivString* s, const char* want) {
  return s != NULL && s->length == strlen(want) && memcmp(s->bytes, want, s->length) == 0;
}

/* The message of an error value, or NULL when the value is no error. */
static const KivString* error_message(const TaggedVal* v) {
  /* An error is a map whose "type" entry is the string "error", so an ordinary map from a document
     is not mistaken for one. The message still belongs to v, and callers must finish reading it
     before they release v. */
  if (v == NULL || v->tag != KIV_TAG_MAP) return NULL;
  const TaggedVal* type = kiv_map_get_bytes((const KivMap*)(uintptr_t)v->payload, (const uint8_t*)"type", 4);
  if (type == NULL || type->tag != KIV_TAG_STRING || !text_is((const KivString*)(uintptr_t)type->payload, "error"))
    return NULL;
  const TaggedVal* m = kiv_map_get_bytes((const KivMap*)(uintptr_t)v->payload, (const uint8_t*)"message", 7);
  return m != NULL ? (const KivString*)(uintptr_t)m->payload : NULL;
}

/* Releases only the JSON text; v stays with the caller. */
static void expect_json(const char* what, const TaggedVal* v, const char* want) {
  KivString* got = kiv_to_json(v);
  if (!text_is(got, want)) {
    fprintf(stderr, "%s: expected %s, got %.*s\n", what, want, (int)got->length, (const char*)got->bytes);
    failures++;
  }
  kiv_string_release(got);
}

/* The input string is released here, before the value is used, so the value has to stand without
   it. */
static TaggedVal* parse(const char* yaml, int all) {
  KivString* s = str(yaml);
  TaggedVal* v = all ? kiv_yaml_parse_all(s) : kiv_yaml_parse(s);
  kiv_string_release(s);
  return v;
}

/* YAML text against the compact JSON of what it reads as. */
static void reading(void) {
  /* Expected objects list their keys in sorted order, not in document order. Integers stay exact
     up to the 64-bit limits, while 18446744073709551616, which is 2^64, comes back rounded as
     18446744073709552000. Plain yes stays a string, but true is a boolean. */
  struct {
    const char *yaml, *json;
  } cases[] = {
      {"name: kiv\nversion: 3\nratio: 1.5\nok: true\nnothing: ~\n",
       "{\"name\":\"kiv\",\"nothing\":null,\"ok\":true,\"ratio\":1.5,\"version\":3}"},
      {"quoted: \"12\"\nsingle: 'true'\ntagged: !!str 7\nplain: 12abc\n",
       "{\"plain\":\"12abc\",\"quoted\":\"12\",\"single\":\"true\",\"tagged\":\"7\"}"},
      {"- [1, -2, 0x1F, 0o17]\n- {a: 1, b: [x, y]}\n- []\n- {}\n",
       "[[1,-2,31,15],{\"a\":1,\"b\":[\"x\",\"y\"]},[],{}]"},
      {"big: 9223372036854775807\nneg: -9223372036854775808\nhuge: 18446744073709551616\n",
       "{\"big\":9223372036854775807,\"huge\":18446744073709552000,\"neg\":-9223372036854775808}"},
      {"text: |\n  line one\n  line two\nfolded: >\n  a\n  b\n",
       "{\"folded\":\"a b\\n\",\"text\":\"line one\\nline two\\n\"}"},
      {"base: &b {x: 1, y: [2, 3]}\ncopy: *b\nname: &n kiv\nagain: *n\n",
       "{\"again\":\"kiv\",\"base\":{\"x\":1,\"y\":[2,3]},\"copy\":{\"x\":1,\"y\":[2,3]},\"name\":\"kiv\"}"},
      {"? &k key\n: 1\nother: *k\n", "{\"key\":1,\"other\":\"key\"}"},
      {"1: one\ntrue: yes\n", "{\"1\":\"one\",\"true\":\"yes\"}"},
      {"", "null"},
      {"# only a comment\n", "null"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    TaggedVal* v = parse(cases[i].yaml, 0);
    const KivString* err = error_message(v);
    if (err != NULL) {
      fprintf(stderr, "case %zu: unexpected error %.*s\n", i, (int)err->length, (const char*)err->bytes);
      failures++;
    } else {
      expect_json(cases[i].yaml, v, cases[i].json);
    }
    kiv_tagged_release(v);
  }
}

/* Values written as YAML read back as the same values, strings that look like
 * other kinds included. */
static void round_trips(void) {
  /* The strings "true", "12", "~" and "1e3" are the hard part: written without quotes they would
     read back as another kind, and the JSON texts would differ. */
  const char* values[] = {
      "{\"a\":[1,2.0,-3.25,null,true],\"b\":{\"c\":\"true\",\"d\":\"12\",\"e\":\"\",\"f\":\"~\",\"g\":\"1e3\"}}",
      "[\"multi\\nline\\n\",\"trailing \",\" leading\",\"a: b\",\"- "
      "dash\",\"#hash\",\"qu\\\"ote\",\"\\u00e9t\\u00e9\"]",
      "{\"\":1,\"null\":2,\"3\":[],\"nested\":[[{}],[[]]],\"tab\\there\":\"x\"}",
      "\"just a string\"",
      "42",
      "null",
  };
  for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
    KivString* json = str(values[i]);
    TaggedVal* v = kiv_parse_json(json);
    kiv_string_release(json);
    KivString* yaml = kiv_yaml_stringify(v);
    TaggedVal* back = kiv_yaml_parse(yaml);
    KivString* want = kiv_to_json(v);
    KivString* got = kiv_to_json(back);
    /* Both sides are turned into JSON by the same function, so a difference comes from the trip
       through YAML and not from the spacing of the source text. */
    if (want->length != got->length || memcmp(want->bytes, got->bytes, want->length) != 0) {
      fprintf(stderr, "round trip %zu through\n%.*s\ngave %.*s\n", i, (int)yaml->length, (const char*)yaml->bytes,
              (int)got->length, (const char*)got->bytes);
      failures++;
    }
    kiv_string_release(want);
    kiv_string_release(got);
    kiv_string_release(yaml);
    kiv_tagged_release(back);
    kiv_tagged_release(v);
  }
}

/* Every failure is an error value whose message names the operation and the
 * line and column. */
static void errors(void) {
  /* The alias case grows tenfold per line: y holds 10 copies of x, z 100, and so on up to g with
     1,000,000, from a very short input. It must be refused by a node limit. */
  struct {
    const char* yaml;
    int all;
    const char* want;
  } cases[] = {
      {"a: [1, 2\nb: 3\n", 0, "line 2, column 2"},
      {"a: 1\n b: 2\n", 0, "parse: mapping values are not allowed in this context at line 2, column 3"},
      {"a: 1\nb: 2\na: 3\n", 0, "parse: duplicate key \"a\" at line 3, column 1"},
      {"list:\n  - *nowhere\n", 0, "parse: unknown alias *nowhere at line 2, column 5"},
      {"? [a, b]\n: 1\n", 0, "parse: mapping keys must be scalars at line 1, column 3"},
      {"a: 1\n---\nb: 2\n", 0, "parse: expected one document, found another at line 2, column 1"},
      {"ok: 1\n---\n\"unterminated\n", 1, "parseAll: found unexpected end of stream at line 4, column 1"},
      {"a: &x [1]\nb: &y [*x, *x, *x, *x, *x, *x, *x, *x, *x, *x]\n"
       "c: &z [*y, *y, *y, *y, *y, *y, *y, *y, *y, *y]\nd: &w [*z, *z, *z, *z, *z, *z, *z, *z, *z, *z]\n"
       "e: &v [*w, *w, *w, *w, *w, *w, *w, *w, *w, *w]\nf: &u [*v, *v, *v, *v, *v, *v, *v, *v, *v, *v]\n"
       "g: [*u, *u, *u, *u, *u, *u, *u, *u, *u, *u]\n",
       0, "parse: aliases expand to too many nodes"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    TaggedVal* v = parse(cases[i].yaml, cases[i].all);
    const KivString* err = error_message(v);
    int found = 0;
    if (err != NULL) {
      size_t n = strlen(cases[i].want);
      /* Searches for the wanted text anywhere in the message, since some cases give only the
         position. A message shorter than n skips the loop and counts as not found. */
      for (size_t at = 0; at + n <= err->length && !found; ++at) found = memcmp(err->bytes + at, cases[i].want, n) == 0;
    }
    if (!found) {
      fprintf(stderr, "error case %zu: expected a message with \"%s\", got %.*s\n", i, cases[i].want,
              err ? (int)err->length : 4, err ? (const char*)err->bytes : "none");
      failures++;
    }
    kiv_tagged_release(v);
  }
  /* The zero fill terminates the text after the 130 brackets, which parse needs for strlen. */
  char deep[400] = {0};
  for (int i = 0; i < 130; ++i) deep[i] = '[';
  TaggedVal* v = parse(deep, 0);
  if (error_message(v) == NULL) {
    fprintf(stderr, "130 nested sequences were accepted\n");
    failures++;
  }
  kiv_tagged_release(v);
}

static void documents(void) {
  /* The third document starts on its marker line, and "..." ends it without opening a fourth. */
  TaggedVal* docs = parse("a: 1\n---\n- x\n--- 3\n...\n", 1);
  expect_json("three documents", docs, "[{\"a\":1},[\"x\"],3]");
  KivString* text = kiv_yaml_stringify_all(docs);
  TaggedVal* back = kiv_yaml_parse_all(text);
  expect_json("documents written back", back, "[{\"a\":1},[\"x\"],3]");
  kiv_string_release(text);
  kiv_tagged_release(back);
  kiv_tagged_release(docs);
  /* Empty text holds no documents, so the result is an empty list, whereas the single-document
     call in reading gives null. */
  TaggedVal* none = parse("", 1);
  expect_json("no documents", none, "[]");
  kiv_tagged_release(none);
}

static void entropy_and_conversions(void) {
  /* any gathers bits seen as 1 and all keeps bits never seen as 0. A bit stuck at 0 stays missing
     from any, and one stuck at 1 stays set in all. With uniform bits a false alarm has a chance of
     about 2^-57. */
  uint64_t any = 0, all = ~(uint64_t)0;
  for (int i = 0; i < 64; ++i) {
    uint64_t x = kiv_random_entropy();
    any |= x;
    all &= x;
  }
  if (any != ~(uint64_t)0 || all != 0) {
    fprintf(stderr, "entropy: some bit never changed over 64 draws\n");
    failures++;
  }
  if (kiv_random_seed_bits(-1) != ~(uint64_t)0 || kiv_random_seed_bits(5) != 5) failures++;
  /* The largest input must stay below 1.0: it gives 1 - 2^-53, the biggest double under 1. The top
     bit alone gives one half. */
  if (kiv_random_unit(0) != 0.0 || kiv_random_unit(~(uint64_t)0) != 1.0 - 0x1.0p-53) failures++;
  if (kiv_random_unit((uint64_t)1 << 63) != 0.5) failures++;
  /* The results agree with a plain remainder: 23 mod 10 is 3, and 2^64 - 1 mod 2^31 - 1 is also 3,
     because 2^31 leaves 1 and so 2^64 leaves 4. A zero or negative bound gives 0 instead of
     dividing. */
  if (kiv_random_below(23, 10) != 3 || kiv_random_below(~(uint64_t)0, 2147483647) != 3 ||
      kiv_random_below(99, 0) != 0 || kiv_random_below(99, -4) != 0)
    failures++;
}

int main(void) {
  reading();
  round_trips();
  errors();
  documents();
  entropy_and_conversions();
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
