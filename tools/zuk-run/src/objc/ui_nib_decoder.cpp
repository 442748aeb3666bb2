// -[UINibDecoder ...]: the coder that interface-file objects read their
// values from while they are made. It keeps nothing itself; every answer
// comes from the current object of the open file, and without one it is 0,
// NO or nil.

#include <cmath>
#include <cstring>
#include <limits>

#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/inline_methods.h"
#include "objc/nib.h"
#include "objc/objc_impl.h"

namespace zuk::run {

namespace {

std::optional<NibValue> value_of_key(const RuntimeState& state, const Cpu& cpu, const HostCall& call) {
  if (!state.objc.nib) return std::nullopt;
  return nib_value_for_key(state, state.objc.nib->current_object, argument_text(state, cpu, call, 0));
}

uint32_t float_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Truncated toward zero and saturated; NaN is 0.
int32_t saturated_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(value);
}

struct NumberAnswer {
  bool as_float = false;

  uint32_t operator()(int8_t v) const { return as_float ? float_bits(float(v)) : uint32_t(int32_t(v)); }
  uint32_t operator()(int16_t v) const { return as_float ? float_bits(float(v)) : uint32_t(int32_t(v)); }
  uint32_t operator()(int32_t v) const { return as_float ? float_bits(float(v)) : uint32_t(v); }
  uint32_t operator()(int64_t v) const { return as_float ? float_bits(float(v)) : uint32_t(uint64_t(v)); }
  uint32_t operator()(NibBool v) const { return as_float ? float_bits(v.value ? 1.0f : 0.0f) : uint32_t(v.value); }
  uint32_t operator()(float v) const { return as_float ? float_bits(v) : uint32_t(saturated_int32(v)); }
  uint32_t operator()(double v) const { return as_float ? float_bits(float(v)) : uint32_t(saturated_int32(v)); }
  uint32_t operator()(const NibData&) const { return 0; }
  uint32_t operator()(NibNil) const { return 0; }
  uint32_t operator()(NibObjectRef) const { return 0; }
};

// decodeIntForKey:, decodeIntegerForKey:, decodeBoolForKey: and
// decodeFloatForKey:; the selector's name tells a float from an integer.
uint32_t decode_number(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto value = value_of_key(state, cpu, call);
  if (!value) return 0;
  return std::visit(NumberAnswer{selector_name(state, call.selector) == "decodeFloatForKey:"}, *value);
}

// decodeCGPointForKey:, decodeCGSizeForKey: and decodeCGRectForKey:, sent
// structure-returning: the result goes to the buffer at r0. The data is one
// type byte and then the floats, copied bit for bit; missing ones are 0.
uint32_t decode_geometry(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Sent plainly, r0 is the receiver, not a buffer.
  if (call.first_register != 3) return 0;
  const auto value = value_of_key(state, cpu, call);
  const auto* data = value ? std::get_if<NibData>(&*value) : nullptr;
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& bytes = data ? data->bytes : none;
  const uint32_t words = selector_name(state, call.selector) == "decodeCGRectForKey:" ? 4 : 2;
  const GuestMemory& memory = state.core.memory;
  for (uint32_t k = 0; k < words; ++k) {
    uint32_t word = 0;
    if (bytes.size() > 4 + 4 * size_t(k)) std::memcpy(&word, bytes.data() + 1 + 4 * k, 4);
    memory.write_u32(cpu.r[0] + 4 * k, word);
  }
  return 0;
}

uint32_t contains_value_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return value_of_key(state, cpu, call).has_value();
}

uint32_t decode_object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto value = value_of_key(state, cpu, call);
  const auto* ref = value ? std::get_if<NibObjectRef>(&*value) : nullptr;
  return ref ? instantiate_nib(state, cpu, ref->index) : 0;
}

constexpr InlineMethodRow UI_NIB_DECODER_METHODS[] = {
    {"UINibDecoder", INSTANCE_SIDE, "containsValueForKey:", contains_value_for_key},
    {"UINibDecoder", INSTANCE_SIDE, "decodeObjectForKey:", decode_object_for_key},
    {"UINibDecoder", INSTANCE_SIDE, "decodeIntForKey:", decode_number},
    {"UINibDecoder", INSTANCE_SIDE, "decodeIntegerForKey:", decode_number},
    {"UINibDecoder", INSTANCE_SIDE, "decodeBoolForKey:", decode_number},
    {"UINibDecoder", INSTANCE_SIDE, "decodeFloatForKey:", decode_number},
    {"UINibDecoder", INSTANCE_SIDE, "decodeCGPointForKey:", decode_geometry},
    {"UINibDecoder", INSTANCE_SIDE, "decodeCGSizeForKey:", decode_geometry},
    {"UINibDecoder", INSTANCE_SIDE, "decodeCGRectForKey:", decode_geometry},
};

}  // namespace

std::span<const InlineMethodRow> ui_nib_decoder_methods() { return UI_NIB_DECODER_METHODS; }

}  // namespace zuk::run
