/* The inline float helpers as the compiled game library gets them (this file
 * is compiled with its flags), beside their exact out-of-line paths. */
#include "float_paths.h"

#define RC_PATHS(name)                                                                  \
  static uint32_t inline_##name##_s(uint32_t a, uint32_t b) { return rc_f##name##_s(a, b); } \
  static uint64_t inline_##name##_d(uint64_t a, uint64_t b) { return rc_f##name##_d(a, b); } \
  static uint32_t exact_##name##_s(uint32_t a, uint32_t b) {                             \
    return rc_from_f(rc_f##name##_s_exact(rc_as_f(a), rc_as_f(b)));                      \
  }                                                                                      \
  static uint64_t exact_##name##_d(uint64_t a, uint64_t b) {                             \
    return rc_from_d(rc_f##name##_d_exact(rc_as_d(a), rc_as_d(b)));                      \
  }

RC_PATHS(add)
RC_PATHS(sub)
RC_PATHS(mul)
RC_PATHS(div)

#define RC_ROW(name) {#name, inline_##name##_s, exact_##name##_s, inline_##name##_d, exact_##name##_d}

const FloatPaths float_paths[] = {RC_ROW(add), RC_ROW(sub), RC_ROW(mul), RC_ROW(div)};
const uint32_t float_paths_len = sizeof float_paths / sizeof float_paths[0];

/* VMLA as the translator writes it: the product goes straight into the sum. */
uint32_t inline_vmla_s(uint32_t d, uint32_t n, uint32_t m) { return rc_fadd_s(d, rc_fmul_s(n, m)); }
uint64_t inline_vmla_d(uint64_t d, uint64_t n, uint64_t m) { return rc_fadd_d(d, rc_fmul_d(n, m)); }
