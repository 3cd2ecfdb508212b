/* The file-system exports of std/fs, linked as generated code links: results,
 * the error values of missing files, denied access and non-directories, links
 * that are acted on rather than followed, the kinds, modes and names refused
 * or left out, and the temporary-file helpers cleaning up after themselves. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kiv/runtime.h"
#include "check.h"

/* The checks run against a scratch directory whose path is held in root: main creates it, runs the
   groups in turn and removes the tree at the end. Input paths and texts are boxed strings owned by
   the group that made them, while results go mostly to OK, ERR and LIST, which release them. A
   mismatch raises the failures count and the run goes on. Two groups may fork a child to change
   its privileges or limits, and such a child reports through its exit status. */
static char root[256];

/* The string is handed over to the box, so callers release the box and nothing else. */
static TaggedVal* str(const char* text) {
  size_t n = strlen(text);
  KivString* s = kiv_string_alloc((uint32_t)n);
  memcpy(s->bytes, text, n);
  return kiv_box_str(s);
}

/* A path under the test's own directory, as a String box. */
static TaggedVal* at(const char* rel) {
  char buf[512];
  snprintf(buf, sizeof buf, "%s/%s", root, rel);
  return str(buf);
}

/* The text sits in one static buffer that the next call overwrites, so two results must not be
   used at the same time. */
static const char* cpath(TaggedVal* p) {
  static char buf[512];
  KivString* s = (KivString*)(uintptr_t)p->payload;
  snprintf(buf, sizeof buf, "%.*s", (int)s->length, (const char*)s->bytes);
  return buf;
}

/* The tag alone does not settle it, because a successful stat is a map too; an error is told apart
   by its "type" entry holding "error". */
static int is_error(const TaggedVal* v) {
  if (v == NULL || v->tag != KIV_TAG_MAP) return 0;
  const TaggedVal* t = kiv_map_get_bytes((const KivMap*)(uintptr_t)v->payload, (const uint8_t*)"type", 4);
  KivString* s = t && t->tag == KIV_TAG_STRING ? (KivString*)(uintptr_t)t->payload : NULL;
  return s && s->length == 5 && memcmp(s->bytes, "error", 5) == 0;
}

/* NULL and other tags count as a mismatch, so an error value returned by a read fails the check
   instead of being read as a string. */
static int text_is(const TaggedVal* v, const char* want) {
  if (v == NULL || v->tag != KIV_TAG_STRING) return 0;
  KivString* s = (KivString*)(uintptr_t)v->payload;
  return s->length == strlen(want) && memcmp(s->bytes, want, s->length) == 0;
}

/* Consumes r: passes when it is null (success). */
static void expect_ok(TaggedVal* r, int line) {
  if (r != NULL) {
    KivString* s = kiv_tagged_to_string(r);
    fprintf(stderr, "line %d: expected success, got %.*s\n", line, (int)s->length, (const char*)s->bytes);
    kiv_string_release(s);
    failures++;
  }
  kiv_tagged_release(r);
}
/* The macro exists to pass the line of the check itself; inside the function __LINE__ would name
   the helper. */
#define OK(call) expect_ok((call), __LINE__)

/* Consumes r: passes when it is an error value whose message starts with
 * `prefix` and contains `part`. */
static void expect_error(TaggedVal* r, const char* prefix, const char* part, int line) {
  /* is_error also turns away NULL, so the payload is read as a map only after its tag has been
     checked. */
  const TaggedVal* m =
      is_error(r) ? kiv_map_get_bytes((const KivMap*)(uintptr_t)r->payload, (const uint8_t*)"message", 7) : NULL;
  KivString* s = m ? (KivString*)(uintptr_t)m->payload : NULL;
  char text[1024] = "";
  /* Kiv strings carry a length, while strncmp and strstr need a terminator, hence the copy. A
     message longer than 1023 bytes is cut before it is compared. */
  if (s) snprintf(text, sizeof text, "%.*s", (int)s->length, (const char*)s->bytes);
  if (!s || strncmp(text, prefix, strlen(prefix)) != 0 || strstr(text, part) == NULL) {
    fprintf(stderr, "line %d: expected an error \"%s...%s...\", got \"%s\"\n", line, prefix, part, text);
    failures++;
  }
  kiv_tagged_release(r);
}
#define ERR(call, prefix, part) expect_error((call), (prefix), (part), __LINE__)

/* Consumes r: a String array equal to the texts (NULL-terminated list). */
static void expect_strings(TaggedVal* r, const char** want, int line) {
  size_t n = 0;
  while (want[n]) n++;
  /* A NULL or an error value leaves a as NULL, which fails the check and prints the value below. */
  const ArrayHeader* a = r && r->tag == KIV_TAG_ARRAY ? (const ArrayHeader*)(uintptr_t)r->payload : NULL;
  int ok = a != NULL && a->length == n;
  /* The elements lie side by side as TaggedVal in the array data. The loop runs only when the
     lengths match, so neither list is read past its end. */
  for (size_t i = 0; ok && i < n; i++) ok = text_is(&((const TaggedVal*)a->data)[i], want[i]);
  if (!ok) {
    KivString* s = r ? kiv_tagged_to_string(r) : NULL;
    /* The precision 4 is the length of the word "null", printed when there is no result at all. */
    fprintf(stderr, "line %d: unexpected list %.*s\n", line, s ? (int)s->length : 4,
            s ? (const char*)s->bytes : "null");
    kiv_string_release(s);
    failures++;
  }
  kiv_tagged_release(r);
}
/* The added NULL ends the list that expect_strings counts. Passing NULL as the only text gives
   {NULL, NULL}, which counts as zero and so expects an empty array. */
#define LIST(call, ...)                        \
  do {                                         \
    const char* want_[] = {__VA_ARGS__, NULL}; \
    expect_strings((call), want_, __LINE__);   \
  } while (0)

/* The entry still belongs to the map: callers read it before they release the map and never
   release it themselves. */
static const TaggedVal* field(const TaggedVal* map, const char* key) {
  return kiv_map_get_bytes((const KivMap*)(uintptr_t)map->payload, (const uint8_t*)key, strlen(key));
}

static void whole_files(void) {
  TaggedVal *f = at("notes.txt"), *text = str("one\r\ntwo\n"), *more = str("three");
  OK(kiv_fs_write_file(f, text));
  OK(kiv_fs_append_file(f, more));
  TaggedVal* back = kiv_fs_read_file(f);
  CHECK(text_is(back, "one\r\ntwo\nthree"));
  kiv_tagged_release(back);
  /* Both \r\n and \n end a line and are stripped, and the last line counts although nothing ends
     it. */
  LIST(kiv_fs_read_lines(f), "one", "two", "three");

  ArrayHeader* lines = kiv_array_alloc(2);
  TaggedVal *a = str("a"), *empty = str("");
  /* The array takes the payloads; only the boxes stay ours. */
  kiv_array_push_tagged(lines, a);
  kiv_array_push_tagged(lines, empty);
  kiv_tagged_free_box(a);
  kiv_tagged_free_box(empty);
  TaggedVal* lines_box = kiv_box_array(lines);
  OK(kiv_fs_write_lines(f, lines_box));
  back = kiv_fs_read_file(f);
  /* A newline follows each element, the empty one included, so "a" and "" become "a\n\n". Reading
     that back gives two lines, not three, as the final newline ends a line and does not start
     another. */
  CHECK(text_is(back, "a\n\n"));
  kiv_tagged_release(back);
  LIST(kiv_fs_read_lines(f), "a", "");

  /* Bytes that are not UTF-8 round-trip as bytes but are refused as text. */
  ArrayHeader* bytes = kiv_flat_array_alloc_u8(3);
  /* The byte 0xff never occurs in UTF-8, which makes the text read below fail. The zero after it
     shows that the length, not a terminator, decides how much is written. */
  kiv_flat_array_push_u8(bytes, 0xff);
  kiv_flat_array_push_u8(bytes, 0);
  kiv_flat_array_push_u8(bytes, 'x');
  TaggedVal *bytes_box = kiv_box_array(bytes), *bin = at("data.bin");
  OK(kiv_fs_write_file_bytes(bin, bytes_box));
  TaggedVal* got = kiv_fs_read_file_bytes(bin);
  const ArrayHeader* g = got && got->tag == KIV_TAG_ARRAY ? (const ArrayHeader*)(uintptr_t)got->payload : NULL;
  CHECK(g && g->elem_kind == KIV_TAG_UINT8 && g->length == 3 && memcmp(g->data, "\xff\0x", 3) == 0);
  kiv_tagged_release(got);
  ERR(kiv_fs_read_file(bin), "readFile: ", "not valid UTF-8");

  TaggedVal *missing = at("missing.txt"), *sub = at("notes.txt/inner");
  ERR(kiv_fs_read_file(missing), "readFile: ", "missing.txt: No such file or directory");
  ERR(kiv_fs_read_lines(missing), "readLines: ", "No such file or directory");
  ERR(kiv_fs_read_file_bytes(missing), "readFileBytes: ", "No such file or directory");
  /* notes.txt is a regular file, so a path leading through it fails with a different error than a
     missing name. */
  ERR(kiv_fs_write_file(sub, text), "writeFile: ", "Not a directory");
  ERR(kiv_fs_read_file(NULL), "readFile: ", "invalid path");

  /* Only the inputs are listed here; the results were released by the macros or right after their
     check. */
  TaggedVal* vals[] = {f, text, more, lines_box, bytes_box, bin, missing, sub};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

static void queries_and_links(void) {
  TaggedVal *f = at("q.txt"), *dir = at("qdir"), *link = at("q.link"), *dangling = at("gone.link"),
            *target = str("q.txt"), *nowhere = str("nowhere"), *text = str("12345");
  OK(kiv_fs_write_file(f, text));
  OK(kiv_fs_mkdir(dir, false));
  /* The target is relative and resolves from the directory of the link, not from the working
     directory. readlink must later return it unchanged, as "q.txt". */
  OK(kiv_fs_symlink(target, link));
  OK(kiv_fs_symlink(nowhere, dangling));

  CHECK(kiv_fs_exists(f) && kiv_fs_is_file(f) && !kiv_fs_is_dir(f) && !kiv_fs_is_symlink(f));
  CHECK(kiv_fs_is_dir(dir) && !kiv_fs_is_file(dir));
  /* The queries follow a link; isSymlink looks at the link itself. */
  CHECK(kiv_fs_is_file(link) && kiv_fs_is_symlink(link));
  /* A link to nothing shows the difference: following it finds no file, while the link itself is
     there. */
  CHECK(!kiv_fs_exists(dangling) && kiv_fs_is_symlink(dangling));

  TaggedVal *st = kiv_fs_stat(link), *lst = kiv_fs_lstat(link);
  CHECK(st && st->tag == KIV_TAG_MAP && lst && lst->tag == KIV_TAG_MAP);
  if (st && lst && st->tag == KIV_TAG_MAP && lst->tag == KIV_TAG_MAP) {
    /* The size 5 is that of "12345", so stat has gone through the link; lstat below describes the
       link. */
    CHECK(field(st, "size")->payload == 5 && field(st, "isFile")->payload == 1 && field(st, "isSymlink")->payload == 0);
    CHECK(field(lst, "isSymlink")->payload == 1 && field(lst, "isFile")->payload == 0);
    /* The bound tells milliseconds from seconds: a present-day time in seconds is about 1.7
       thousand million and would fail. */
    CHECK(field(st, "modified")->tag == KIV_TAG_INT64 && (int64_t)field(st, "modified")->payload > 1000000000000LL);
  }
  kiv_tagged_release(st);
  kiv_tagged_release(lst);
  ERR(kiv_fs_stat(dangling), "stat: ", "No such file or directory");

  TaggedVal* t = kiv_fs_readlink(link);
  CHECK(text_is(t, "q.txt"));
  kiv_tagged_release(t);
  ERR(kiv_fs_readlink(f), "readlink: ", "Invalid argument");
  TaggedVal* real = kiv_fs_realpath(link);
  /* The comparison holds only while no directory in the path of root is itself a link, since
     realpath would resolve that too. */
  CHECK(text_is(real, cpath(f)));
  kiv_tagged_release(real);
  ERR(kiv_fs_realpath(dangling), "realpath: ", "No such file or directory");

  OK(kiv_fs_chmod(f, 0640));
  TaggedVal* mode = kiv_fs_stat(f);
  /* The mode field holds the permission bits without the file type, or it would not equal 0640. */
  CHECK(mode && field(mode, "mode")->payload == 0640);
  kiv_tagged_release(mode);

  TaggedVal* touched = at("touched");
  OK(kiv_fs_touch(touched));
  CHECK(kiv_fs_is_file(touched));
  /* An existing directory can be touched as well, although it could not be opened for writing. */
  OK(kiv_fs_touch(dir));
  ERR(kiv_fs_touch(NULL), "touch: ", "invalid path");
  ERR(kiv_fs_symlink(target, link), "symlink: ", "File exists");

  TaggedVal* vals[] = {f, dir, link, dangling, target, nowhere, text, touched};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

static void directories(void) {
  TaggedVal *tree = at("tree"), *deep = at("tree/a/b"), *file = at("tree/a/f.txt"), *top = at("tree/z.txt"),
            *x = str("x"), *outside = at("outside"), *keep = at("outside/keep.txt"), *into = at("tree/a/out"),
            *outside_target = at("outside");
  OK(kiv_fs_mkdir(deep, true));
  OK(kiv_fs_mkdir(deep, true)); /* an existing directory is fine when recursive */
  ERR(kiv_fs_mkdir(deep, false), "mkdir: ", "File exists");
  OK(kiv_fs_write_file(file, x));
  OK(kiv_fs_write_file(top, x));
  OK(kiv_fs_mkdir(outside, false));
  OK(kiv_fs_write_file(keep, x));
  OK(kiv_fs_symlink(outside_target, into));

  /* Lists are compared by position, so the order matters: names come sorted, and in the recursive
     listing below a directory stands before its contents, with paths relative to the start. */
  LIST(kiv_fs_ls(tree), "a", "z.txt");
  /* The link into "outside" is listed but not entered. */
  LIST(kiv_fs_ls_recursive(tree), "a", "a/b", "a/f.txt", "a/out", "z.txt");
  ERR(kiv_fs_ls(top), "ls: ", "Not a directory");
  ERR(kiv_fs_mkdir(file, false), "mkdir: ", "File exists");
  TaggedVal* under_file = at("tree/z.txt/sub");
  /* Recursive creation makes missing parents, but it does not replace z.txt, which is a file
     standing where a parent is needed. */
  ERR(kiv_fs_mkdir(under_file, true), "mkdir: ", "Not a directory");
  TaggedVal* no_parent = at("nothing/here");
  ERR(kiv_fs_mkdir(no_parent, false), "mkdir: ", "No such file or directory");

  char pattern[400];
  snprintf(pattern, sizeof pattern, "%s/tree/*.txt", root);
  TaggedVal *pat = str(pattern), *none = at("tree/*.none");
  /* The star does not cross a slash, so tree/a/f.txt is not matched. Matches come back as full
     paths, unlike the names from ls. */
  LIST(kiv_fs_glob(pat), cpath(top));
  /* A pattern without a match gives an empty array, not an error. */
  LIST(kiv_fs_glob(none), NULL);

  /* rm: a non-empty directory needs recursive; a link inside goes, its target stays. */
  TaggedVal* a = at("tree/a");
  ERR(kiv_fs_rm(a, false, false), "rm: ", "Directory not empty");
  OK(kiv_fs_rm(tree, true, false));
  CHECK(!kiv_fs_exists(tree) && kiv_fs_is_file(keep));
  ERR(kiv_fs_rm(tree, true, false), "rm: ", "No such file or directory");
  /* With the last argument set, a missing path counts as success; the same call without it failed
     just above. */
  OK(kiv_fs_rm(tree, true, true));

  TaggedVal* vals[] = {tree, deep,           file,       top,       x,   outside, keep,
                       into, outside_target, under_file, no_parent, pat, none,    a};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

static void copy_and_move(void) {
  TaggedVal *src = at("src.sh"), *dst = at("dst.sh"), *moved = at("moved.sh"), *body = str("#!/bin/sh\n"),
            *missing = at("absent");
  OK(kiv_fs_write_file(src, body));
  OK(kiv_fs_chmod(src, 0750));
  OK(kiv_fs_cp(src, dst));
  TaggedVal *st = kiv_fs_stat(dst), *text = kiv_fs_read_file(dst);
  /* The copy takes over the mode with its execute bits: 0750 on the source must read 0750 here. */
  CHECK(st && field(st, "mode")->payload == 0750 && text_is(text, "#!/bin/sh\n"));
  kiv_tagged_release(st);
  kiv_tagged_release(text);
  /* A copy onto itself would truncate the file first. */
  ERR(kiv_fs_cp(src, src), "cp: ", "same file");
  text = kiv_fs_read_file(src);
  CHECK(text_is(text, "#!/bin/sh\n"));
  kiv_tagged_release(text);
  /* An empty relative path gives root with a slash after it, which serves as an existing
     directory. */
  TaggedVal* dir = at("");
  ERR(kiv_fs_cp(dir, dst), "cp: ", "Is a directory");
  ERR(kiv_fs_cp(missing, dst), "cp: ", "No such file or directory");

  OK(kiv_fs_mv(dst, moved));
  CHECK(!kiv_fs_exists(dst) && kiv_fs_is_file(moved));
  ERR(kiv_fs_mv(missing, moved), "mv: ", "No such file or directory");

  TaggedVal* vals[] = {src, dst, moved, body, missing, dir};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* This needs "locked" to exist with mode 0 and a file inside. The two file calls fail because the
   directory may not be searched, the listing because it may not be read. It builds its own boxes,
   so it runs the same way in the parent or in a forked child. */
static void expect_denied(void) {
  TaggedVal *locked = at("locked"), *inner = at("locked/f"), *x = str("x");
  ERR(kiv_fs_read_file(inner), "readFile: ", "Permission denied");
  ERR(kiv_fs_write_file(inner, x), "writeFile: ", "Permission denied");
  ERR(kiv_fs_ls(locked), "ls: ", "Permission denied");
  TaggedVal* vals[] = {locked, inner, x};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

static void permission_denied(void) {
  TaggedVal *locked = at("locked"), *inner = at("locked/f"), *x = str("x");
  OK(kiv_fs_mkdir(locked, false));
  OK(kiv_fs_write_file(inner, x));
  /* The file has to be written before this, because mode 0 would stop a user other than root from
     creating it. */
  OK(kiv_fs_chmod(locked, 0));
  if (geteuid() != 0) {
    expect_denied();
  } else {
    /* Root passes every mode check, so the denial is looked for in a child
     * that has given up root for the unprivileged "nobody" ids. */
    pid_t pid = fork();
    if (pid == 0) {
      /* The group goes first: once the user id is no longer root, the process may not change its
         group. Exit code 3 keeps a failed setup apart from failed checks, which give 1. */
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      /* The fork copies the count of the parent, so it is cleared to make the exit status speak
         for this child alone. */
      failures = 0;
      expect_denied();
      /* _exit skips the exit handlers and the flushing of stdio buffers copied from the parent. */
      _exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  /* Without this a user other than root could not enter the directory, and the removal of root at
     the end of main would fail. */
  OK(kiv_fs_chmod(locked, 0700));
  TaggedVal* vals[] = {locked, inner, x};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* Kinds cp cannot copy are refused before they are opened: a FIFO without a
 * writer would block the open, a device would never end. */
static void special_files(void) {
  TaggedVal *fifo = at("pipe"), *sock = at("sock"), *copy = at("special.copy"), *zero = str("/dev/zero");
  CHECK(mkfifo(cpath(fifo), 0600) == 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr = {.sun_family = AF_UNIX};
  /* Binding creates the socket file at this path. The address field is much shorter than root
     could be, so the scratch path has to stay short. */
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", cpath(sock));
  CHECK(s >= 0 && bind(s, (struct sockaddr*)&addr, sizeof addr) == 0);
  alarm(20); /* a hang fails the program instead of stalling it */
  ERR(kiv_fs_cp(fifo, copy), "cp: ", "/pipe: is a FIFO");
  /* The pending alarm has to be cancelled, or it would end the program during a later group. */
  alarm(0);
  ERR(kiv_fs_cp(sock, copy), "cp: ", "/sock: is a socket");
  ERR(kiv_fs_cp(zero, copy), "cp: ", "/dev/zero: is a character device");
  /* The refusals come before the destination is created, so no empty copy is left behind. */
  CHECK(!kiv_fs_exists(copy));
  close(s);
  TaggedVal* vals[] = {fifo, sock, copy, zero};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* A trailing slash makes the system follow a final link: a recursive rm
 * still never enters it, and a link or file so named is not a directory. */
static void links_with_trailing_slashes(void) {
  TaggedVal *d = at("edge"), *target = at("edge-target"), *kept = at("edge-target/kept"), *link = at("edge/link"),
            *slashed = at("edge/link/"), *file_slashed = at("edge-target/kept/"), *target_slashed = at("edge-target//"),
            *x = str("x");
  OK(kiv_fs_mkdir(d, false));
  OK(kiv_fs_mkdir(target, false));
  OK(kiv_fs_write_file(kept, x));
  OK(kiv_fs_symlink(target, link));
  ERR(kiv_fs_rm(slashed, true, false), "rm: ", "Not a directory");
  ERR(kiv_fs_rm(file_slashed, true, false), "rm: ", "Not a directory");
  /* Both refusals must leave things as they were: the link is still there and so is the file
     behind it. */
  CHECK(kiv_fs_is_file(kept) && kiv_fs_is_symlink(link));
  /* Named without the slash, the link itself is removed and its target keeps its contents. */
  OK(kiv_fs_rm(link, true, false));
  CHECK(!kiv_fs_is_symlink(link) && kiv_fs_is_file(kept));
  OK(kiv_fs_rm(target_slashed, true, false)); /* a real directory may be named with one */
  CHECK(!kiv_fs_exists(target));
  OK(kiv_fs_rm(d, true, false));
  TaggedVal* vals[] = {d, target, kept, link, slashed, file_slashed, target_slashed, x};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* Masking a mode out of range would grant setuid, setgid and sticky. */
static void modes_out_of_range(void) {
  TaggedVal *f = at("mode.txt"), *x = str("x");
  OK(kiv_fs_write_file(f, x));
  /* A known mode is set first so that the check after the refusals does not depend on the umask. */
  OK(kiv_fs_chmod(f, 0600));
  ERR(kiv_fs_chmod(f, -1), "chmod: ", "invalid mode -1 (expected 0 to 0o7777)");
  /* Octal 010000 is 4096, one past the largest mode 07777, which is 4095. */
  ERR(kiv_fs_chmod(f, 010000), "chmod: ", "invalid mode 4096");
  TaggedVal* st = kiv_fs_stat(f);
  CHECK(st && field(st, "mode")->payload == 0600);
  kiv_tagged_release(st);
  TaggedVal* vals[] = {f, x};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* A name that is not UTF-8 cannot be a Kiv string: ls leaves it out, as glob
 * does, with everything below it. */
static void names_that_are_not_utf8(void) {
  TaggedVal *names = at("names"), *ok = at("names/ok.txt"), *x = str("x");
  OK(kiv_fs_mkdir(names, false));
  OK(kiv_fs_write_file(ok, x));
  char raw[600];
  /* The bytes 0xff and 0xfe never occur in UTF-8. These entries are made with plain system calls,
     since such a path cannot be a Kiv string. */
  snprintf(raw, sizeof raw, "%s/names/bad\xff.txt", root);
  int fd = open(raw, O_WRONLY | O_CREAT, 0600);
  CHECK(fd >= 0);
  close(fd);
  snprintf(raw, sizeof raw, "%s/names/sub\xfe", root);
  CHECK(mkdir(raw, 0700) == 0);
  /* The name "inner" is valid by itself, but it lies below a directory that is left out, so the
     recursive listing must not show it. */
  strcat(raw, "/inner");
  CHECK(mkdir(raw, 0700) == 0);
  LIST(kiv_fs_ls(names), "ok.txt");
  LIST(kiv_fs_ls_recursive(names), "ok.txt");
  char pattern[600];
  snprintf(pattern, sizeof pattern, "%s/names/*", root);
  TaggedVal* pat = str(pattern);
  LIST(kiv_fs_glob(pat), cpath(ok));
  /* Removal has to reach the entries that ls hides, or the directory would not be empty and could
     not go. */
  OK(kiv_fs_rm(names, true, false));
  TaggedVal* vals[] = {names, ok, x, pat};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* With one descriptor left a recursive walk opens its directory and then
 * cannot copy it: the error says so, not what a later call on -1 says. */
static void out_of_descriptors(void) {
  TaggedVal *tree = at("fds"), *deep = at("fds/a/b"), *f = at("fds/a/f"), *x = str("x");
  OK(kiv_fs_mkdir(deep, true));
  OK(kiv_fs_write_file(f, x));
  /* The lowered limit and the used-up descriptors stay in the child, so the parent can go on
     opening files. */
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {32, 32};
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) _exit(3);
    /* The loop takes descriptors until open fails, and closing the last one leaves exactly one
       free. With 0 to 2 open at the start it takes 3 to 31, then frees 31. */
    int last = -1, fd;
    while ((fd = open("/dev/null", O_RDONLY)) >= 0) last = fd;
    close(last);
    failures = 0;
    ERR(kiv_fs_ls_recursive(tree), "ls: ", "Too many open files");
    ERR(kiv_fs_rm(tree, true, false), "rm: ", "Too many open files");
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  /* The failed removal must not have deleted anything it could not walk properly, so the file deep
     in the tree is still there. */
  CHECK(kiv_fs_is_file(f));
  OK(kiv_fs_rm(tree, true, false));
  TaggedVal* vals[] = {tree, deep, f, x};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

/* Set by the two callbacks and read after the helper returns, because their return value is
   already used for the path. */
static int callback_saw_file = 0;

/* The clone gives the caller a path that outlives the call, so it can check afterwards that the
   file is gone. Writing to the file first means that one with content is removed. */
static TaggedVal* use_temp_file(void* env, TaggedVal* path) {
  (void)env;
  callback_saw_file = kiv_fs_is_file(path);
  TaggedVal* x = str("scratch");
  TaggedVal* r = kiv_fs_write_file(path, x);
  kiv_tagged_release(x);
  kiv_tagged_release(r);
  return kiv_tagged_clone(path);
}

/* A file in a subdirectory is created so that the helper has to remove a nested tree, not just an
   empty directory. */
static TaggedVal* fill_temp_dir(void* env, TaggedVal* path) {
  (void)env;
  char inner[600];
  snprintf(inner, sizeof inner, "%s/sub/f", cpath(path));
  TaggedVal *sub = str(inner), *x = str("x");
  /* Cutting the last two characters turns the file path into that of its directory: "/x/sub/f" has
     length 8, and ending it at index 6 leaves "/x/sub". */
  inner[strlen(inner) - 2] = '\0';
  TaggedVal* subdir = str(inner);
  /* The directory has to be made before the file in it. The initializers run from left to right,
     and NULL means success for both. */
  TaggedVal *r1 = kiv_fs_mkdir(subdir, false), *r2 = kiv_fs_write_file(sub, x);
  callback_saw_file = r1 == NULL && r2 == NULL && kiv_fs_is_dir(path);
  TaggedVal* vals[] = {sub, x, subdir, r1, r2};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
  return kiv_tagged_clone(path);
}

static void temporary_files(void) {
  TaggedVal *pre = str("pre-"), *suf = str(".txt"), *dir = str(root), *bad = str("../up");
  TaggedVal* t = kiv_fs_temp_file(pre, suf, dir);
  CHECK(t && t->tag == KIV_TAG_STRING);
  if (t && t->tag == KIV_TAG_STRING) {
    /* p points into the static buffer of cpath, so no other cpath call may come before its last
       use in this block. */
    const char* p = cpath(t);
    size_t n = strlen(p), rn = strlen(root);
    CHECK(strncmp(p, root, rn) == 0 && strncmp(p + rn, "/pre-", 5) == 0 && strcmp(p + n - 4, ".txt") == 0);
    struct stat st;
    /* A new temporary file is empty and open to its owner alone. */
    CHECK(stat(p, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600 && st.st_size == 0);
  }
  /* Equal prefix, suffix and directory must still give a second, different name. */
  TaggedVal* t2 = kiv_fs_temp_file(pre, suf, dir);
  CHECK(t2 && t2->tag == KIV_TAG_STRING && !text_is(t2, cpath(t)));
  TaggedVal* d = kiv_fs_temp_dir(pre, dir);
  CHECK(d && kiv_fs_is_dir(d));
  ERR(kiv_fs_temp_file(bad, suf, dir), "tempFile: ", "without \"/\"");
  TaggedVal* absent = at("no/such/dir");
  ERR(kiv_fs_temp_dir(pre, absent), "tempDir: ", "No such file or directory");

  /* The helpers hand the callback a live path and remove it afterwards. */
  Closure file_fn = {1, 0, (void*)use_temp_file, NULL, NULL, NULL, NULL};
  TaggedVal* used = kiv_fs_with_temp_file(&file_fn);
  CHECK(callback_saw_file && used && used->tag == KIV_TAG_STRING && !kiv_fs_exists(used));
  /* Cleared so that the directory check below cannot pass on the value left by the file callback. */
  callback_saw_file = 0;
  Closure dir_fn = {1, 0, (void*)fill_temp_dir, NULL, NULL, NULL, NULL};
  TaggedVal* used_dir = kiv_fs_with_temp_dir(&dir_fn);
  CHECK(callback_saw_file && used_dir && used_dir->tag == KIV_TAG_STRING && !kiv_fs_exists(used_dir));
  ERR(kiv_fs_with_temp_file(NULL), "withTempFile: ", "not a function");

  TaggedVal* vals[] = {pre, suf, dir, bad, t, t2, d, absent, used, used_dir};
  for (size_t i = 0; i < sizeof vals / sizeof vals[0]; i++) kiv_tagged_release(vals[i]);
}

int main(void) {
  /* The process id keeps runs at the same time apart. root must be set before the first group,
     since at builds its paths from it. */
  snprintf(root, sizeof root, "/tmp/kiv-c-fs-%d", (int)getpid());
  /* A directory that already exists fails here too, and exit code 2 sets this apart from failed
     checks. */
  if (mkdir(root, 0755) != 0) return 2;
  whole_files();
  queries_and_links();
  directories();
  copy_and_move();
  permission_denied();
  special_files();
  links_with_trailing_slashes();
  modes_out_of_range();
  names_that_are_not_utf8();
  out_of_descriptors();
  temporary_files();
  TaggedVal* r = str(root);
  /* The cleanup is a check of its own and covers what the groups left behind, so it runs before
     the count is turned into the exit code. */
  OK(kiv_fs_rm(r, true, false));
  kiv_tagged_release(r);
  return failures == 0 ? 0 : 1;
}
