#include <array>
#include <string_view>

#include <fmt/format.h>

#include "recomp/recomp_impl.h"

namespace zuk {
namespace {

// Imports after which control never comes back, besides every name holding "__throw_".
constexpr std::array<std::string_view, 14> NEVER_RETURNING_IMPORTS = {
    "_exit",
    "_abort",
    "__exit",
    "_longjmp",
    "_siglongjmp",
    "___cxa_throw",
    "___assert_rtn",
    "___cxa_rethrow",
    "__Unwind_Resume",
    "___cxa_bad_cast",
    "___stack_chk_fail",
    "___cxa_pure_virtual",
    "__Unwind_SjLj_Resume",
    "_objc_exception_throw",
};

TranslateResult done(FlowRecord& flow, bool falls_through, std::string text) {
  flow.falls_through = falls_through;
  return TranslateResult::statement(std::move(text));
}

bool always(uint32_t w) { return (w >> 28) == COND_ALWAYS; }

// imm24, sign-extended and times 4.
uint32_t branch_offset(uint32_t w) { return uint32_t(int32_t(w << 8) >> 6); }

// A jump inside the function; a backward one passes the loop guard.
std::string goto_text(uint32_t target, uint32_t addr) {
  return fmt::format("{}goto L_{:x};", target <= addr ? "RC_LOOP_GUARD(); " : "", target);
}

// MOV lr, pc or ADD lr, pc, #imm: the link of a call through BX.
bool sets_link_by_hand(uint32_t w) { return (w & 0x0FFFFFFF) == 0x01A0E00F || bits(w, 27, 12) == 0x028FE; }

bool follows_hand_made_link(const FunctionContext& fn, uint32_t addr) {
  for (uint32_t back : {4u, 8u}) {
    auto previous = image_try_read_u32(fn.context.image, addr - back);
    if (previous && sets_link_by_hand(*previous)) return true;
  }
  return false;
}

// LDR cases go to the record's targets; ADD cases to the words after the
// dispatch, of which the record gives only the count.
TranslateResult table_switch(const FunctionContext& fn, uint32_t addr, uint32_t rm,
                             const std::vector<uint32_t>& targets, bool add_form, FlowRecord& flow) {
  std::string text = fmt::format("switch (c->r[{}]) {{", rm);
  for (uint32_t i = 0; i < targets.size(); ++i) {
    uint32_t target = add_form ? fn.pc_value(addr) + 4 * i : targets[i];
    if (fn.inside(target)) {
      flow.targets.push_back(target);
      text += fmt::format(" case {}: {}", i, goto_text(target, addr));
    } else {
      text += fmt::format(" case {}: rc_call(c, 0x{:x}u); return;", i, target);
    }
  }
  // An index without a case goes on with the next instruction.
  return done(flow, true, text + " }");
}

}  // namespace

bool import_never_returns(const TranslatorContext& context, uint32_t target) {
  auto stub = context.stub_imports.find(target);
  if (stub == context.stub_imports.end()) return false;
  uint32_t index = 0;
  for (const ImageImport& row : context.image.imports) {
    if (row.kind != ImportKind::Stub) continue;
    if (index++ != stub->second) continue;
    if (row.name.find("__throw_") != std::string::npos) return true;
    for (std::string_view name : NEVER_RETURNING_IMPORTS) {
      if (row.name == name) return true;
    }
    return false;
  }
  return false;
}

std::string emit_direct_call(const TranslatorContext& context, uint32_t target, bool link, uint32_t return_addr,
                             FlowRecord& flow) {
  std::string link_text = link ? fmt::format("c->r[14] = 0x{:x}u; ", return_addr) : "";
  if (auto stub = context.stub_imports.find(target); stub != context.stub_imports.end()) {
    return fmt::format("{{ {}rc_import(c, 0x{:x}u, {}u); RC_AFTER_CALL();{} }}", link_text, target, stub->second,
                       import_never_returns(context, target) ? " return;" : "");
  }
  if (context.function_starts.contains(target)) {
    flow.callees.push_back(target);
    return fmt::format("{{ {}{}(c); RC_AFTER_CALL(); }}", link_text, function_name(target));
  }
  return fmt::format("{{ {}rc_call(c, 0x{:x}u); RC_AFTER_CALL(); }}", link_text, target);
}

// B<c> <label> and BL<c> <label>
TranslateResult translate_b_bl(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t target = fn.pc_value(addr) + branch_offset(w);
  if (bit(w, 24)) {
    bool ends = always(w) && import_never_returns(fn.context, target);
    return done(flow, !ends, emit_direct_call(fn.context, target, true, addr + 4, flow));
  }
  // A branch out of the function is a tail call.
  if (!fn.inside(target)) {
    return done(flow, !always(w),
                fmt::format("{{ {} return; }}", emit_direct_call(fn.context, target, false, 0, flow)));
  }
  flow.targets.push_back(target);
  return done(flow, !always(w), fmt::format("{{ {} }}", goto_text(target, addr)));
}

// BX<c> Rm and BLX<c> Rm
TranslateResult translate_bx_blx_reg(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0);
  if (bit(w, 5)) {
    // BLX pc is unpredictable; the misc row refuses it.
    if (rm == 15) return TranslateResult::not_mine();
    return done(
        flow, true,
        fmt::format("{{ uint32_t t = c->r[{}]; c->r[14] = 0x{:x}u; rc_call(c, t); RC_AFTER_CALL(); }}", rm, addr + 4));
  }
  if (rm == 14) return done(flow, !always(w), "return;");
  // The link is read before the call: a callee returning elsewhere than the
  // next instruction continues there, and this function ends.
  if (rm != 15 && follows_hand_made_link(fn, addr)) {
    return done(flow, true,
                fmt::format("{{ uint32_t t = c->r[{}], ret = c->r[14]; rc_call(c, t); RC_AFTER_CALL(); "
                            "if ((ret & ~1u) != 0x{:x}u) {{ rc_call(c, ret); return; }} }}",
                            rm, addr + 4));
  }
  // r15 reads as a constant: the guest pc is never kept in c->r[15].
  return done(flow, !always(w), fmt::format("{{ rc_call(c, {}); return; }}", operand_text(fn, rm, addr)));
}

// ADD pc, pc, Rm, LSL #s
TranslateResult translate_add_pc_switch(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0), s = bits(w, 11, 7);
  // An index in pc is no switch; data processing refuses the write to pc.
  if (rm == 15) return TranslateResult::not_mine();
  auto table = fn.context.switch_tables.find(addr);
  if (s == 2 && table != fn.context.switch_tables.end() && !table->second.empty()) {
    return table_switch(fn, addr, rm, table->second, true, flow);
  }
  // Without a table every reachable word of the function after the dispatch is a case.
  uint32_t base = fn.pc_value(addr);
  uint64_t step = s < 3 ? 4 : uint64_t(1) << s;
  std::string text = fmt::format("switch (c->r[{}] << {}) {{", rm, s);
  for (uint64_t offset = 0; base + offset <= 0xFFFFFFFFu && fn.inside(uint32_t(base + offset)); offset += step) {
    uint32_t target = uint32_t(base + offset);
    flow.targets.push_back(target);
    text += fmt::format(" case 0x{:x}u: {}", offset, goto_text(target, addr));
  }
  return done(flow, false,
              text + fmt::format(" default: rc_call(c, 0x{:x}u + (c->r[{}] << {})); return; }}", base, rm, s));
}

// ADD<c> pc, pc, Rm, LSL #2 and LDR<c> pc, [pc, Rm, LSL #2]
TranslateResult translate_switch_table(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t rm = bits(w, 3, 0);
  // An index in pc is no switch; the data-processing or load row refuses it.
  if (rm == 15) return TranslateResult::not_mine();
  auto table = fn.context.switch_tables.find(addr);
  if (table == fn.context.switch_tables.end()) return TranslateResult::failure("switch without a table");
  return table_switch(fn, addr, rm, table->second, !bit(w, 26), flow);
}

// BLX <label>: a call into Thumb code
TranslateResult translate_blx_imm(const FunctionContext& fn, uint32_t w, uint32_t addr, FlowRecord& flow) {
  uint32_t target = fn.pc_value(addr) + branch_offset(w) + 2 * bit(w, 24);
  return done(flow, !import_never_returns(fn.context, target),
              emit_direct_call(fn.context, target, true, addr + 4, flow));
}

}  // namespace zuk
