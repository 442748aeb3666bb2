/* rc_add as the compiled game library gets it (this file is compiled with its
 * flags): the constant carries take their own paths. */
#include "add_paths.h"

uint32_t add_paths_adds(Cpu *c, uint32_t a, uint32_t b) { return rc_add(c, a, b, 0, 1); }
uint32_t add_paths_subs(Cpu *c, uint32_t a, uint32_t b) { return rc_add(c, a, ~b, 1, 1); }
uint32_t add_paths_adcs(Cpu *c, uint32_t a, uint32_t b) { return rc_add(c, a, b, c->c, 1); }
