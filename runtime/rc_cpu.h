/*
 * Support code of the compiled game library: the guest CPU record, the helpers
 * and macros that generated C calls, and the five exports that zuk-run binds.
 *
 * Contract between the generated C, this support code and the runtime:
 * - A stop unwinds by returning. rc_trap (and the runtime's exit) only record
 *   the stop kind and address in the Cpu; every translated call site is
 *   followed by RC_AFTER_CALL, which returns when a stop is recorded, or by a
 *   plain return, so control climbs back to the host caller frame by frame.
 *   Nothing longjmps across host frames, so host code between guest frames
 *   (callbacks, hooks, fibers) always runs to its end. A function entered while
 *   a stop is recorded returns at once without running.
 * - RC_LOOP_GUARD marks a backward jump and compiles to nothing: a guest loop
 *   runs without a test or a count, and nothing stops it. `budget` keeps the
 *   value the runtime gave the record (0x7FFFFFFF when fresh); neither this
 *   code nor the runtime reads it. A guest loop that hangs shows in the
 *   watchdog's samples of the game thread.
 * - The coverage map has one byte per 2 guest bytes below 0x400000. Entry into
 *   a function there sets bit value 1 and calls on_trap when bit value 2 is
 *   set (the render entry at guest 0 always calls it); functions at or above
 *   0x400000 (the system libraries) have no byte and never touch the map.
 * - Calls that find no compiled function go to on_call_address; calls of an
 *   import stub (rc_import) go to on_lookup_miss. Without callbacks both become
 *   rc_trap with kind 2. A runtime that hands over an import-row lookup
 *   (DllInitImports) gives each stub, at its first call, a row whose call
 *   serves the stub as on_lookup_miss would; rc_import keeps the row by the
 *   stub's index and calls it straight from then on. The runtime may change
 *   what a row's call does at any time, but a row lives as long as the
 *   process.
 * Guest memory is reached as little-endian values at mem_base + address; the
 * host is little-endian.
 */
#pragma once

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define RC_EXPORT __declspec(dllexport)
#define RC_HIDDEN
#else
#define RC_EXPORT __attribute__((visibility("default")))
/* Reached from the generated code directly, not through the symbol table. */
#define RC_HIDDEN __attribute__((visibility("hidden")))
#endif

/* Generated code declares locals and labels per instruction whether used or
 * not, wraps parenthesised conditions in if (...), and carries a pragma for
 * the Windows compiler. */
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wparentheses-equality"
#pragma clang diagnostic ignored "-Wunused-label"
#pragma clang diagnostic ignored "-Wunused-variable"
#pragma clang diagnostic ignored "-Wunknown-pragmas"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-label"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#endif

typedef struct Cpu {
  uint32_t r[16];
  uint32_t n, z, c, v;
  uint64_t mem_base;
  uint32_t budget;
  uint32_t stop_kind;
  uint32_t stop_address;
  uint32_t ext[64];
  uint32_t fpscr;
} Cpu;

typedef void (*RcFn)(Cpu *c);

typedef struct DllInitRecord {
  uint32_t size;
  void (*on_lookup_miss)(Cpu *c, uint32_t addr);
  void (*on_call_address)(Cpu *c, uint32_t addr);
  uint32_t (*on_trap)(Cpu *c, uint32_t addr);
} DllInitRecord;

/* The runtime's serving of one import stub: call(c, row) serves a call of it.
 * The runtime's own record of the stub follows `call` in memory. */
typedef struct RcImportRow RcImportRow;
typedef void (*RcImportCall)(Cpu *c, const RcImportRow *row);
struct RcImportRow {
  RcImportCall call;
};

/* A DllInitRecord whose size covers import_row: the row of the stub at
 * addr, or null to leave it to on_lookup_miss. */
typedef struct DllInitImports {
  DllInitRecord callbacks;
  const RcImportRow *(*import_row)(uint32_t stub);
} DllInitImports;

#define RC_CPU_SIZE 360u
#define RC_BUDGET_FULL 0x7FFFFFFFu
#define RC_COVERAGE_LIMIT 0x400000u
#define RC_STOP_UNTRANSLATED 2u
#define RC_OS_STUB_BASE 0xFFF00000u

RC_EXPORT uint32_t rc_cpu_size(void);
RC_EXPORT uint32_t rc_dll_init(const DllInitRecord *record);
RC_EXPORT uint8_t *rc_cov_ptr(void);
RC_EXPORT RcFn rc_lookup(uint32_t addr);
RC_EXPORT void rc_trap(Cpu *c, uint32_t addr, uint32_t kind);

/* Nonzero when the function at addr must not run: a stop is recorded, or a
 * trap hook took the call over. */
int rc_enter(Cpu *c, uint32_t addr);
void rc_call(Cpu *c, uint32_t target);
void rc_import(Cpu *c, uint32_t stub, uint32_t index);
void rc_miss(Cpu *c, uint32_t addr);

/* The map behind rc_cov_ptr. The mask keeps an index of an address past the
 * map, in a test that cannot pass, inside the array. */
extern RC_HIDDEN uint8_t rc_coverage[RC_COVERAGE_LIMIT / 2];
#define RC_COVERAGE_BYTE(addr) (((addr) >> 1) & (RC_COVERAGE_LIMIT / 2 - 1))

/* rc_enter inline for the common entry: no stop recorded and a coverage byte
 * that says only "visited". Anything else (a first visit, the trap flag, the
 * render entry at 0) goes to rc_enter. addr is a constant, so the range tests
 * fold away. It ends in the function's guest-memory base (RC_ENTER_MEMORY). */
#define RC_ENTER(addr)                                                        \
  do {                                                                        \
    if (__builtin_expect(c->stop_kind != 0, 0)) return;                       \
    if ((addr) < RC_COVERAGE_LIMIT &&                                         \
        __builtin_expect(rc_coverage[RC_COVERAGE_BYTE(addr)] != 1 || (addr) == 0, 0)) { \
      if (rc_enter(c, (addr))) return;                                        \
    }                                                                         \
  } while (0);                                                               \
  RC_ENTER_MEMORY
#define RC_AFTER_CALL()                 \
  do {                                  \
    if (c->stop_kind) return;           \
  } while (0)
/* A counter here would live in the record, which the compiler cannot keep in
 * a register through the loop, and nothing would read it. */
#define RC_LOOP_GUARD() \
  do {                  \
  } while (0)

static inline uint8_t *rc_host(Cpu *c, uint32_t addr) {
  return (uint8_t *)(uintptr_t)(c->mem_base + addr);
}

/* The accessors at a host base of guest memory. */
static inline uint32_t rc_rd8_at(uint8_t *mem, uint32_t addr) { return mem[addr]; }

static inline uint32_t rc_rd16_at(uint8_t *mem, uint32_t addr) {
  uint16_t v;
  memcpy(&v, mem + addr, 2);
  return v;
}

static inline uint32_t rc_rd32_at(uint8_t *mem, uint32_t addr) {
  uint32_t v;
  memcpy(&v, mem + addr, 4);
  return v;
}

static inline void rc_wr8_at(uint8_t *mem, uint32_t addr, uint32_t value) { mem[addr] = (uint8_t)value; }

static inline void rc_wr16_at(uint8_t *mem, uint32_t addr, uint32_t value) {
  uint16_t v = (uint16_t)value;
  memcpy(mem + addr, &v, 2);
}

static inline void rc_wr32_at(uint8_t *mem, uint32_t addr, uint32_t value) { memcpy(mem + addr, &value, 4); }

static inline uint32_t rc_rd8(Cpu *c, uint32_t addr) { return rc_rd8_at(rc_host(c, 0), addr); }
static inline uint32_t rc_rd16(Cpu *c, uint32_t addr) { return rc_rd16_at(rc_host(c, 0), addr); }
static inline uint32_t rc_rd32(Cpu *c, uint32_t addr) { return rc_rd32_at(rc_host(c, 0), addr); }
static inline void rc_wr8(Cpu *c, uint32_t addr, uint32_t value) { rc_wr8_at(rc_host(c, 0), addr, value); }
static inline void rc_wr16(Cpu *c, uint32_t addr, uint32_t value) { rc_wr16_at(rc_host(c, 0), addr, value); }
static inline void rc_wr32(Cpu *c, uint32_t addr, uint32_t value) { rc_wr32_at(rc_host(c, 0), addr, value); }

/* The base of guest memory as fresh storage: see RC_ENTER_MEMORY. */
RC_HIDDEN uint8_t *rc_guest_base(Cpu *c) __attribute__((malloc, returns_nonnull));

/* A guest store is a byte copy, which may alias anything, so after each one
 * the compiler would reload the Cpu's mem_base and every register it held.
 * Guest memory is never the Cpu record. A pointer returned by a malloc-like
 * call cannot alias the function's argument, so in the game library RC_ENTER
 * takes the base from rc_guest_base once and the accessors reach memory
 * through that rc_mem. The empty asm lets rc_mem escape at once, so called
 * code may change the memory behind it. Two such pointers in one function
 * would count as two disjoint objects: the game library's flags
 * (-finline-hint-functions) keep translated functions from being inlined
 * into each other. Code without RC_ENTER sees the null rc_mem at file scope
 * and takes the base from the Cpu. */
#if defined(RC_DLL) && defined(__clang__)
static uint8_t *const rc_mem = 0;
#define RC_ENTER_MEMORY                          \
  uint8_t *const rc_mem = rc_guest_base(c);      \
  __asm__ volatile("" : : "r"(rc_mem) : "memory")
#define RC_MEM(c) (rc_mem ? rc_mem : rc_host((c), 0))
#define rc_rd8(c, a) rc_rd8_at(RC_MEM(c), (a))
#define rc_rd16(c, a) rc_rd16_at(RC_MEM(c), (a))
#define rc_rd32(c, a) rc_rd32_at(RC_MEM(c), (a))
#define rc_wr8(c, a, v) rc_wr8_at(RC_MEM(c), (a), (v))
#define rc_wr16(c, a, v) rc_wr16_at(RC_MEM(c), (a), (v))
#define rc_wr32(c, a, v) rc_wr32_at(RC_MEM(c), (a), (v))
#else
#define RC_ENTER_MEMORY (void)0
#endif

/* ARM AddWithCarry; the flags only when set is 1. Translated code passes
 * carry as a constant 0 (ADD, CMN) or 1 (SUB, CMP, b complemented) nearly
 * always: those take the host's own add or subtract, whose carry and
 * overflow the compiler reads off the host flags. */
static inline uint32_t rc_add(Cpu *c, uint32_t a, uint32_t b, uint32_t carry, uint32_t set) {
  if (!set) return a + b + carry;
  uint32_t res;
  int32_t ignored;
  if (__builtin_constant_p(carry) && carry == 1) {
    /* a + b + 1 is a - ~b, without a borrow exactly when a >= ~b. */
    uint32_t nb = ~b;
    res = a - nb;
    c->c = a >= nb;
    c->v = __builtin_sub_overflow((int32_t)a, (int32_t)nb, &ignored);
  } else if (__builtin_constant_p(carry) && carry == 0) {
    c->c = __builtin_add_overflow(a, b, &res);
    c->v = __builtin_add_overflow((int32_t)a, (int32_t)b, &ignored);
  } else {
    uint64_t wide = (uint64_t)a + b + carry;
    res = (uint32_t)wide;
    c->c = (uint32_t)(wide >> 32);
    c->v = (~(a ^ b) & (a ^ res)) >> 31;
  }
  c->n = res >> 31;
  c->z = res == 0;
  return res;
}

static inline void rc_nz(Cpu *c, uint32_t v) {
  c->n = v >> 31;
  c->z = v == 0;
}

/* Shifts by a register: only the amount's low byte counts, and amounts of 32
 * and more are defined, unlike C shifts. */
static inline uint32_t rc_lsl_c(uint32_t value, uint32_t amount, uint32_t *carry) {
  amount &= 0xFFu;
  if (amount == 0) return value;
  if (amount < 32) {
    *carry = (value >> (32 - amount)) & 1;
    return value << amount;
  }
  *carry = amount == 32 ? (value & 1) : 0;
  return 0;
}

static inline uint32_t rc_lsr_c(uint32_t value, uint32_t amount, uint32_t *carry) {
  amount &= 0xFFu;
  if (amount == 0) return value;
  if (amount < 32) {
    *carry = (value >> (amount - 1)) & 1;
    return value >> amount;
  }
  *carry = amount == 32 ? (value >> 31) : 0;
  return 0;
}

static inline uint32_t rc_asr_c(uint32_t value, uint32_t amount, uint32_t *carry) {
  amount &= 0xFFu;
  if (amount == 0) return value;
  if (amount < 32) {
    *carry = (value >> (amount - 1)) & 1;
    return (uint32_t)((int32_t)value >> amount);
  }
  *carry = value >> 31;
  return (uint32_t)((int32_t)value >> 31);
}

static inline uint32_t rc_ror(uint32_t value, uint32_t amount) {
  amount &= 31;
  return amount ? (value >> amount) | (value << (32 - amount)) : value;
}

static inline uint32_t rc_ror_c(uint32_t value, uint32_t amount, uint32_t *carry) {
  amount &= 0xFFu;
  if (amount == 0) return value;
  uint32_t res = rc_ror(value, amount);
  *carry = res >> 31;
  return res;
}

static inline uint32_t rc_clz(uint32_t value) { return value ? (uint32_t)__builtin_clz(value) : 32; }

static inline uint32_t rc_rev(uint32_t value) { return __builtin_bswap32(value); }

/* VFP values travel as IEEE bit patterns; Dn is ext[2n] (low) and ext[2n+1]. */
static inline uint64_t rc_getd(Cpu *c, uint32_t n) {
  return (uint64_t)c->ext[2 * n] | ((uint64_t)c->ext[2 * n + 1] << 32);
}

static inline void rc_setd(Cpu *c, uint32_t n, uint64_t value) {
  c->ext[2 * n] = (uint32_t)value;
  c->ext[2 * n + 1] = (uint32_t)(value >> 32);
}

/* VFP arithmetic follows the ARM rules (FPSCR = 0: round to nearest, no
 * flush to zero, no traps) for NaNs, which differ from the host's: a
 * signalling NaN operand wins over a quiet one, the first operand over the
 * second, and an invalid operation gives the default NaN 0x7fc00000. Every
 * other result is the host's own, so the inline helpers do the host operation
 * and only a NaN result takes the exact path out of line. The exact paths
 * take and give floats, so operands stay in the host's float registers. */
#define RC_DEFAULT_NAN_S 0x7FC00000u
#define RC_DEFAULT_NAN_D 0x7FF8000000000000ull
/* The exact paths read and write no memory, so a loop with a float operation
 * keeps the Cpu's fields in host registers across the rare call. */
#define RC_PURE __attribute__((const))

static inline float rc_as_f(uint32_t a) {
  float f;
  memcpy(&f, &a, 4);
  return f;
}

static inline uint32_t rc_from_f(float f) {
  uint32_t a;
  memcpy(&a, &f, 4);
  return a;
}

static inline double rc_as_d(uint64_t a) {
  double d;
  memcpy(&d, &a, 8);
  return d;
}

static inline uint64_t rc_from_d(double d) {
  uint64_t a;
  memcpy(&a, &d, 8);
  return a;
}

static inline int rc_nan_s(uint32_t a) { return (a & 0x7F800000u) == 0x7F800000u && (a & 0x007FFFFFu); }
static inline int rc_nan_d(uint64_t a) {
  return (a & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (a & 0x000FFFFFFFFFFFFFull);
}

/* A NaN result means a NaN operand or an invalid operation; an operation
 * without either gives the same result under both rules. */
#define RC_BINOP(name, op)                                                   \
  RC_PURE float rc_f##name##_s_exact(float a, float b);                      \
  RC_PURE double rc_f##name##_d_exact(double a, double b);                   \
  static inline uint32_t rc_f##name##_s(uint32_t a, uint32_t b) {            \
    float x = rc_as_f(a), y = rc_as_f(b), r = x op y;                        \
    if (__builtin_expect(r != r, 0)) r = rc_f##name##_s_exact(x, y);         \
    return rc_from_f(r);                                                     \
  }                                                                          \
  static inline uint64_t rc_f##name##_d(uint64_t a, uint64_t b) {            \
    double x = rc_as_d(a), y = rc_as_d(b), r = x op y;                       \
    if (__builtin_expect(r != r, 0)) r = rc_f##name##_d_exact(x, y);         \
    return rc_from_d(r);                                                     \
  }

RC_BINOP(add, +)
RC_BINOP(sub, -)
RC_BINOP(mul, *)
RC_BINOP(div, /)
#undef RC_BINOP

/* VNEG and VABS change the sign bit only, NaNs included. */
static inline uint32_t rc_fneg_s(uint32_t a) { return a ^ 0x80000000u; }
static inline uint64_t rc_fneg_d(uint64_t a) { return a ^ 0x8000000000000000ull; }
static inline uint32_t rc_fabs_s(uint32_t a) { return a & 0x7FFFFFFFu; }
static inline uint64_t rc_fabs_d(uint64_t a) { return a & 0x7FFFFFFFFFFFFFFFull; }

uint32_t rc_fsqrt_s(uint32_t a);
uint64_t rc_fsqrt_d(uint64_t a);

/* NZCV in bits 31-28: equal 0110, less 1000, greater 0010, unordered 0011. */
static inline uint32_t rc_compare(int unordered, int equal, int less) {
  if (unordered) return 0x30000000u;
  if (equal) return 0x60000000u;
  return less ? 0x80000000u : 0x20000000u;
}

static inline uint32_t rc_fcmp_s(uint32_t a, uint32_t b) {
  float x = rc_as_f(a), y = rc_as_f(b);
  return rc_compare(rc_nan_s(a) || rc_nan_s(b), x == y, x < y);
}

static inline uint32_t rc_fcmp_d(uint64_t a, uint64_t b) {
  double x = rc_as_d(a), y = rc_as_d(b);
  return rc_compare(rc_nan_d(a) || rc_nan_d(b), x == y, x < y);
}

static inline uint32_t rc_sitof_s(uint32_t a) { return rc_from_f((float)(int32_t)a); }
static inline uint32_t rc_uitof_s(uint32_t a) { return rc_from_f((float)a); }
static inline uint64_t rc_sitof_d(uint32_t a) { return rc_from_d((double)(int32_t)a); }
static inline uint64_t rc_uitof_d(uint32_t a) { return rc_from_d((double)a); }

/* Round to nearest even in the default host mode; magnitudes of 2^52 and
 * above are whole already. */
static inline double rc_round_even(double x) {
  const double big = 4503599627370496.0;
  if (!(x < big && x > -big)) return x;
  return x >= 0 ? (x + big) - big : (x - big) + big;
}

/* ARM conversions saturate and turn NaN into 0. */
static inline uint32_t rc_to_int(double x, int is_nan, uint32_t rz, int is_signed) {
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

/* rz 1 rounds toward zero; 0 uses the FPSCR mode, round to nearest even. */
static inline uint32_t rc_ftosi_s(uint32_t a, uint32_t rz) { return rc_to_int(rc_as_f(a), rc_nan_s(a), rz, 1); }
static inline uint32_t rc_ftoui_s(uint32_t a, uint32_t rz) { return rc_to_int(rc_as_f(a), rc_nan_s(a), rz, 0); }
static inline uint32_t rc_ftosi_d(uint64_t a, uint32_t rz) { return rc_to_int(rc_as_d(a), rc_nan_d(a), rz, 1); }
static inline uint32_t rc_ftoui_d(uint64_t a, uint32_t rz) { return rc_to_int(rc_as_d(a), rc_nan_d(a), rz, 0); }

/* A NaN keeps its sign and the top of its payload, and comes out quiet. */
static inline uint64_t rc_stod(uint32_t a) {
  if (rc_nan_s(a)) {
    uint64_t sign = (uint64_t)(a >> 31) << 63;
    return sign | 0x7FF8000000000000ull | ((uint64_t)(a & 0x003FFFFFu) << 29);
  }
  return rc_from_d((double)rc_as_f(a));
}

static inline uint32_t rc_dtos(uint64_t a) {
  if (rc_nan_d(a)) {
    uint32_t sign = (uint32_t)(a >> 63) << 31;
    return sign | 0x7FC00000u | (uint32_t)((a >> 29) & 0x003FFFFFu);
  }
  return rc_from_f((float)rc_as_d(a));
}

/* One lane of the NEON float operations: flush-to-zero and the default NaN. */
uint32_t rc_nadd_s(uint32_t a, uint32_t b);
uint32_t rc_nsub_s(uint32_t a, uint32_t b);
uint32_t rc_nmul_s(uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif
