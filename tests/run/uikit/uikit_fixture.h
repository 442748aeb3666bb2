#pragma once

// Messages to the UIKit host classes as compiled code sends them: arguments
// past r3 in the words at sp, structures returned through the address in
// r0, game classes and methods made by hand.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc_fixture.h"
#include "uikit/uikit_state.h"

namespace zuk::run {

inline uint32_t f32(float value) { return std::bit_cast<uint32_t>(value); }
inline float as_f32(uint32_t bits) { return std::bit_cast<float>(bits); }
inline double as_f64(uint32_t low, uint32_t high) { return std::bit_cast<double>(uint64_t(high) << 32 | low); }

struct UikitFixture : ObjcFixture {
  // Where a structure result goes, and the outgoing argument area.
  static constexpr uint32_t RESULT = 0x21F00000;
  static constexpr uint32_t STACK = 0x21F10000;

  UikitFixture() { cpu.r[13] = STACK; }

  // objc_msgSend: r0 receiver, r1 selector, the arguments from r2; the
  // answer in r0 (and r1).
  uint32_t call(uint32_t receiver, std::string_view name, std::vector<uint32_t> args = {}) {
    place(args, 2);
    cpu.r[0] = receiver;
    cpu.r[1] = selector(name);
    objc_send(state, cpu, SendKind::Plain);
    return cpu.r[0];
  }

  // The double answer of a plain send.
  double call_f64(uint32_t receiver, std::string_view name, std::vector<uint32_t> args = {}) {
    call(receiver, name, std::move(args));
    return as_f64(cpu.r[0], cpu.r[1]);
  }

  // objc_msgSend_stret: the structure of `words` words written at RESULT,
  // which holds 0xEE bytes before.
  std::vector<float> call_struct(uint32_t receiver, std::string_view name, uint32_t words,
                                 std::vector<uint32_t> args = {}) {
    for (uint32_t i = 0; i < 4; ++i) state.core.memory.write_u32(RESULT + 4 * i, 0xEEEEEEEE);
    place(args, 3);
    cpu.r[0] = RESULT;
    cpu.r[1] = receiver;
    cpu.r[2] = selector(name);
    objc_send(state, cpu, SendKind::Stret);
    std::vector<float> values;
    for (uint32_t i = 0; i < words; ++i) values.push_back(as_f32(state.core.memory.read_u32(RESULT + 4 * i)));
    return values;
  }

  std::vector<float> frame_of(uint32_t view) { return call_struct(view, "frame", 4); }

  // A new object of the host class.
  uint32_t host_object(std::string_view class_name) { return build.object(class_for_name(state, class_name)); }

  // A UIView (or subclass) object given its frame with initWithFrame:.
  uint32_t view(float x, float y, float width, float height, uint32_t cls = 0) {
    const uint32_t object = build.object(cls ? cls : class_for_name(state, "UIView"));
    call(object, "initWithFrame:", {f32(x), f32(y), f32(width), f32(height)});
    return object;
  }

  bool missing(std::string_view key) const { return state.objc.missing_methods.contains(std::string(key)); }

 private:
  void place(const std::vector<uint32_t>& args, uint32_t first) {
    for (size_t k = 0; k < args.size(); ++k) {
      const uint32_t slot = first + uint32_t(k);
      if (slot <= 3) {
        cpu.r[slot] = args[k];
      } else {
        state.core.memory.write_u32(cpu.r[13] + 4 * (slot - 4), args[k]);
      }
    }
  }
};

}  // namespace zuk::run
