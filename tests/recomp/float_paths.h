/* The inline float helpers and their exact paths, for the float path tests. */
#pragma once

#include "rc_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FloatPaths {
  const char *name;
  uint32_t (*inline_s)(uint32_t a, uint32_t b);
  uint32_t (*exact_s)(uint32_t a, uint32_t b);
  uint64_t (*inline_d)(uint64_t a, uint64_t b);
  uint64_t (*exact_d)(uint64_t a, uint64_t b);
} FloatPaths;

extern const FloatPaths float_paths[];
extern const uint32_t float_paths_len;

uint32_t inline_vmla_s(uint32_t d, uint32_t n, uint32_t m);
uint64_t inline_vmla_d(uint64_t d, uint64_t n, uint64_t m);

#ifdef __cplusplus
}
#endif
