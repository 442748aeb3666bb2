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

/* One function, for the lookup to find: r0 = 1. */
void rc_f_00001000(Cpu *c) {
  RC_ENTER(0x1000u);
L_1000: c->r[0] = 1u;
L_1004: return;
}

const RcEntry rc_table[] = {{0x1000u, rc_f_00001000}};
const uint32_t rc_table_len = 1;
