/* Raw memory and C strings of std/ffi, linked as generated code links. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "kiv/runtime.h"
#include "check.h"

static KivString* str(const char* bytes, size_t n) {
  KivString* s = kiv_string_alloc((uint32_t)n);
  memcpy(s->bytes, bytes, n);
  return s;
}

int main(void) {
  /* A C string is a terminated copy, cut at an embedded NUL; boxes work too. */
  KivString *hello = str("héllo", strlen("héllo")), *cut = str("ab\0cd", 5);
  int64_t c1 = kiv_ffi_cstr(hello);
  CHECK(c1 != 0 && strcmp((const char*)(uintptr_t)c1, "héllo") == 0);
  int64_t c2 = kiv_ffi_cstr(cut);
  CHECK(c2 != 0 && strcmp((const char*)(uintptr_t)c2, "ab") == 0);
  TaggedVal* boxed = kiv_box_str(str("box", 3));
  int64_t c3 = kiv_ffi_cstr(boxed);
  CHECK(c3 != 0 && strcmp((const char*)(uintptr_t)c3, "box") == 0);
  CHECK(kiv_ffi_cstr(NULL) == 0);
  CHECK(kiv_ffi_peek_u8(c1 + 1) == 0xc3 && kiv_ffi_peek_u8(c1 + 6) == 0);

  /* Allocation is zeroed; every width reads back what was written, also at
   * an odd address. */
  CHECK(kiv_ffi_alloc(0) == 0 && kiv_ffi_alloc(-5) == 0);
  int64_t p = kiv_ffi_alloc(64);
  CHECK(p != 0 && kiv_ffi_peek_u64(p) == 0 && kiv_ffi_peek_u64(p + 56) == 0);
  int64_t odd = p + 1;
  kiv_ffi_poke_u8(odd, 0xab);
  CHECK(kiv_ffi_peek_u8(odd) == 0xab);
  kiv_ffi_poke_u16(odd, 0xbeef);
  CHECK(kiv_ffi_peek_u16(odd) == 0xbeef);
  kiv_ffi_poke_u32(odd, 0xdeadbeefu);
  CHECK(kiv_ffi_peek_u32(odd) == 0xdeadbeefu);
  kiv_ffi_poke_u64(odd, 0xfedcba9876543210ull);
  CHECK(kiv_ffi_peek_u64(odd) == 0xfedcba9876543210ull);
  kiv_ffi_poke_i32(odd, -123456);
  CHECK(kiv_ffi_peek_i32(odd) == -123456 && kiv_ffi_peek_u32(odd) == (uint32_t)-123456);
  kiv_ffi_poke_i64(odd, INT64_MIN);
  CHECK(kiv_ffi_peek_i64(odd) == INT64_MIN);
  kiv_ffi_poke_f32(odd, 1.5f);
  CHECK(kiv_ffi_peek_f32(odd) == 1.5f);
  kiv_ffi_poke_f64(odd, -0.25);
  CHECK(kiv_ffi_peek_f64(odd) == -0.25);
  kiv_ffi_poke_f64(odd, NAN);
  CHECK(isnan(kiv_ffi_peek_f64(odd)));
  kiv_ffi_poke_ptr(p + 8, c1);
  CHECK(kiv_ffi_peek_ptr(p + 8) == c1);
  /* Little-endian layout, as C sees it. */
  kiv_ffi_poke_u32(p + 16, 0x01020304u);
  CHECK(kiv_ffi_peek_u8(p + 16) == 0x04 && kiv_ffi_peek_u8(p + 19) == 0x01);

  /* Address 0 reads as 0 and ignores writes, and freeing it is harmless. */
  CHECK(kiv_ffi_peek_u64(0) == 0 && kiv_ffi_peek_f64(0) == 0.0 && kiv_ffi_peek_ptr(0) == 0);
  kiv_ffi_poke_u64(0, 1);
  kiv_ffi_free(0);

  kiv_ffi_free(p);
  kiv_ffi_free(c1);
  kiv_ffi_free(c2);
  kiv_ffi_free(c3);
  kiv_string_release(hello);
  kiv_string_release(cut);
  kiv_tagged_release(boxed);
  return failures == 0 ? 0 : 1;
}
