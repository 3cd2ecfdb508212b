/* Decimals and big integers as compiled code calls them: a price total with
 * rounding, and a factorial, checked through their text. */
#include <kiv/runtime.h>

#include <stdio.h>
#include <string.h>

/* Two parsed decimals are multiplied and divided, then 30! is built by repeated multiplication.
   The operations return new values and leave their operands with the caller, so the loop releases
   the factor and the old product before it moves on. */
static KivString* text(const char* s) {
  KivString* k = kiv_string_alloc((uint32_t)strlen(s));
  memcpy(k->bytes, s, k->length);
  return k;
}

static int expect_text(KivString* got, const char* want) {
  int ok = got->length == strlen(want) && memcmp(got->bytes, want, got->length) == 0;
  if (!ok) fprintf(stderr, "got %.*s, want %s\n", (int)got->length, (const char*)got->bytes, want);
  kiv_string_release(got);
  return ok;
}

int main(void) {
  KivString *p = text("19.99"), *q = text("3");
  TaggedVal *price = kiv_decimal_parse(p), *qty = kiv_decimal_parse(q);
  TaggedVal* total = kiv_decimal_mul(price, qty);
  /* 59.97 / 3 is 19.99; kept to one decimal digit it rounds to 20.0, and the zero stays in the
     text. */
  TaggedVal* third = kiv_decimal_div(total, qty, 1, 0);
  int ok = expect_text(kiv_decimal_to_string(total), "59.97") && expect_text(kiv_decimal_to_string(third), "20.0");

  /* Starting from one lets the loop begin at 2; the 33-digit product is far beyond 64 bits. */
  TaggedVal* f = kiv_bignum_one();
  for (int64_t i = 2; i <= 30; ++i) {
    TaggedVal* k = kiv_bignum_from_int64(i);
    TaggedVal* next = kiv_bignum_mul(f, k);
    kiv_tagged_release(k);
    kiv_tagged_release(f);
    f = next;
  }
  ok = ok && expect_text(kiv_bignum_to_string(f), "265252859812191058636308480000000");

  kiv_tagged_release(f);
  kiv_tagged_release(third);
  kiv_tagged_release(total);
  kiv_tagged_release(price);
  kiv_tagged_release(qty);
  kiv_string_release(p);
  kiv_string_release(q);
  return ok ? 0 : 1;
}
