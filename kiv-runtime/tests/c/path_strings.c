/* The path-string exports of std/path, linked as generated code links. */
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"

/* Checks the path functions against fixed tables, calling the runtime directly from C. Each
   one_case path goes through the five single-path functions, each two_case pair through join and
   relative, and a local table through split, whose parts are glued with "|" for comparison. Inputs
   come from str and stay with the caller, while expect releases every result it is given.
   Mismatches only raise the shared failures count, so one run reports them all before main turns
   the count into the exit status. */
static int failures = 0;

/* Copies the text without its terminator, so readers must go by length. The caller releases the
   result. */
static KivString* str(const char* text) {
  KivString* s = kiv_string_alloc((uint32_t)strlen(text));
  memcpy(s->bytes, text, strlen(text));
  return s;
}

/* Takes ownership of got. Lengths are compared first, which keeps memcmp inside both buffers. */
static void expect(const char* what, const char* in, KivString* got, const char* want) {
  if (got->length != strlen(want) || memcmp(got->bytes, want, got->length) != 0) {
    fprintf(stderr, "%s(\"%s\"): expected \"%s\", got \"%.*s\"\n", what, in, want, (int)got->length,
            (const char*)got->bytes);
    failures++;
  }
  kiv_string_release(got);
}

struct one_case {
  const char *path, *basename, *dirname, *extname, *stem, *normalized;
};

/* Only normalize rewrites the path: for "a//b/./c/.." dirname keeps "a//b/./c" as written, while
   normalize gives "a/b". */
static const struct one_case cases[] = {
    {"/a/b/c.txt", "c.txt", "/a/b", ".txt", "c", "/a/b/c.txt"},
    {"a/b/", "b", "a", "", "b", "a/b"},
    {"/", "", "/", "", "", "/"},
    {"", "", ".", "", "", "."},
    {"file", "file", ".", "", "file", "file"},
    {"/file", "file", "/", "", "file", "/file"},
    {".profile", ".profile", ".", "", ".profile", ".profile"},
    {"a.tar.gz", "a.tar.gz", ".", ".gz", "a.tar", "a.tar.gz"},
    {"x/a.", "a.", "x", ".", "a", "x/a."},
    {"..", "..", ".", "", "..", ".."},
    {"a//b/./c/..", "..", "a//b/./c", "", "..", "a/b"},
    {"../../x/../y", "y", "../../x/..", "", "y", "../../y"},
    {"/../a/../../b", "b", "/../a/../..", "", "b", "/b"},
    {"./", ".", ".", "", ".", "."},
};

struct two_case {
  const char *a, *b, *joined, *relative;
};

/* The relative column leads from a to b: from "/a/b/c" to "/a/x" two steps up leave "/a", then "x"
   follows. */
static const struct two_case pairs[] = {
    {"/a/b", "c/d", "/a/b/c/d", "../../c/d"},
    {"/a/b", "/a/b/c", "/a/b/a/b/c", "c"},
    {"/a/b/c", "/a/x", "/a/b/c/a/x", "../../x"},
    {"a", "../b", "b", "../../b"},
    {"", "x/", "x", "x"},
    {"x", "", "x", ".."},
    {"/a/b", "/a/b/", "/a/b/a/b", "."},
    {"/", "/", "/", "."},
};

int main(void) {
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const struct one_case* c = &cases[i];
    KivString* p = str(c->path);
    expect("basename", c->path, kiv_path_basename(p), c->basename);
    expect("dirname", c->path, kiv_path_dirname(p), c->dirname);
    expect("extname", c->path, kiv_path_extname(p), c->extname);
    expect("stem", c->path, kiv_path_stem(p), c->stem);
    expect("normalize", c->path, kiv_path_normalize(p), c->normalized);
    kiv_string_release(p);
  }
  for (size_t i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
    const struct two_case* c = &pairs[i];
    KivString *a = str(c->a), *b = str(c->b);
    char label[256];
    /* The label closes and reopens the quotes that expect prints around its input, giving
       join("/a/b", "c/d"). */
    snprintf(label, sizeof label, "%s\", \"%s", c->a, c->b);
    expect("join", label, kiv_path_join(a, b), c->joined);
    expect("relative", label, kiv_path_relative(a, b), c->relative);
    kiv_string_release(a);
    kiv_string_release(b);
  }

  /* split: the root first for an absolute path, nothing for an empty one;
   * String boxes are accepted like bare strings. */
  struct {
    const char *path, *joined;
  } splits[] = {{"/usr//lib/./x/", "/|usr|lib|x"}, {"a/../b", "b"}, {"", ""}, {"/", "/"}};
  for (size_t i = 0; i < sizeof splits / sizeof splits[0]; i++) {
    TaggedVal* p = kiv_box_str(str(splits[i].path));
    ArrayHeader* parts = kiv_path_split(p);
    char got[256] = "";
    for (uint64_t j = 0; j < parts->length; j++) {
      KivString* s = (KivString*)(uintptr_t)((TaggedVal*)parts->data)[j].payload;
      if (j > 0) strcat(got, "|");
      strncat(got, (const char*)s->bytes, s->length);
    }
    if (strcmp(got, splits[i].joined) != 0) {
      fprintf(stderr, "split(\"%s\"): expected %s, got %s\n", splits[i].path, splits[i].joined, got);
      failures++;
    }
    kiv_array_release(parts);
    kiv_tagged_release(p);
  }
  /* A null path must still yield a real, empty string, since expect reads its length. */
  expect("basename", "null", kiv_path_basename(NULL), "");
  return failures == 0 ? 0 : 1;
}
