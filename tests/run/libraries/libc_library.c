/* A compiled game library for the C-library tests: guest comparators and a
 * once routine in the generated-C form, with the release's support code.
 * They keep their records in guest memory from 0x200000 on. */

#include "rc_runtime.c"

#define CALLS 0x200000u
#define RANDOM 0x200004u
#define CALL_LOG 0x200008u
#define CALL_LOG_SIZE 0x10000u
#define ONCE_SEEN 0x280000u
#define ONCE_CONTROL 0x280010u

/* Compares the first bytes of the elements at r0 and r1 as unsigned numbers,
 * logs both addresses and clobbers r1-r3, r12 and lr. */
void rc_f_00002000(Cpu *c) {
  RC_ENTER(0x2000u);
L_2000: {
    uint32_t n = rc_rd32(c, CALLS);
    if (n < CALL_LOG_SIZE) {
      rc_wr32(c, CALL_LOG + 8u * n, c->r[0]);
      rc_wr32(c, CALL_LOG + 8u * n + 4u, c->r[1]);
    }
    rc_wr32(c, CALLS, n + 1u);
  }
L_2004: c->r[0] = rc_rd8(c, c->r[0]) - rc_rd8(c, c->r[1]);
L_2008: c->r[1] = 0x1111u;
L_200c: c->r[2] = 0x2222u;
L_2010: c->r[3] = 0x3333u;
L_2014: c->r[12] = 0xccccu;
L_2018: c->r[14] = 0xeeeeu;
L_201c: return;
}

/* Answers -1, 0, 1 or 2 from a pseudo-random sequence, whatever it is asked. */
void rc_f_00002100(Cpu *c) {
  RC_ENTER(0x2100u);
L_2100: {
    uint32_t state = rc_rd32(c, RANDOM) * 1103515245u + 12345u;
    rc_wr32(c, RANDOM, state);
    c->r[0] = ((state >> 16) & 3u) - 1u;
  }
L_2104: return;
}

/* Counts its calls and stops the guest as exit does. */
void rc_f_00002200(Cpu *c) {
  RC_ENTER(0x2200u);
L_2200: rc_wr32(c, CALLS, rc_rd32(c, CALLS) + 1u);
L_2204: { c->stop_kind = 9u; c->stop_address = 0x2208u; return; }
}

/* A once routine: counts its calls and notes the done flag of the control
 * at ONCE_CONTROL as it finds it; clobbers r0-r3. */
void rc_f_00002300(Cpu *c) {
  RC_ENTER(0x2300u);
L_2300: rc_wr32(c, CALLS, rc_rd32(c, CALLS) + 1u);
L_2304: rc_wr32(c, ONCE_SEEN, rc_rd32(c, ONCE_CONTROL + 4u));
L_2308: c->r[0] = c->r[1] = c->r[2] = c->r[3] = 0x5555u;
L_230c: return;
}

const RcEntry rc_table[] = {
    {0x2000u, rc_f_00002000},
    {0x2100u, rc_f_00002100},
    {0x2200u, rc_f_00002200},
    {0x2300u, rc_f_00002300},
};
const uint32_t rc_table_len = 4;
