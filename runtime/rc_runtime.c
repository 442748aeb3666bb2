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
static const RcImportRow *(*rc_import_row)(uint32_t stub);
uint8_t rc_coverage[RC_COVERAGE_LIMIT / 2];

/* The rows of the stubs called so far, by stub index; a stub whose slot
 * another image's stub of the same index holds asks for its row again. An
 * empty slot holds stub 0 and a row of this file that asks as well, so no
 * stub ever meets a missing row. */
typedef struct RcImportSlot {
  uint32_t stub;
  const RcImportRow *row;
} RcImportSlot;
#define RC_IMPORT_SLOTS 4096u
static void rc_import_unbound(Cpu *c, const RcImportRow *row);
static const RcImportRow rc_unbound_row = {rc_import_unbound};
static RcImportSlot rc_import_slots[RC_IMPORT_SLOTS] = {[0 ... RC_IMPORT_SLOTS - 1] = {0, &rc_unbound_row}};

RC_EXPORT uint32_t rc_cpu_size(void) { return (uint32_t)sizeof(Cpu); }

/* The record lives on the caller's stack: keep a copy. Rows a runtime gave
 * before are forgotten. */
RC_EXPORT uint32_t rc_dll_init(const DllInitRecord *record) {
  if (!record || record->size < sizeof(DllInitRecord)) return 0;
  memcpy(&rc_callbacks, record, sizeof rc_callbacks);
  rc_import_row = record->size >= sizeof(DllInitImports) ? ((const DllInitImports *)record)->import_row : 0;
  for (uint32_t i = 0; i < RC_IMPORT_SLOTS; ++i) {
    rc_import_slots[i].stub = 0;
    rc_import_slots[i].row = &rc_unbound_row;
  }
  return 1;
}

RC_EXPORT uint8_t *rc_cov_ptr(void) { return rc_coverage; }

uint8_t *rc_guest_base(Cpu *c) { return rc_host(c, 0); }

/* Callers may pass a Thumb address with bit 0 set (a Thumb _main, a
 * comparator pointer); the table holds the function's even start. */
static inline RcFn rc_find(uint32_t addr) {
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

RC_EXPORT RcFn rc_lookup(uint32_t addr) { return rc_find(addr); }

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

static inline void rc_uncompiled(Cpu *c, uint32_t addr) {
  if (rc_callbacks.on_call_address) {
    rc_callbacks.on_call_address(c, addr);
  } else {
    rc_trap(c, addr, RC_STOP_UNTRANSLATED);
  }
}

void rc_call(Cpu *c, uint32_t target) {
  c->r[15] = target;
  if (target < RC_OS_STUB_BASE) {
    RcFn fn = rc_find(target);
    if (fn) {
      fn(c);
      return;
    }
  }
  rc_uncompiled(c, target);
}

static void rc_lookup_miss(Cpu *c, uint32_t stub) {
  if (rc_callbacks.on_lookup_miss) {
    rc_callbacks.on_lookup_miss(c, stub);
  } else {
    rc_trap(c, stub, RC_STOP_UNTRANSLATED);
  }
}

/* rc_import has set r15 to the stub. */
static void rc_import_unbound(Cpu *c, const RcImportRow *row) {
  (void)row;
  rc_lookup_miss(c, c->r[15]);
}

static __attribute__((noinline)) void rc_import_first(Cpu *c, uint32_t stub, RcImportSlot *slot) {
  const RcImportRow *row = rc_import_row && stub != 0 ? rc_import_row(stub) : 0;
  if (!row) {
    rc_lookup_miss(c, stub);
    return;
  }
  slot->stub = stub;
  slot->row = row;
  row->call(c, row);
}

/* The runtime maps the stub address itself; the index is only the image's
 * own numbering of its stubs, which picks the slot. */
void rc_import(Cpu *c, uint32_t stub, uint32_t index) {
  c->r[15] = stub;
  RcImportSlot *slot = &rc_import_slots[index & (RC_IMPORT_SLOTS - 1)];
  if (__builtin_expect(slot->stub == stub, 1)) {
    slot->row->call(c, slot->row);
    return;
  }
  rc_import_first(c, stub, slot);
}

void rc_miss(Cpu *c, uint32_t addr) {
  c->r[15] = addr;
  rc_uncompiled(c, addr);
}

/* The exact paths of the float helpers; the rules are in rc_cpu.h. */
static inline int rc_snan_s(uint32_t a) { return rc_nan_s(a) && !(a & 0x00400000u); }
static inline int rc_snan_d(uint64_t a) { return rc_nan_d(a) && !(a & 0x0008000000000000ull); }

/* The NaN an operation on a and b gives, or 0 when neither is a NaN. */
static inline uint32_t rc_pick_nan_s(uint32_t a, uint32_t b) {
  if (rc_snan_s(a)) return a | 0x00400000u;
  if (rc_snan_s(b)) return b | 0x00400000u;
  if (rc_nan_s(a)) return a;
  if (rc_nan_s(b)) return b;
  return 0;
}

static inline uint64_t rc_pick_nan_d(uint64_t a, uint64_t b) {
  if (rc_snan_d(a)) return a | 0x0008000000000000ull;
  if (rc_snan_d(b)) return b | 0x0008000000000000ull;
  if (rc_nan_d(a)) return a;
  if (rc_nan_d(b)) return b;
  return 0;
}

static inline uint32_t rc_result_s(float f) {
  uint32_t r = rc_from_f(f);
  return rc_nan_s(r) ? RC_DEFAULT_NAN_S : r;
}

static inline uint64_t rc_result_d(double d) {
  uint64_t r = rc_from_d(d);
  return rc_nan_d(r) ? RC_DEFAULT_NAN_D : r;
}

#define RC_EXACT_BINOP(name, op)                                  \
  float rc_f##name##_s_exact(float x, float y) {                  \
    uint32_t nan = rc_pick_nan_s(rc_from_f(x), rc_from_f(y));     \
    if (nan) return rc_as_f(nan);                                 \
    return rc_as_f(rc_result_s(x op y));                          \
  }                                                               \
  double rc_f##name##_d_exact(double x, double y) {               \
    uint64_t nan = rc_pick_nan_d(rc_from_d(x), rc_from_d(y));     \
    if (nan) return rc_as_d(nan);                                 \
    return rc_as_d(rc_result_d(x op y));                          \
  }

RC_EXACT_BINOP(add, +)
RC_EXACT_BINOP(sub, -)
RC_EXACT_BINOP(mul, *)
RC_EXACT_BINOP(div, /)

uint32_t rc_fsqrt_s(uint32_t a) {
  if (rc_nan_s(a)) return a | 0x00400000u;
  return rc_result_s(sqrtf(rc_as_f(a)));
}

uint64_t rc_fsqrt_d(uint64_t a) {
  if (rc_nan_d(a)) return a | 0x0008000000000000ull;
  return rc_result_d(sqrt(rc_as_d(a)));
}

static inline uint32_t rc_flush_s(uint32_t a) { return (a & 0x7F800000u) == 0 ? a & 0x80000000u : a; }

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
