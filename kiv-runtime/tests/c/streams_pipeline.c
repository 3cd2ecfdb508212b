/* A gzip round trip and a filtered line count, linked as generated code links. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kiv/runtime.h"

/* Writes a four-line text file, gzips it to a second file through a stream chain, then reads that
   back through gunzip, line splitting and a filter, counting what remains. The first chain must be
   drained before the packed file is reopened, because the second chain reads what the first wrote.
   The exit status tells which stage failed: 1 for creating the input, 2 for the write, 3 for the
   count. */
static TaggedVal* str_value(const char* text) {
  size_t n = strlen(text);
  KivString* s = kiv_string_alloc((uint32_t)n);
  memcpy(s->bytes, text, n);
  return kiv_box_str(s);
}

static TaggedVal* long_line(void* env, TaggedVal* item, TaggedVal* index) {
  (void)env;
  (void)index;
  KivString* s = (KivString*)(uintptr_t)item->payload;
  /* "long one" and "another" pass, "a" and "bb" do not, hence the expected count of 2. */
  return kiv_box_bool(s->length > 3);
}

static TaggedVal* count(void* env, TaggedVal* item, TaggedVal* index) {
  (void)item;
  (void)index;
  /* env is the address of main's n, handed over through the closure, so n must outlive the loop. */
  ++*(int*)env;
  return NULL;
}

int main(void) {
  char path[64], packed[80];
  snprintf(path, sizeof path, "/tmp/kiv-c-streams-%d.txt", (int)getpid());
  snprintf(packed, sizeof packed, "%s.gz", path);
  FILE* f = fopen(path, "w");
  if (!f) return 1;
  fputs("a\nlong one\nbb\nanother\n", f);
  fclose(f);

  TaggedVal *p = str_value(path), *gz_path = str_value(packed);
  TaggedVal* file = kiv_fs_open(p);
  TaggedVal* zipped = kiv_stream_gzip(file);
  TaggedVal* sink = kiv_stream_write(zipped, gz_path);
  TaggedVal* r = kiv_stream_drain(sink);
  if (r != NULL) return 2;

  TaggedVal* in = kiv_fs_open(gz_path);
  TaggedVal* plain = kiv_stream_gunzip(in);
  TaggedVal* lines = kiv_stream_lines(plain, 0);
  Closure pred = {1, 0, (void*)long_line, NULL, NULL, NULL, NULL};
  int n = 0;
  Closure each = {1, 0, (void*)count, &n, NULL, NULL, NULL};
  TaggedVal* kept = kiv_stream_filter(lines, &pred);
  TaggedVal* done = kiv_stream_for(kept, &each);
  int ok = done == NULL && n == 2;

  TaggedVal* vals[] = {p, gz_path, file, zipped, sink, in, plain, lines, kept};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; ++i) kiv_tagged_release(vals[i]);
  remove(path);
  remove(packed);
  if (!ok) {
    fprintf(stderr, "expected 2 long lines, got %d\n", n);
    return 3;
  }
  return 0;
}
