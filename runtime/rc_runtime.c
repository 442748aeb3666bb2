/* Support code of the compiled game library; the contract is in rc_cpu.h. */
#include "rc_cpu.h"

#include <math.h>

typedef struct RcEntry {
  uint32_t addr;
  RcFn fn;
} RcEntry;

extern const RcEntry rc_table[];
extern const uint32_t rc_table_len;

static DllInitRecord rc_callbacks;
static uint8_t rc_coverage[RC_COVERAGE_LIMIT / 2];

RC_EXPORT uint32_t rc_cpu_size(void) { return (uint32_t)sizeof(Cpu); }

/* The record lives on the caller's stack: keep a copy. */
RC_EXPORT uint32_t rc_dll_init(const DllInitRecord *record) {
  if (!record || record->size < sizeof(DllInitRecord)) return 0;
  memcpy(&rc_callbacks, record, sizeof rc_callbacks);
  return 1;
}

RC_EXPORT uint8_t *rc_cov_ptr(void) { return rc_coverage; }

/* Callers may pass a Thumb address with bit 0 set (a Thumb _main, a
 * comparator pointer); the table holds the function's even start. */
RC_EXPORT RcFn rc_lookup(uint32_t addr) {
  addr &= ~1u;
  uint32_t lo = 0, hi = rc_table_len;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (rc_table[mid].addr < addr) {
      lo = mid + 1;
    } else if (rc_table[mid].addr > addr) {
      hi = mid;
    } else {
      return rc_table[mid].fn;
    }
  }
  return 0;
}

/* Only records the stop: the compiled code returns by itself at its next
 * RC_AFTER_CALL. */
RC_EXPORT void rc_trap(Cpu *c, uint32_t addr, uint32_t kind) {
  c->stop_kind = kind;
  c->stop_address = addr;
}

int rc_enter(Cpu *c, uint32_t addr) {
  if (c->stop_kind) return 1;
  if (addr >= RC_COVERAGE_LIMIT) return 0;
  uint8_t *byte = &rc_coverage[addr >> 1];
  *byte |= 1;
  /* The runtime re-runs the render entry at guest 0 and learns its argument
   * from this trap, so that entry traps whatever its flag says. */
  if (((*byte & 2) || addr == 0) && rc_callbacks.on_trap) {
    if (rc_callbacks.on_trap(c, addr)) return 1;
  }
  return c->stop_kind != 0;
}

static void rc_uncompiled(Cpu *c, uint32_t addr) {
  if (rc_callbacks.on_call_address) {
    rc_callbacks.on_call_address(c, addr);
  } else {
    rc_trap(c, addr, RC_STOP_UNTRANSLATED);
  }
}

void rc_call(Cpu *c, uint32_t target) {
  c->r[15] = target;
  if (target < RC_OS_STUB_BASE) {
    RcFn fn = rc_lookup(target);
    if (fn) {
      fn(c);
      return;
    }
  }
  rc_uncompiled(c, target);
}

/* The runtime maps the stub address itself; the index is only the image's
 * own numbering of its stubs. */
void rc_import(Cpu *c, uint32_t stub, uint32_t index) {
  (void)index;
  c->r[15] = stub;
  if (rc_callbacks.on_lookup_miss) {
    rc_callbacks.on_lookup_miss(c, stub);
  } else {
    rc_trap(c, stub, RC_STOP_UNTRANSLATED);
  }
}

void rc_miss(Cpu *c, uint32_t addr) {
  c->r[15] = addr;
  rc_uncompiled(c, addr);
}

/* VFP arithmetic follows the ARM rules for NaNs, which differ from the host's:
 * a signalling NaN operand wins over a quiet one, the first operand over the
 * second, and an invalid operation gives the default NaN 0x7fc00000. */
#define RC_DEFAULT_NAN_S 0x7FC00000u
#define RC_DEFAULT_NAN_D 0x7FF8000000000000ull

static float rc_as_f(uint32_t a) {
  float f;
  memcpy(&f, &a, 4);
  return f;
}

static uint32_t rc_from_f(float f) {
  uint32_t a;
  memcpy(&a, &f, 4);
  return a;
}

static double rc_as_d(uint64_t a) {
  double d;
  memcpy(&d, &a, 8);
  return d;
}

static uint64_t rc_from_d(double d) {
  uint64_t a;
  memcpy(&a, &d, 8);
  return a;
}

static int rc_nan_s(uint32_t a) { return (a & 0x7F800000u) == 0x7F800000u && (a & 0x007FFFFFu); }
static int rc_snan_s(uint32_t a) { return rc_nan_s(a) && !(a & 0x00400000u); }
static int rc_nan_d(uint64_t a) {
  return (a & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (a & 0x000FFFFFFFFFFFFFull);
}
static int rc_snan_d(uint64_t a) { return rc_nan_d(a) && !(a & 0x0008000000000000ull); }

/* The NaN an operation on a and b gives, or 0 when neither is a NaN. */
static uint32_t rc_pick_nan_s(uint32_t a, uint32_t b) {
  if (rc_snan_s(a)) return a | 0x00400000u;
  if (rc_snan_s(b)) return b | 0x00400000u;
  if (rc_nan_s(a)) return a;
  if (rc_nan_s(b)) return b;
  return 0;
}

static uint64_t rc_pick_nan_d(uint64_t a, uint64_t b) {
  if (rc_snan_d(a)) return a | 0x0008000000000000ull;
  if (rc_snan_d(b)) return b | 0x0008000000000000ull;
  if (rc_nan_d(a)) return a;
  if (rc_nan_d(b)) return b;
  return 0;
}

static uint32_t rc_result_s(float f) {
  uint32_t r = rc_from_f(f);
  return rc_nan_s(r) ? RC_DEFAULT_NAN_S : r;
}

static uint64_t rc_result_d(double d) {
  uint64_t r = rc_from_d(d);
  return rc_nan_d(r) ? RC_DEFAULT_NAN_D : r;
}

#define RC_BINOP(name, op)                                        \
  uint32_t rc_f##name##_s(uint32_t a, uint32_t b) {               \
    uint32_t nan = rc_pick_nan_s(a, b);                           \
    if (nan) return nan;                                          \
    return rc_result_s(rc_as_f(a) op rc_as_f(b));                 \
  }                                                               \
  uint64_t rc_f##name##_d(uint64_t a, uint64_t b) {               \
    uint64_t nan = rc_pick_nan_d(a, b);                           \
    if (nan) return nan;                                          \
    return rc_result_d(rc_as_d(a) op rc_as_d(b));                 \
  }

RC_BINOP(add, +)
RC_BINOP(sub, -)
RC_BINOP(mul, *)
RC_BINOP(div, /)

/* VNEG and VABS change the sign bit only, NaNs included. */
uint32_t rc_fneg_s(uint32_t a) { return a ^ 0x80000000u; }
uint64_t rc_fneg_d(uint64_t a) { return a ^ 0x8000000000000000ull; }
uint32_t rc_fabs_s(uint32_t a) { return a & 0x7FFFFFFFu; }
uint64_t rc_fabs_d(uint64_t a) { return a & 0x7FFFFFFFFFFFFFFFull; }

uint32_t rc_fsqrt_s(uint32_t a) {
  if (rc_nan_s(a)) return a | 0x00400000u;
  return rc_result_s(sqrtf(rc_as_f(a)));
}

uint64_t rc_fsqrt_d(uint64_t a) {
  if (rc_nan_d(a)) return a | 0x0008000000000000ull;
  return rc_result_d(sqrt(rc_as_d(a)));
}

static uint32_t rc_compare(int unordered, int equal, int less) {
  if (unordered) return 0x30000000u;
  if (equal) return 0x60000000u;
  return less ? 0x80000000u : 0x20000000u;
}

uint32_t rc_fcmp_s(uint32_t a, uint32_t b) {
  float x = rc_as_f(a), y = rc_as_f(b);
  return rc_compare(rc_nan_s(a) || rc_nan_s(b), x == y, x < y);
}

uint32_t rc_fcmp_d(uint64_t a, uint64_t b) {
  double x = rc_as_d(a), y = rc_as_d(b);
  return rc_compare(rc_nan_d(a) || rc_nan_d(b), x == y, x < y);
}

uint32_t rc_sitof_s(uint32_t a) { return rc_from_f((float)(int32_t)a); }
uint32_t rc_uitof_s(uint32_t a) { return rc_from_f((float)a); }
uint64_t rc_sitof_d(uint32_t a) { return rc_from_d((double)(int32_t)a); }
uint64_t rc_uitof_d(uint32_t a) { return rc_from_d((double)a); }

/* Round to nearest even in the default host mode; magnitudes of 2^52 and
 * above are whole already. */
static double rc_round_even(double x) {
  const double big = 4503599627370496.0;
  if (!(x < big && x > -big)) return x;
  return x >= 0 ? (x + big) - big : (x - big) + big;
}

/* ARM conversions saturate and turn NaN into 0. */
static uint32_t rc_to_int(double x, int is_nan, uint32_t rz, int is_signed) {
  if (is_nan) return 0;
  double r = rz ? x : rc_round_even(x);
  if (is_signed) {
    if (r >= 2147483648.0) return 0x7FFFFFFFu;
    if (r <= -2147483649.0) return 0x80000000u;
    return (uint32_t)(int32_t)r;
  }
  if (r >= 4294967296.0) return 0xFFFFFFFFu;
  if (r <= -1.0) return 0;
  return (uint32_t)r;
}

uint32_t rc_ftosi_s(uint32_t a, uint32_t rz) { return rc_to_int(rc_as_f(a), rc_nan_s(a), rz, 1); }
uint32_t rc_ftoui_s(uint32_t a, uint32_t rz) { return rc_to_int(rc_as_f(a), rc_nan_s(a), rz, 0); }
uint32_t rc_ftosi_d(uint64_t a, uint32_t rz) { return rc_to_int(rc_as_d(a), rc_nan_d(a), rz, 1); }
uint32_t rc_ftoui_d(uint64_t a, uint32_t rz) { return rc_to_int(rc_as_d(a), rc_nan_d(a), rz, 0); }

uint64_t rc_stod(uint32_t a) {
  if (rc_nan_s(a)) {
    uint64_t sign = (uint64_t)(a >> 31) << 63;
    return sign | 0x7FF8000000000000ull | ((uint64_t)(a & 0x003FFFFFu) << 29);
  }
  return rc_from_d((double)rc_as_f(a));
}

uint32_t rc_dtos(uint64_t a) {
  if (rc_nan_d(a)) {
    uint32_t sign = (uint32_t)(a >> 63) << 31;
    return sign | 0x7FC00000u | (uint32_t)((a >> 29) & 0x003FFFFFu);
  }
  return rc_from_f((float)rc_as_d(a));
}

static uint32_t rc_flush_s(uint32_t a) { return (a & 0x7F800000u) == 0 ? a & 0x80000000u : a; }

#define RC_LANE(name, op)                                         \
  uint32_t rc_n##name##_s(uint32_t a, uint32_t b) {               \
    a = rc_flush_s(a);                                            \
    b = rc_flush_s(b);                                            \
    if (rc_nan_s(a) || rc_nan_s(b)) return RC_DEFAULT_NAN_S;      \
    return rc_flush_s(rc_result_s(rc_as_f(a) op rc_as_f(b)));     \
  }

RC_LANE(add, +)
RC_LANE(sub, -)
RC_LANE(mul, *)
