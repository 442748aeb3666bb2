/* A compiled game library in the form the translator and setup make it:
 * hand-written functions in the generated-C form, the address table, and the
 * release's support code. Broken variants replace one export each. */

#if defined(VARIANT_CPU_SIZE)
#define rc_cpu_size rc_cpu_size_replaced
#elif defined(VARIANT_NULL_COVERAGE)
#define rc_cov_ptr rc_cov_ptr_replaced
#elif defined(VARIANT_NO_TRAP)
/* Still the support code's trap, but not under the exported name. */
#define rc_trap rc_trap_unexported
#endif

/* Every variant reports rc_dll_init calls, so a test can tell whether the
 * runtime got that far. */
#define rc_dll_init rc_dll_init_inner
#include "rc_runtime.c"
#undef rc_dll_init

#include <stdio.h>

#if defined(VARIANT_CPU_SIZE)
#undef rc_cpu_size
RC_EXPORT uint32_t rc_cpu_size(void) { return 352; }
#elif defined(VARIANT_NULL_COVERAGE)
#undef rc_cov_ptr
RC_EXPORT uint8_t *rc_cov_ptr(void) { return 0; }
#endif

RC_EXPORT uint32_t rc_dll_init(const DllInitRecord *record) {
  fputs("test library: rc_dll_init\n", stderr);
  uint32_t answer = rc_dll_init_inner(record);
#if defined(VARIANT_INIT_FAILS)
  answer = 0;
#endif
  return answer;
}

/* r0 = r0 + r1; clobbers r2, r4, r12 and lr. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
L_1000: c->r[0] = c->r[0] + c->r[1];
L_1004: c->r[2] = 0x2222u;
L_1008: c->r[4] = 0x4444u;
L_100c: c->r[12] = 0xccu;
L_1010: c->r[14] = 0xeeu;
L_1014: return;
}

/* Compares the first bytes of the elements at r0 and r1. */
void rc_f_00001100(Cpu *c) {
  RC_ENTER(0x1100u);
L_1100: c->r[0] = rc_rd8(c, c->r[0]) - rc_rd8(c, c->r[1]);
L_1104: c->r[2] = 0u;
L_1108: c->r[12] = 0u;
L_110c: return;
}

/* The game calls exit from 0x1204. */
void rc_f_00001200(Cpu *c) {
  RC_ENTER(0x1200u);
L_1200: c->r[14] = 0x1208u;
L_1204: { c->stop_kind = 9u; c->stop_address = c->r[14]; return; }
}

/* Calls code that was never translated. */
void rc_f_00001300(Cpu *c) {
  RC_ENTER(0x1300u);
L_1300: { c->r[14] = 0x1304u; rc_call(c, 0x5000u); RC_AFTER_CALL(); }
L_1304: return;
}

/* Calls the second OS data symbol. */
void rc_f_00001400(Cpu *c) {
  RC_ENTER(0x1400u);
L_1400: { c->r[14] = 0x1404u; rc_call(c, 0xe0000100u); RC_AFTER_CALL(); }
L_1404: return;
}

/* An OS function without a host version under --strict. */
void rc_f_00001500(Cpu *c) {
  RC_ENTER(0x1500u);
L_1500: rc_trap(c, 0xfff00008u, 3u);
L_1504: return;
}

/* A halt of the support code. */
void rc_f_00001600(Cpu *c) {
  RC_ENTER(0x1600u);
L_1600: rc_trap(c, 0x1604u, 7u);
L_1604: return;
}

/* Gives sp and checks the rest of a fresh record: r0 = sp, r1 = 1 when the
 * other fields are as a fresh record has them. */
void rc_f_00001700(Cpu *c) {
  RC_ENTER(0x1700u);
L_1700: {
    uint32_t zero = c->n | c->z | c->c | c->v | c->fpscr | c->r[14] | c->stop_kind | c->stop_address;
    for (int i = 4; i < 13; ++i) zero |= c->r[i];
    for (int i = 0; i < 64; ++i) zero |= c->ext[i];
    c->r[1] = zero == 0 && c->budget == 0x7fffffffu && c->r[15] == 0x1700u;
    c->r[0] = c->r[13];
  }
L_1704: return;
}

/* A comparator that says "less" whatever it is asked. */
void rc_f_00001800(Cpu *c) {
  RC_ENTER(0x1800u);
L_1800: c->r[0] = 0xffffffffu;
L_1804: return;
}

/* A comparator that finds everything equal. */
void rc_f_00001900(Cpu *c) {
  RC_ENTER(0x1900u);
L_1900: c->r[0] = 0u;
L_1904: return;
}

/* Reads argv[0][0] and argv[1] of a main. */
void rc_f_00001a00(Cpu *c) {
  RC_ENTER(0x1a00u);
L_1a00: c->r[0] = rc_rd8(c, rc_rd32(c, c->r[1]));
L_1a04: c->r[1] = rc_rd32(c, c->r[1] + 4u);
L_1a08: return;
}

const RcEntry rc_table[] = {
    {0x1000u, rc_f_00001000}, {0x1100u, rc_f_00001100}, {0x1200u, rc_f_00001200}, {0x1300u, rc_f_00001300},
    {0x1400u, rc_f_00001400}, {0x1500u, rc_f_00001500}, {0x1600u, rc_f_00001600}, {0x1700u, rc_f_00001700},
    {0x1800u, rc_f_00001800}, {0x1900u, rc_f_00001900}, {0x1a00u, rc_f_00001a00},
};
const uint32_t rc_table_len = 11;
