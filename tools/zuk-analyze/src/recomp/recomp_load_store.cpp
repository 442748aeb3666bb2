#include <bit>

#include <fmt/format.h>

#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

// The address and writeback texts of a single or extra load or store.
struct Addressing {
  std::string address;
  std::string writeback;  // empty without writeback
};

Addressing addressing(const FunctionContext& fn, uint32_t w, uint32_t addr, const std::string& offset) {
  uint32_t rn = bits(w, 19, 16);
  std::string base = operand_text(fn, rn, addr);
  char sign = bit(w, 23) ? '+' : '-';
  bool pre = bit(w, 24);
  Addressing a;
  a.address = pre ? fmt::format("{} {} {}", base, sign, offset) : base;
  if (!pre || bit(w, 21)) a.writeback = fmt::format(" c->r[{}] = {} {} {};", rn, base, sign, offset);
  return a;
}

bool has_writeback(uint32_t w) { return !bit(w, 24) || bit(w, 21); }

// MOV lr, pc
bool is_mov_lr_pc(uint32_t w) { return (w & 0x0FFFFFFF) == 0x01A0E00F; }

}  // namespace

std::optional<uint32_t> read_literal(const TranslatorContext& context, uint32_t literal_addr) {
  if (literal_addr < context.image.text_addr) return std::nullopt;
  if (uint64_t(literal_addr) + 4 > context.text_segment_end) return std::nullopt;
  return image_try_read_u32(context.image, literal_addr);
}

// LDR/STR{B} Rd, [Rn, #+-imm12 | +-Rm, <shift>]{!} and the post-indexed forms
TranslateResult translate_load_store(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rn = bits(w, 19, 16), rd = bits(w, 15, 12);
  bool byte = bit(w, 22), load = bit(w, 20), reg_offset = bit(w, 25);
  std::string offset;
  if (reg_offset) {
    if (bit(w, 4)) return TranslateResult::failure(fmt::format("media instruction {:08x}", w));
    if (bits(w, 3, 0) == 15) return TranslateResult::failure("pc as index");
    offset = shift_by_immediate_expr(bits(w, 6, 5), bits(w, 11, 7), reg_text(bits(w, 3, 0))).value;
  } else {
    offset = fmt::format("0x{:x}u", bits(w, 11, 0));
  }
  if (rn == 15 && has_writeback(w)) return TranslateResult::failure("pc writeback");
  // A word load from a literal pool in __TEXT is the constant it loads.
  if (rn == 15 && load && !byte && !reg_offset && rd != 15) {
    uint32_t imm = bits(w, 11, 0);
    uint32_t literal = bit(w, 23) ? fn.pc_value(addr) + imm : fn.pc_value(addr) - imm;
    if (auto value = read_literal(fn.context, literal)) {
      flow.falls_through = true;
      return TranslateResult::statement(fmt::format("c->r[{}] = 0x{:x}u; /* literal */", rd, *value));
    }
  }
  Addressing a = addressing(fn, w, addr, offset);
  std::string text = fmt::format("{{ uint32_t ea = {};", a.address);
  if (!load) {
    text += fmt::format(" {}(c, ea, {});{} }}", byte ? "rc_wr8" : "rc_wr32", operand_text(fn, rd, addr), a.writeback);
    flow.falls_through = true;
    return TranslateResult::statement(std::move(text));
  }
  if (rd != 15) {
    text +=
        fmt::format(" uint32_t v = {};{} c->r[{}] = v; }}", byte ? "rc_rd8(c, ea)" : "rc_rd32(c, ea)", a.writeback, rd);
    flow.falls_through = true;
    return TranslateResult::statement(std::move(text));
  }
  if (byte) return TranslateResult::failure("load to pc");
  // LDR pc, [sp], #4: a return.
  if ((w & 0x01800FFF) == 0x00800004 && !reg_offset && rn == 13) {
    return TranslateResult::statement(text + " c->r[13] += 4; return; }");
  }
  text += " uint32_t t = rc_rd32(c, ea);" + a.writeback;
  // MOV lr, pc; LDR pc, [...]: a call that returns to the next instruction.
  auto previous = image_try_read_u32(fn.context.image, addr - 4);
  if (previous && is_mov_lr_pc(*previous) && (*previous >> 28) == (w >> 28)) {
    text += fmt::format(" c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}", addr + 4);
    flow.falls_through = true;
    return TranslateResult::statement(std::move(text));
  }
  flow.falls_through = (w >> 28) != COND_ALWAYS;
  return TranslateResult::statement(text + " rc_call(c, t); return; }");
}

// LDRH, LDRSB, LDRSH, LDRD, STRH, STRD Rd, [Rn, #+-imm8 | +-Rm]{!} and the post-indexed forms
TranslateResult translate_extra_load_store(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rn = bits(w, 19, 16), rd = bits(w, 15, 12), rm = bits(w, 3, 0), sh = bits(w, 6, 5);
  std::string offset;
  if (bit(w, 22)) {
    offset = fmt::format("0x{:x}u", (bits(w, 11, 8) << 4) | rm);
  } else {
    if (rm == 15) return TranslateResult::failure("pc as index");
    offset = reg_text(rm);
  }
  if (rd == 15 || (rn == 15 && has_writeback(w))) return TranslateResult::failure("pc in halfword/dual access");
  Addressing a = addressing(fn, w, addr, offset);
  std::string text = fmt::format("{{ uint32_t ea = {};", a.address);
  const std::string& wb = a.writeback;
  if (sh == 0) return TranslateResult::failure("unknown extra load/store");
  if (bit(w, 20)) {
    switch (sh) {
      case 1:
        text += fmt::format(" uint32_t v = rc_rd16(c, ea);{} c->r[{}] = v; }}", wb, rd);
        break;
      case 2:
        text += fmt::format(" uint32_t v = (uint32_t)(int32_t)(int8_t)rc_rd8(c, ea);{} c->r[{}] = v; }}", wb, rd);
        break;
      default:
        text += fmt::format(" uint32_t v = (uint32_t)(int32_t)(int16_t)rc_rd16(c, ea);{} c->r[{}] = v; }}", wb, rd);
        break;
    }
  } else if (sh == 2 || sh == 3) {
    if (rd == 14 || rd % 2 == 1) return TranslateResult::failure("odd register pair");
    if (sh == 2) {
      text += fmt::format(" uint32_t v0 = rc_rd32(c, ea), v1 = rc_rd32(c, ea + 4);{} c->r[{}] = v0; c->r[{}] = v1; }}",
                          wb, rd, rd + 1);
    } else {
      text += fmt::format(" rc_wr32(c, ea, c->r[{}]); rc_wr32(c, ea + 4, c->r[{}]);{} }}", rd, rd + 1, wb);
    }
  } else {
    text += fmt::format(" rc_wr16(c, ea, {});{} }}", reg_text(rd), wb);
  }
  flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

// LDM/STM{IA,IB,DA,DB} Rn{!}, {reglist}
TranslateResult translate_load_store_multiple(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  (void)fn;
  uint32_t list = bits(w, 15, 0), rn = bits(w, 19, 16);
  bool pre = bit(w, 24), up = bit(w, 23), load = bit(w, 20);
  if (list == 0 || bit(w, 22) || rn == 15) return TranslateResult::failure("ldm/stm user registers or pc base");
  uint32_t n = uint32_t(std::popcount(list));
  std::string start = up ? (pre ? "4" : "0") : fmt::format("-{}", pre ? 4 * n : 4 * n - 4);
  std::string text = fmt::format("{{ uint32_t ea = c->r[{}] + (uint32_t)({});", rn, start);
  bool returns = false;
  uint32_t k = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!bit(list, int(i))) continue;
    if (!load) {
      std::string value = i == 15 ? fmt::format("0x{:x}u", addr + 8) : reg_text(i);
      text += fmt::format(" rc_wr32(c, ea + {}, {});", 4 * k, value);
    } else if (i != 15) {
      text += fmt::format(" uint32_t v{} = rc_rd32(c, ea + {});", i, 4 * k);
    } else {
      returns = true;
    }
    ++k;
  }
  if (bit(w, 21) && !(load && bit(list, int(rn)))) {
    text += fmt::format(" c->r[{}] = c->r[{}] {} {};", rn, rn, up ? '+' : '-', 4 * n);
  }
  if (load) {
    for (uint32_t i = 0; i < 15; ++i) {
      if (bit(list, int(i))) text += fmt::format(" c->r[{}] = v{};", i, i);
    }
  }
  if (returns) return TranslateResult::statement(text + " return; }");
  flow.falls_through = true;
  return TranslateResult::statement(text + " }");
}

}  // namespace zuk
