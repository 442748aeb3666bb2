/* Functions in the form the translator emits, and the table the recompile
 * command writes, for the runtime support tests. */
#include "rc_cpu.h"

typedef struct RcEntry {
  uint32_t addr;
  RcFn fn;
} RcEntry;

void rc_f_00000000(Cpu *c);
void rc_f_00001000(Cpu *c);
void rc_f_00002000(Cpu *c);
void rc_f_00003000(Cpu *c);
void rc_f_003ffffe(Cpu *c);
void rc_f_00700000(Cpu *c);

/* The render entry. */
void rc_f_00000000(Cpu *c) {
  RC_ENTER(0x0u);
  c->r[6] += 1;
}

/* Calls 0x2000, then marks r5: a stop inside must skip the mark. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
L_1000: { c->r[14] = 0x1004u; rc_f_00002000(c); RC_AFTER_CALL(); }
L_1004: c->r[5] = 1;
L_1008: return;
}

/* Calls the address in r0 through rc_call, then marks r4. */
void rc_f_00002000(Cpu *c) {
  RC_ENTER(0x2000u);
L_2000: { uint32_t t = c->r[0]; c->r[14] = 0x2004u; rc_call(c, t); RC_AFTER_CALL(); }
L_2004: c->r[4] = 1;
L_2008: return;
}

/* Counts r0 up to r1 through a guarded backward jump. */
void rc_f_00003000(Cpu *c) {
  RC_ENTER(0x3000u);
L_3000: c->r[0] += 1;
L_3004: if (c->r[0] != c->r[1]) { RC_LOOP_GUARD(); goto L_3000; }
L_3008: return;
}

void rc_f_003ffffe(Cpu *c) {
  RC_ENTER(0x3ffffeu);
  c->r[7] += 1;
}

/* A system library function: above the coverage map. */
void rc_f_00700000(Cpu *c) {
  RC_ENTER(0x700000u);
  c->r[8] += 1;
}

const RcEntry rc_table[] = {
    {0x0u, rc_f_00000000},     {0x1000u, rc_f_00001000},   {0x2000u, rc_f_00002000},
    {0x3000u, rc_f_00003000},  {0x3ffffeu, rc_f_003ffffe}, {0x700000u, rc_f_00700000},
};
const uint32_t rc_table_len = 6;
