// +[NSNumber ...] and -[NSNumber ...]: every number is kept as a double.

#include <bit>
#include <cmath>
#include <limits>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// A double holds each 32-bit integer and each float exactly, so the constructors below lose
// nothing by the widening.
uint32_t new_number(RuntimeState& state, double value) {
  return new_collection_object(state, "NSNumber", HostNumber{value});
}

// The cast to signed comes before the widening: 0xFFFFFFFF is stored as -1 here, but as 4294967295
// by with_unsigned_int.
uint32_t with_int(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, int32_t(call_argument(cpu, call, 0)));
}

uint32_t with_unsigned_int(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, call_argument(cpu, call, 0));
}

// Only the low byte counts, and it is signed: 0x1FF is cut to 0xFF and stored as -1.
// numberWithBool: comes here too, so 0x100 is stored as 0 and reads back as false.
uint32_t with_char(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, int8_t(call_argument(cpu, call, 0) & 0xFF));
}

uint32_t with_unsigned_char(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, uint8_t(call_argument(cpu, call, 0) & 0xFF));
}

// The argument word carries the float's bit pattern, so it is reinterpreted, not converted as an
// integer would be.
uint32_t with_float(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, std::bit_cast<float>(call_argument(cpu, call, 0)));
}

// The double fills two argument words, read together as one 64-bit pattern.
uint32_t with_double(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_number(state, std::bit_cast<double>(call_argument_u64(cpu, call, 0)));
}

// Nothing for an object that is no number.
std::optional<double> number_value(const RuntimeState& state, uint32_t object) {
  const HostNumber* number = state.objc.host_objects.find_as<HostNumber>(object);
  if (!number) return std::nullopt;
  return number->value;
}

// Serves the signed and unsigned getters alike by keeping the low 32 bits of the 64-bit integer. A
// stored -1 and a stored 4294967295 both answer 0xFFFFFFFF, 3.9 answers 3, and 2^32 + 1 answers 1.
// Saturation happens at 64 bits, before the cut, so 1e30 answers 0xFFFFFFFF and -1e30 answers 0.
// An object that is no number answers 0.
uint32_t integer_value(RuntimeState& state, Cpu&, const HostCall& call) {
  return uint32_t(number_integer(number_value(state, call.receiver).value_or(0.0)));
}

// NaN differs from 0.0.
uint32_t bool_value(RuntimeState& state, Cpu&, const HostCall& call) {
  return number_value(state, call.receiver).value_or(0.0) != 0.0 ? 1 : 0;
}

// Narrows to float, which may round, and returns the bit pattern in the integer result.
uint32_t float_value(RuntimeState& state, Cpu&, const HostCall& call) {
  return std::bit_cast<uint32_t>(float(number_value(state, call.receiver).value_or(0.0)));
}

uint32_t double_value(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_double(cpu, number_value(state, call.receiver).value_or(0.0));
}

constexpr InlineMethodRow NS_NUMBER_METHODS[] = {
    {"NSNumber", CLASS_SIDE, "numberWithInt:", with_int},
    {"NSNumber", CLASS_SIDE, "numberWithLong:", with_int},
    {"NSNumber", CLASS_SIDE, "numberWithShort:", with_int},
    {"NSNumber", CLASS_SIDE, "numberWithInteger:", with_int},
    {"NSNumber", CLASS_SIDE, "numberWithUnsignedInt:", with_unsigned_int},
    {"NSNumber", CLASS_SIDE, "numberWithUnsignedInteger:", with_unsigned_int},
    {"NSNumber", CLASS_SIDE, "numberWithBool:", with_char},
    {"NSNumber", CLASS_SIDE, "numberWithChar:", with_char},
    {"NSNumber", CLASS_SIDE, "numberWithUnsignedChar:", with_unsigned_char},
    {"NSNumber", CLASS_SIDE, "numberWithFloat:", with_float},
    {"NSNumber", CLASS_SIDE, "numberWithDouble:", with_double},
    {"NSNumber", INSTANCE_SIDE, "intValue", integer_value},
    {"NSNumber", INSTANCE_SIDE, "longValue", integer_value},
    {"NSNumber", INSTANCE_SIDE, "integerValue", integer_value},
    {"NSNumber", INSTANCE_SIDE, "unsignedIntValue", integer_value},
    {"NSNumber", INSTANCE_SIDE, "unsignedIntegerValue", integer_value},
    {"NSNumber", INSTANCE_SIDE, "boolValue", bool_value},
    {"NSNumber", INSTANCE_SIDE, "floatValue", float_value},
    {"NSNumber", INSTANCE_SIDE, "doubleValue", double_value},
};

}  // namespace

std::span<const InlineMethodRow> ns_number_methods() { return NS_NUMBER_METHODS; }

// Drops the fraction toward zero, so -2.7 gives -2. NaN has to be caught first: it fails both
// range tests below and would reach the cast, which is undefined for it.
int64_t number_integer(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; anything at or past it saturates.
  constexpr double LIMIT = 9223372036854775808.0;
  // Casting a double outside the int64_t range is undefined, so both ends are cut off before the
  // cast.
  if (value >= LIMIT) return std::numeric_limits<int64_t>::max();
  // -2^63 itself is a valid int64_t, so including it here gives the same result as the cast would.
  if (value <= -LIMIT) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

}  // namespace zuk::run
