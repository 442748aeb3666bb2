// CPU kernels without imports, built for the host and for the guest in ARM
// and Thumb. KERNEL names this copy's functions. Every kernel reaches its
// memory through the pointers it is given, so guest copies touch only the
// buffers the caller placed, and returns a checksum the builds must share.

#ifndef KERNEL
#error "KERNEL(name) must be defined"
#endif

typedef unsigned int u32;
typedef int i32;
typedef unsigned char u8;

static u32 next_random(u32 x) { return x * 1664525u + 1013904223u; }

// Table-driven CRC-32 (reflected, polynomial 0xEDB88320) over `len` bytes of
// generated data, `rounds` times. Needs 1 KiB of table before the data.
u32 KERNEL(crc32)(u32* table, u8* data, u32 len, u32 rounds) {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  u32 seed = 12345;
  for (u32 i = 0; i < len; ++i) {
    seed = next_random(seed);
    data[i] = (u8)(seed >> 24);
  }
  u32 crc = 0;
  for (u32 r = 0; r < rounds; ++r) {
    crc = ~crc;
    for (u32 i = 0; i < len; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
  }
  return crc;
}

static void quicksort(u32* a, i32 lo, i32 hi) {
  while (lo < hi) {
    u32 pivot = a[lo + ((hi - lo) >> 1)];
    i32 i = lo;
    i32 j = hi;
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      if (i <= j) {
        u32 t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    // Recursing into the smaller half bounds the depth.
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

// Sorts `n` generated words in place; the checksum weighs each by its place.
u32 KERNEL(sort)(u32* a, u32 n, u32 seed) {
  for (u32 i = 0; i < n; ++i) {
    seed = next_random(seed);
    a[i] = seed;
  }
  quicksort(a, 0, (i32)n - 1);
  u32 sum = 0;
  for (u32 i = 0; i < n; ++i) sum = sum * 31 + a[i] * (i | 1);
  return sum;
}

// A register machine: each instruction is four bytes, op, a, b, c.
enum {
  OP_HALT,
  OP_SET,   // r[a] = b | c << 8
  OP_ADD,   // r[a] = r[b] + r[c]
  OP_SUB,   // r[a] = r[b] - r[c]
  OP_MUL,   // r[a] = r[b] * r[c]
  OP_XOR,   // r[a] = r[b] ^ r[c]
  OP_SHR,   // r[a] = r[b] >> c
  OP_SHL,   // r[a] = r[b] << c
  OP_LOAD,  // r[a] = mem[(r[b] + c) & 255]
  OP_STORE, // mem[(r[b] + c) & 255] = r[a]
  OP_JNZ,   // if (r[a]) pc = b | c << 8
  OP_DEC,   // r[a] -= 1
};

// Runs the program at `code` with 16 registers, r0 preset to `count`, and
// 256 words of memory at `mem`; returns r1.
u32 KERNEL(interp)(const u8* code, u32* regs, u32* mem, u32 count) {
  for (u32 i = 0; i < 16; ++i) regs[i] = 0;
  for (u32 i = 0; i < 256; ++i) mem[i] = i * 2654435761u;
  regs[0] = count;
  u32 pc = 0;
  for (;;) {
    const u8* in = code + 4 * pc;
    u32 a = in[1], b = in[2], c = in[3];
    ++pc;
    switch (in[0]) {
      case OP_HALT: return regs[1];
      case OP_SET: regs[a] = b | c << 8; break;
      case OP_ADD: regs[a] = regs[b] + regs[c]; break;
      case OP_SUB: regs[a] = regs[b] - regs[c]; break;
      case OP_MUL: regs[a] = regs[b] * regs[c]; break;
      case OP_XOR: regs[a] = regs[b] ^ regs[c]; break;
      case OP_SHR: regs[a] = regs[b] >> c; break;
      case OP_SHL: regs[a] = regs[b] << c; break;
      case OP_LOAD: regs[a] = mem[(regs[b] + c) & 255]; break;
      case OP_STORE: mem[(regs[b] + c) & 255] = regs[a]; break;
      case OP_JNZ:
        if (regs[a]) pc = b | c << 8;
        break;
      case OP_DEC: regs[a] -= 1; break;
      default: return 0xFFFFFFFFu;
    }
  }
}

// c = a * b for n x n matrices of generated floats; returns the bits of the
// sum of c.
u32 KERNEL(matmul)(float* a, float* b, float* c, u32 n) {
  for (u32 i = 0; i < n * n; ++i) {
    a[i] = (float)(i32)((i * 7u) % 13u) - 6.0f;
    b[i] = (float)(i32)((i * 5u) % 11u) * 0.25f;
  }
  for (u32 i = 0; i < n; ++i) {
    for (u32 j = 0; j < n; ++j) {
      float sum = 0.0f;
      for (u32 k = 0; k < n; ++k) sum += a[i * n + k] * b[k * n + j];
      c[i * n + j] = sum;
    }
  }
  float total = 0.0f;
  for (u32 i = 0; i < n * n; ++i) total += c[i];
  union {
    float f;
    u32 u;
  } bits = {total};
  return bits.u;
}

// Two recursive calls per level, nothing in memory but the stack.
u32 KERNEL(fib)(u32 n) { return n < 2 ? n : KERNEL(fib)(n - 1) + KERNEL(fib)(n - 2); }

// Divisions by divisors the compiler cannot see: armv7 has no divide
// instruction, so in the guest each one is a call of a compiler support
// routine. Divisors stay at 3 and above, so no build divides by zero or
// overflows.
u32 KERNEL(divide)(u32 count, u32 seed) {
  u32 sum = 0;
  for (u32 i = 0; i < count; ++i) {
    seed = next_random(seed);
    u32 d = (seed >> 22) + 3;
    i32 s = (i32)seed;
    sum += (u32)(s / (i32)d);
    sum ^= (u32)(s % (i32)(d + 4));
    sum += seed / (d + 1);
    sum = (sum << 1 | sum >> 31) ^ (seed % (d + 2));
  }
  return sum;
}

// Doubles: dot products, a polynomial, compares and conversions to and from
// integers and floats over `n` generated values, `rounds` times. Every value
// stays small and finite, so host and guest rules agree bit for bit.
u32 KERNEL(doubles)(double* x, double* y, u32 n, u32 rounds) {
  for (u32 i = 0; i < n; ++i) {
    x[i] = (double)(i32)((i * 7u) % 13u) * 0.125 - 0.5;
    y[i] = (double)(i32)((i * 5u) % 11u) * 0.0625 + 0.25;
  }
  u32 acc = 0;
  double total = 0.0;
  for (u32 r = 0; r < rounds; ++r) {
    double dot = 0.0;
    for (u32 i = 0; i < n; ++i) dot += x[i] * y[i];
    for (u32 i = 0; i < n; ++i) {
      double t = x[i] + y[i] * 0.25;
      double p = ((0.5 * t - 1.25) * t + 2.0) * t - 0.75;
      if (p > dot * 0.001) {
        acc += (u32)(i32)(p * 4096.0);
      } else {
        acc ^= (u32)(i32)(p * -1000.0);
      }
      float f = (float)p;
      y[i] = (double)f * 0.5 + (double)(i32)(acc & 7u) * 0.125;
    }
    total += dot / (double)(n + r);
  }
  union {
    double d;
    u32 u[2];
  } bits = {total};
  return acc ^ bits.u[0] ^ bits.u[1];
}

#ifdef KERNEL_MAIN
int main(void) { return 0; }
#endif
