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

const RcEntry rc_table[] = {
    {0x5000u, rc_f_00005000},   {0x5020u, rc_f_00005020},   {0x5040u, rc_f_00005040},
    {0x50c0u, rc_f_000050c0},   {0x30000u, rc_f_00030000},  {0xfd418u, rc_f_000fd418},
    {0x301000u, rc_f_00301000},
};
const uint32_t rc_table_len = 7;
