/* The compiled game library of the hand-made game (hand_game.h), in the form
 * the translator and setup make it, and guest functions that the callback
 * tests run. */

#include "rc_runtime.c"

#define STUB(n) (0x5100u + 12u * (n))
#define STUB_MALLOC STUB(0)
#define STUB_STRCPY STUB(1)
#define STUB_QSORT STUB(2)
#define STUB_STRLEN STUB(3)
#define STUB_MISSING STUB(4)
#define FREE_SLOT 0x6010u
#define TEXT 0x6020u
#define INIT_SEEN 0x6030u

/* _init_ok: leaves a mark for main. */
void rc_f_00005000(Cpu *c) {
  RC_ENTER(0x5000u);
L_5000: rc_wr32(c, INIT_SEEN, 300u);
L_5004: return;
}

/* _init_stops: calls code that was never translated. */
void rc_f_00005020(Cpu *c) {
  RC_ENTER(0x5020u);
L_5020: { c->r[14] = 0x5024u; rc_call(c, 0x7000u); RC_AFTER_CALL(); }
L_5024: return;
}

/* _main: sorts a copy of "dbca" on the heap, measures it, asks a function
 * without a host version and frees the copy through its data slot; returns
 * the first letter + 1000 x the length + the initialiser's mark + the
 * missing function's answer. */
void rc_f_00005040(Cpu *c) {
  RC_ENTER(0x5040u);
L_5040: c->r[0] = 16u;
L_5044: { c->r[14] = 0x5048u; rc_import(c, STUB_MALLOC, 0u); RC_AFTER_CALL(); }
L_5048: c->r[4] = c->r[0];
L_504c: c->r[1] = TEXT;
L_5050: { c->r[14] = 0x5054u; rc_import(c, STUB_STRCPY, 1u); RC_AFTER_CALL(); }
L_5054: c->r[0] = c->r[4];
L_5058: c->r[1] = 4u;
L_505c: c->r[2] = 1u;
L_5060: c->r[3] = 0x50c0u;
L_5064: { c->r[14] = 0x5068u; rc_import(c, STUB_QSORT, 2u); RC_AFTER_CALL(); }
L_5068: c->r[0] = c->r[4];
L_506c: { c->r[14] = 0x5070u; rc_import(c, STUB_STRLEN, 3u); RC_AFTER_CALL(); }
L_5070: c->r[5] = c->r[0] * 1000u + rc_rd8(c, c->r[4]) + rc_rd32(c, INIT_SEEN);
L_5074: c->r[0] = 7u;
L_5078: { c->r[14] = 0x507cu; rc_import(c, STUB_MISSING, 4u); RC_AFTER_CALL(); }
L_507c: c->r[5] = c->r[5] + c->r[0];
L_5080: c->r[0] = c->r[4];
L_5084: { c->r[14] = 0x5088u; rc_call(c, rc_rd32(c, FREE_SLOT)); RC_AFTER_CALL(); }
L_5088: c->r[0] = c->r[5];
L_508c: return;
}

/* _compare: the first bytes of the elements at r0 and r1, as qsort wants. */
void rc_f_000050c0(Cpu *c) {
  RC_ENTER(0x50c0u);
L_50c0: c->r[0] = rc_rd8(c, c->r[0]) - rc_rd8(c, c->r[1]);
L_50c4: return;
}

/* Called with eight stack arguments: r0 = their sum, r1 = sp; clobbers r2,
 * r3, r12 and lr. */
void rc_f_00030000(Cpu *c) {
  RC_ENTER(0x30000u);
L_30000: {
    uint32_t sum = 0;
    for (uint32_t k = 0; k < 8; ++k) sum += rc_rd32(c, c->r[13] + 4u * k);
    c->r[0] = sum;
  }
L_30004: c->r[1] = c->r[13];
L_30008: c->r[2] = c->r[3] = c->r[12] = c->r[14] = 0x5555u;
L_3000c: return;
}

/* The game's action query: answers the word at 0x31000 and, when it is not
 * 0, writes the id, aux and flag at r1, r2 and r3 and the extra word through
 * the pointer on the stack, all from 0x31004 on. */
void rc_f_000fd418(Cpu *c) {
  RC_ENTER(0xfd418u);
L_fd418: {
    uint32_t answer = rc_rd32(c, 0x31000u);
    if (answer) {
      rc_wr32(c, c->r[1], rc_rd32(c, 0x31004u));
      rc_wr32(c, c->r[2], rc_rd32(c, 0x31008u));
      rc_wr8(c, c->r[3], rc_rd32(c, 0x3100cu));
      rc_wr32(c, rc_rd32(c, c->r[13]), rc_rd32(c, 0x31010u));
    }
    rc_wr32(c, 0x31014u, rc_rd32(c, 0x31014u) + 1u);
    c->r[0] = answer;
    c->r[1] = c->r[2] = c->r[3] = c->r[12] = c->r[14] = 0x6666u;
  }
L_fd41c: return;
}

/* A library export: r0 = r0 + 0x1000. */
void rc_f_00301000(Cpu *c) {
  RC_ENTER(0x301000u);
L_301000: c->r[0] = c->r[0] + 0x1000u;
L_301004: return;
}

/* The render entry at guest 0: counts its frames in two words and keeps its
 * object far from them, so the render diff sees two runs. */
void rc_f_00000000(Cpu *c) {
  RC_ENTER(0x0u);
L_0: rc_wr32(c, 0x7800u, rc_rd32(c, 0x7800u) + 1u);
L_4: rc_wr32(c, 0x7804u, rc_rd32(c, 0x7804u) + 1u);
L_8: rc_wr32(c, 0x7900u, c->r[0]);
L_c: c->r[0] = 0u;
L_10: return;
}

/* The guest-call tests' functions. */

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
L_1300: { c->r[14] = 0x1304u; rc_call(c, 0x7000u); RC_AFTER_CALL(); }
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

/* Calls the import stub at 0x1b80 (stub index 9) r4 times, each time with
 * r0 = r6 and r1 = r7, r6 one up after each call; adds each r0 it gives to
 * r8. */
void rc_f_00001b00(Cpu *c) {
  RC_ENTER(0x1b00u);
L_1b00: c->r[0] = c->r[6]; c->r[1] = c->r[7];
L_1b04: { c->r[14] = 0x1b08u; rc_import(c, 0x1b80u, 9u); RC_AFTER_CALL(); }
L_1b08: c->r[8] += c->r[0]; c->r[6] += 1u;
L_1b0c: c->r[4] -= 1u;
L_1b10: if (c->r[4] != 0u) { RC_LOOP_GUARD(); goto L_1b00; }
L_1b14: return;
}

/* The same through the stub at 0x1c80, of another image's stubs with the
 * same index 9. */
void rc_f_00001c00(Cpu *c) {
  RC_ENTER(0x1c00u);
L_1c00: c->r[0] = c->r[6]; c->r[1] = c->r[7];
L_1c04: { c->r[14] = 0x1c08u; rc_import(c, 0x1c80u, 9u); RC_AFTER_CALL(); }
L_1c08: c->r[8] += c->r[0]; c->r[6] += 1u;
L_1c0c: c->r[4] -= 1u;
L_1c10: if (c->r[4] != 0u) { RC_LOOP_GUARD(); goto L_1c00; }
L_1c14: return;
}

const RcEntry rc_table[] = {
    {0x0u, rc_f_00000000},      {0x1000u, rc_f_00001000},   {0x1100u, rc_f_00001100},   {0x1200u, rc_f_00001200},
    {0x1300u, rc_f_00001300},   {0x1400u, rc_f_00001400},   {0x1500u, rc_f_00001500},
    {0x1600u, rc_f_00001600},   {0x1700u, rc_f_00001700},   {0x1800u, rc_f_00001800},
    {0x1900u, rc_f_00001900},   {0x1a00u, rc_f_00001a00},   {0x1b00u, rc_f_00001b00},   {0x1c00u, rc_f_00001c00},
    {0x5000u, rc_f_00005000},   {0x5020u, rc_f_00005020},   {0x5040u, rc_f_00005040},   {0x50c0u, rc_f_000050c0},
    {0x30000u, rc_f_00030000},  {0xfd418u, rc_f_000fd418},  {0x301000u, rc_f_00301000},
};
const uint32_t rc_table_len = 21;
