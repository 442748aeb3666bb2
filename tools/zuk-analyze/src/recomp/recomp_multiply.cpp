#include <fmt/format.h>

#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

std::string signed_product(uint32_t rm, uint32_t rs) {
  return fmt::format("(uint64_t)((int64_t)(int32_t)c->r[{}] * (int64_t)(int32_t)c->r[{}])", rm, rs);
}

std::string half(uint32_t reg, bool top) {
  return top ? fmt::format("(int32_t)(int16_t)(c->r[{}] >> 16)", reg) : fmt::format("(int32_t)(int16_t)c->r[{}]", reg);
}

}  // namespace

// MUL, MLA, MLS, UMULL, UMLAL, SMULL, SMLAL
TranslateResult translate_multiply(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0), rs = bits(w, 11, 8), rn = bits(w, 15, 12), rd = bits(w, 19, 16);
  if (rm == 15 || rs == 15 || rn == 15 || rd == 15) return TranslateResult::failure("pc in multiply");
  std::string nz = bit(w, 20) ? " rc_nz(c, res);" : "";
  std::string text;
  if ((w & 0x0FE000F0) == 0x00000090) {
    text = fmt::format("{{ uint32_t res = c->r[{}] * c->r[{}]; c->r[{}] = res;{} }}", rm, rs, rd, nz);
  } else if ((w & 0x0FE000F0) == 0x00200090) {
    text = fmt::format("{{ uint32_t res = c->r[{}] * c->r[{}] + c->r[{}]; c->r[{}] = res;{} }}", rm, rs, rn, rd, nz);
  } else if ((w & 0x0FF000F0) == 0x00600090) {
    text = fmt::format("c->r[{}] = c->r[{}] - c->r[{}] * c->r[{}];", rd, rn, rm, rs);
  } else if ((w & 0x0F8000F0) == 0x00800090) {
    std::string product =
        bit(w, 22) ? signed_product(rm, rs) : fmt::format("((uint64_t)c->r[{}] * (uint64_t)c->r[{}])", rm, rs);
    std::string accumulate = bit(w, 21) ? fmt::format(" + (((uint64_t)c->r[{}] << 32) | c->r[{}])", rd, rn) : "";
    std::string long_nz = bit(w, 20) ? " c->n = (uint32_t)(res >> 63); c->z = res == 0;" : "";
    text = fmt::format("{{ uint64_t res = {}{}; c->r[{}] = (uint32_t)res; c->r[{}] = (uint32_t)(res >> 32);{} }}",
                       product, accumulate, rn, rd, long_nz);
  } else {
    return TranslateResult::failure("unknown multiply");
  }
  flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

// SMMUL{R}, SMMLA{R}, SMMLS{R}, SMLA<x><y>, SMUL<x><y>
TranslateResult translate_signed_multiply(const FunctionContext&, uint32_t w, uint32_t, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0), rs = bits(w, 11, 8), ra = bits(w, 15, 12), rd = bits(w, 19, 16);
  bool accumulates = true;
  std::string text;
  std::string round = bit(w, 5) ? " + 0x80000000u" : "";
  if ((w & 0x0FF0F0D0) == 0x0750F010) {
    accumulates = false;
    text = fmt::format("c->r[{}] = (uint32_t)(({}{}) >> 32);", rd, signed_product(rm, rs), round);
  } else if ((w & 0x0FF000D0) == 0x07500010) {
    text = fmt::format("c->r[{}] = (uint32_t)((((uint64_t)c->r[{}] << 32) + {}{}) >> 32);", rd, ra,
                       signed_product(rm, rs), round);
  } else if ((w & 0x0FF000D0) == 0x075000D0) {
    text = fmt::format("c->r[{}] = (uint32_t)((((uint64_t)c->r[{}] << 32) - {}{}) >> 32);", rd, ra,
                       signed_product(rm, rs), round);
  } else if ((w & 0x0FF00090) == 0x01000080) {
    text = fmt::format("c->r[{}] = (uint32_t)({} * {}) + c->r[{}];", rd, half(rm, bit(w, 5)), half(rs, bit(w, 6)), ra);
  } else if ((w & 0x0FF00090) == 0x01600080) {
    accumulates = false;
    text = fmt::format("c->r[{}] = (uint32_t)({} * {});", rd, half(rm, bit(w, 5)), half(rs, bit(w, 6)));
  } else {
    return TranslateResult::not_mine();
  }
  if (rm == 15 || rs == 15 || rd == 15 || (accumulates && ra == 15)) return TranslateResult::failure("pc in multiply");
  flow.falls_through = true;
  return TranslateResult::statement(std::move(text));
}

}  // namespace zuk
