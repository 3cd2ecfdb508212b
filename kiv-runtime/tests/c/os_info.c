/* The operating-system introspection of std/process, linked as generated code
 * links, against what the C library reports directly. */
#define _GNU_SOURCE
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "kiv/runtime.h"
#include "check.h"

/* Consumes s. */
static int same(KivString* s, const char* want) {
  /* The length is compared first, so memcmp never reads past the end of the expected text. NULL
     counts as a mismatch. */
  int ok = s != NULL && s->length == strlen(want) && memcmp(s->bytes, want, s->length) == 0;
  if (!ok)
    fprintf(stderr, "expected \"%s\", got \"%.*s\"\n", want, s ? (int)s->length : 0, s ? (const char*)s->bytes : "");
  kiv_string_release(s);
  return ok;
}

/* Consumes v: a String value equal to want. */
static int same_value(TaggedVal* v, const char* want) {
  if (v == NULL || v->tag != KIV_TAG_STRING) {
    /* The value is released on this path as well, so the caller has given it up whatever the
       outcome. */
    kiv_tagged_release(v);
    return 0;
  }
  KivString* s = (KivString*)(uintptr_t)v->payload;
  int ok = s->length == strlen(want) && memcmp(s->bytes, want, s->length) == 0;
  kiv_tagged_release(v);
  return ok;
}

/* A missing entry or one of another type gives -1, which the checks for values above zero then
   reject. */
static int64_t int_field(const TaggedVal* map, const char* key) {
  const TaggedVal* f = kiv_map_get_bytes((const KivMap*)(uintptr_t)map->payload, (const uint8_t*)key, strlen(key));
  return f && f->tag == KIV_TAG_INT64 ? (int64_t)f->payload : -1;
}

int main(void) {
  struct utsname u;
  CHECK(uname(&u) == 0);
  char host[256] = "";
  /* One byte less than the buffer is offered, so the last zero stays as a terminator even if the
     name is cut. */
  gethostname(host, sizeof host - 1);
  CHECK(same(kiv_os_hostname(), host));
  CHECK(same(kiv_os_platform(), "linux"));
  CHECK(same(kiv_os_arch(), u.machine));
  CHECK(kiv_os_cpu_count() == (int32_t)sysconf(_SC_NPROCESSORS_ONLN) && kiv_os_cpu_count() >= 1);
  CHECK(kiv_os_pid() == (int32_t)getpid() && kiv_os_ppid() == (int32_t)getppid());

  struct passwd* pw = getpwuid(geteuid());
  CHECK(pw != NULL && same_value(kiv_os_username(), pw->pw_name));
  /* $HOME wins; without it the user's entry answers. */
  char* saved_home = getenv("HOME") ? strdup(getenv("HOME")) : NULL;
  setenv("HOME", "/somewhere/else", 1);
  CHECK(same_value(kiv_os_home_dir(), "/somewhere/else"));
  unsetenv("HOME");
  CHECK(pw != NULL && same_value(kiv_os_home_dir(), pw->pw_dir));
  if (saved_home) setenv("HOME", saved_home, 1);
  free(saved_home);

  /* The pointer from getenv may not survive a change to the variable, hence the copy. NULL records
     that it was unset, and then it is left unset at the end. */
  char* saved_tmp = getenv("TMPDIR") ? strdup(getenv("TMPDIR")) : NULL;
  setenv("TMPDIR", "/var/scratch", 1);
  CHECK(same(kiv_os_temp_dir(), "/var/scratch"));
  /* An empty value is treated like an unset one, and both give /tmp. */
  setenv("TMPDIR", "", 1);
  CHECK(same(kiv_os_temp_dir(), "/tmp"));
  unsetenv("TMPDIR");
  CHECK(same(kiv_os_temp_dir(), "/tmp"));
  if (saved_tmp) setenv("TMPDIR", saved_tmp, 1);
  free(saved_tmp);

  double up1 = kiv_os_uptime();
  /* The strict comparison needs an uptime that resolves steps smaller than this pause of 20 ms. */
  usleep(20000);
  double up2 = kiv_os_uptime();
  CHECK(up1 > 0.0 && up2 > up1);

  double want[3];
  /* This only shows that the system reports load averages. The numbers can change between two
     readings, so the runtime's values are tested for kind, count and sign, not against these. */
  CHECK(getloadavg(want, 3) == 3);
  ArrayHeader* load = kiv_os_load_average();
  CHECK(load->elem_kind == KIV_TAG_FLOAT64 && load->length == 3);
  for (int i = 0; i < 3; i++) CHECK(((double*)load->data)[i] >= 0.0);
  kiv_array_release(load);

  TaggedVal* mem = kiv_os_mem_info();
  CHECK(mem != NULL && mem->tag == KIV_TAG_MAP);
  if (mem != NULL && mem->tag == KIV_TAG_MAP) {
    int64_t total = int_field(mem, "total"), avail = int_field(mem, "available"), fr = int_field(mem, "free");
    CHECK(total > 0 && avail > 0 && fr > 0 && avail <= total && fr <= total);
    /* The total is exact because it is fixed: physical pages times page size. Available and free
       memory change all the time, so they are only held against bounds. */
    CHECK(total == (int64_t)sysconf(_SC_PHYS_PAGES) * (int64_t)sysconf(_SC_PAGESIZE));
  }
  kiv_tagged_release(mem);
  return failures == 0 ? 0 : 1;
}
