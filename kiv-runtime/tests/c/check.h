/* The one check macro of the C programs: reports a failed condition with its
 * place and counts it, so a program can go on and exit non-zero at the end. */
#ifndef KIV_TESTS_C_CHECK_H
#define KIV_TESTS_C_CHECK_H
#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

#endif
