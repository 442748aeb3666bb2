/* Compiled game libraries for the hand-made game (hand_game.h) whose main
 * hangs or crashes, for the watchdog and crash-report runs. One variant per
 * library:
 * DIAG_SLEEP_LOOP  main calls usleep (the sixth stub) for ever;
 * DIAG_BAD_POINTER main calls malloc, then writes through host address 8;
 * DIAG_RECURSION   main calls itself until the host stack runs out;
 * DIAG_FIBER_RECURSION and DIAG_FIBER_SPIN: main starts a thread (the
 *                  sixth stub, pthread_create) and joins it (the seventh); the
 *                  thread calls itself until its fiber's stack runs out, or
 *                  loops for ever without a call;
 * DIAG_KEEP_MISSING main lays out a class of its own in guest memory and
 *                  sends an instance of it a selector nobody answers, through
 *                  objc_msgSend (the sixth stub), for ever. */

#include "rc_runtime.c"

#define STUB(n) (0x5100u + 12u * (n))
#define STUB_MALLOC STUB(0)
#define STUB_USLEEP STUB(5)
#define STUB_PTHREAD_CREATE STUB(5)
#define STUB_PTHREAD_JOIN STUB(6)
#define STUB_OBJC_MSGSEND STUB(5)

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
#elif defined(DIAG_KEEP_MISSING)
/* Class, metaclass, their read-only records, the class name, the selector
 * and the instance. */
#define LOOPER 0x20000000u
#define LOOPER_META (LOOPER + 0x20u)
#define LOOPER_RO (LOOPER + 0x40u)
#define LOOPER_META_RO (LOOPER + 0x70u)
#define LOOPER_NAME (LOOPER + 0xA0u)
#define LOOPER_SELECTOR (LOOPER + 0xB0u)
#define LOOPER_OBJECT (LOOPER + 0xC0u)
static void write_text(Cpu *c, uint32_t at, const char *text) {
  do rc_wr8(c, at++, (uint8_t)*text); while (*text++);
}
void rc_f_00005040(Cpu *c) {
  RC_ENTER(0x5040u);
L_5040:
  rc_wr32(c, LOOPER, LOOPER_META);
  rc_wr32(c, LOOPER + 16u, LOOPER_RO);
  rc_wr32(c, LOOPER_META, LOOPER_META);
  rc_wr32(c, LOOPER_META + 4u, LOOPER);
  rc_wr32(c, LOOPER_META + 16u, LOOPER_META_RO);
  rc_wr32(c, LOOPER_RO + 16u, LOOPER_NAME);
  rc_wr32(c, LOOPER_META_RO, 1u);
  rc_wr32(c, LOOPER_META_RO + 16u, LOOPER_NAME);
  write_text(c, LOOPER_NAME, "Looper");
  write_text(c, LOOPER_SELECTOR, "spin");
  rc_wr32(c, LOOPER_OBJECT, LOOPER);
L_5050: c->r[0] = LOOPER_OBJECT; c->r[1] = LOOPER_SELECTOR;
L_5054: { c->r[14] = 0x5058u; rc_import(c, STUB_OBJC_MSGSEND, 5u); RC_AFTER_CALL(); }
L_5058: RC_LOOP_GUARD(); goto L_5050;
}
#elif defined(DIAG_FIBER_RECURSION) || defined(DIAG_FIBER_SPIN)
void rc_f_00005040(Cpu *c) {
  RC_ENTER(0x5040u);
L_5040: c->r[0] = 0u; c->r[1] = 0u; c->r[2] = 0x5080u; c->r[3] = 0u;
L_5044: { c->r[14] = 0x5048u; rc_import(c, STUB_PTHREAD_CREATE, 5u); RC_AFTER_CALL(); }
L_5048: c->r[0] = 2u; c->r[1] = 0u;
L_504c: { c->r[14] = 0x5050u; rc_import(c, STUB_PTHREAD_JOIN, 6u); RC_AFTER_CALL(); }
L_5050: return;
}

#if defined(DIAG_FIBER_RECURSION)
void rc_f_00005080(Cpu *c) {
  volatile uint32_t depth = c->r[0];
  RC_ENTER(0x5080u);
L_5080: { c->r[14] = 0x5084u; rc_call(c, 0x5080u); RC_AFTER_CALL(); }
L_5084: c->r[0] = depth; return;
}
#else
void rc_f_00005080(Cpu *c) {
  RC_ENTER(0x5080u);
L_5080: RC_LOOP_GUARD(); goto L_5080;
}
#endif
#define DIAG_THREAD_ENTRY , {0x5080u, rc_f_00005080}
#endif

#ifndef DIAG_THREAD_ENTRY
#define DIAG_THREAD_ENTRY
#endif

const RcEntry rc_table[] = {{0x5000u, rc_f_00005000}, {0x5040u, rc_f_00005040} DIAG_THREAD_ENTRY};
const uint32_t rc_table_len = sizeof rc_table / sizeof rc_table[0];
