/* Compiled game libraries for the hand-made game (hand_game.h) whose main
 * hangs or crashes, for the watchdog and crash-report runs. One variant per
 * library:
 * DIAG_SLEEP_LOOP  main calls usleep (the sixth stub) for ever;
 * DIAG_BAD_POINTER main calls malloc, then writes through host address 8;
 * DIAG_RECURSION   main calls itself until the host stack runs out. */

#include "rc_runtime.c"

#define STUB(n) (0x5100u + 12u * (n))
#define STUB_MALLOC STUB(0)
#define STUB_USLEEP STUB(5)

void rc_f_00005000(Cpu *c) {
  RC_ENTER(0x5000u);
L_5000: return;
}

#if defined(DIAG_SLEEP_LOOP)
void rc_f_00005040(Cpu *c) {
  RC_ENTER(0x5040u);
L_5040: c->r[0] = 1000u;
L_5044: { c->r[14] = 0x5048u; rc_import(c, STUB_USLEEP, 5u); RC_AFTER_CALL(); }
L_5048: RC_LOOP_GUARD(); goto L_5040;
}
#elif defined(DIAG_BAD_POINTER)
void rc_f_00005040(Cpu *c) {
  RC_ENTER(0x5040u);
L_5040: c->r[0] = 16u;
L_5044: { c->r[14] = 0x5048u; rc_import(c, STUB_MALLOC, 0u); RC_AFTER_CALL(); }
L_5048: *(volatile uint32_t *)(uintptr_t)8 = c->r[0];
L_504c: return;
}
#elif defined(DIAG_RECURSION)
void rc_f_00005040(Cpu *c) {
  /* A stack word read after the call: without it an optimising compiler
   * turns the recursion into a loop and the stack never runs out. */
  volatile uint32_t depth = c->r[0];
  RC_ENTER(0x5040u);
L_5040: { c->r[14] = 0x5044u; rc_call(c, 0x5040u); RC_AFTER_CALL(); }
L_5044: c->r[0] = depth; return;
}
#endif

const RcEntry rc_table[] = {{0x5000u, rc_f_00005000}, {0x5040u, rc_f_00005040}};
const uint32_t rc_table_len = 2;
