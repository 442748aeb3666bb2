/* rc_add as translated code calls it, for the add-with-carry tests. */
#pragma once

#include "rc_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ADDS and SUBS with the carry a constant, as the translator writes them, and
 * ADCS with the carry read from the Cpu. Each leaves its flags in c. */
uint32_t add_paths_adds(Cpu *c, uint32_t a, uint32_t b);
uint32_t add_paths_subs(Cpu *c, uint32_t a, uint32_t b);
uint32_t add_paths_adcs(Cpu *c, uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif
