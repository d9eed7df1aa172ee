/* The checks of the tests' hosts written in C: a check that fails prints its
 * place and condition to standard error and counts in `failures`; the
 * host's main ends with `return checks_status("name")`. Header-only (static
 * functions), one copy per test program. */
#ifndef ORBEL_TESTS_SUPPORT_C_CHECKS_H
#define ORBEL_TESTS_SUPPORT_C_CHECKS_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)
#define CHECK_EQ(a, b)                                                                              \
  do {                                                                                              \
    unsigned long long a_ = (unsigned long long)(a), b_ = (unsigned long long)(b);                   \
    if (a_ != b_) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s == %s (%llu != %llu)\n", __FILE__, __LINE__, #a, #b, \
              a_, b_);                                                                              \
      ++failures;                                                                                   \
    }                                                                                               \
  } while (0)

/* The host's exit status: 0 when every check passed (said on standard
 * output), else 1 (with the count on standard error). */
static inline int checks_status(const char *host) {
  if (failures == 0) {
    printf("%s: all checks passed\n", host);
    return 0;
  }
  fprintf(stderr, "%s: %d checks failed\n", host, failures);
  return 1;
}

#endif
