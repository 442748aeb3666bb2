// The network family: the port has no network. Sockets fail in a fixed way,
// addresses parse, and reachability never reports a network. Beside them the
// CoreFoundation array calls, on the object lists of array objects.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "common/decimal_parse.h"
#include "core/game.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "system/fs.h"
#include "system/os.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// The guest reads this as -1, the usual failure result of the socket calls.
constexpr uint32_t FAILED = 0xFFFFFFFF;
constexpr uint32_t AF_INET = 2;
constexpr int32_t MOST_SELECT_DESCRIPTORS = 1024;
constexpr uint32_t REACHABILITY_SIZE = 16;
// socket's answer: the port may not make one.
constexpr int32_t SOCKET_ERROR = GUEST_EACCES;

void answer(Cpu& cpu, uint32_t value) { cpu.r[0] = value; }

void serve_socket(RuntimeState& state, Cpu& cpu) {
  set_guest_errno(state, SOCKET_ERROR);
  answer(cpu, FAILED);
}

// No argument is read: whatever the descriptor or address, the guest sees a refused connection.
void serve_connect(RuntimeState& state, Cpu& cpu) {
  set_guest_errno(state, GUEST_ECONNREFUSED);
  answer(cpu, FAILED);
}

// Answers at once that nothing is ready, without waiting for the guest's timeout. The sets are
// cleared as well, since callers look in them for ready descriptors.
void serve_select(RuntimeState& state, Cpu& cpu) {
  // Clamping comes before the rounding below, so adding 7 cannot overflow and at most 128 bytes
  // per set are written. For 33 descriptors 5 bytes are cleared; a zero or negative count clears
  // none.
  const int32_t descriptors = std::min(int32_t(cpu.r[0]), MOST_SELECT_DESCRIPTORS);
  const uint32_t bytes = descriptors <= 0 ? 0 : uint32_t(descriptors + 7) / 8;
  // r1 to r3 hold the read, write and error sets, each of which may be null.
  for (int set = 1; set <= 3; ++set) {
    if (cpu.r[set] == 0) continue;
    for (uint32_t i = 0; i < bytes; ++i) state.core.memory.write_u8(cpu.r[set] + i, 0);
  }
  answer(cpu, 0);
}

// Written byte by byte, which keeps network order whatever the host's byte order and needs no
// alignment.
void write_address(RuntimeState& state, uint32_t destination, const std::array<uint8_t, 4>& octets) {
  for (uint32_t i = 0; i < 4; ++i) state.core.memory.write_u8(destination + i, octets[i]);
}

// Three outcomes: -1 for a family other than IPv4, 0 for text that does not parse, 1 for success.
// The destination is written only on success.
void serve_inet_pton(RuntimeState& state, Cpu& cpu) {
  if (cpu.r[0] != AF_INET) return answer(cpu, FAILED);
  auto octets = parse_dotted_quad(read_guest_cstring(state, cpu.r[1]));
  if (!octets) return answer(cpu, 0);
  write_address(state, cpu.r[2], *octets);
  answer(cpu, 1);
}

// Only the full four-number form is taken, so "127.1" gives 0. A null destination just checks the
// text.
void serve_inet_aton(RuntimeState& state, Cpu& cpu) {
  auto octets = parse_dotted_quad(read_guest_cstring(state, cpu.r[0]));
  if (!octets) return answer(cpu, 0);
  if (cpu.r[1] != 0) write_address(state, cpu.r[1], *octets);
  answer(cpu, 1);
}

// The name or address asked about is not read. The guest gets a zeroed heap block, whose address
// is never 0, so creation looks successful and the failure shows up when the flags are queried.
void serve_reachability_create(RuntimeState& state, Cpu& cpu) {
  answer(cpu, guest_malloc(state, REACHABILITY_SIZE));
}

// The 0 in r0 says the query failed; the flags are zeroed too, so a caller that skips the result
// still sees "not reachable".
void serve_reachability_get_flags(RuntimeState& state, Cpu& cpu) {
  if (cpu.r[1] != 0) state.core.memory.write_u32(cpu.r[1], 0);
  answer(cpu, 0);
}

void serve_false(RuntimeState&, Cpu& cpu) { answer(cpu, 0); }

// The object list of a CFArray; null for 0 and for other objects, on which
// every array call is ignored.
HostArray* array_of(RuntimeState& state, uint32_t array) {
  HostValue* value = state.objc.host_objects.find(array);
  return value ? std::get_if<HostArray>(value) : nullptr;
}

// The capacity and callback arguments are ignored, and the list starts empty.
void serve_array_create_mutable(RuntimeState& state, Cpu& cpu) {
  answer(cpu, new_collection_object(state, "NSMutableArray", HostArray{}));
}

void serve_array_get_count(RuntimeState& state, Cpu& cpu) {
  const HostArray* array = array_of(state, cpu.r[0]);
  answer(cpu, array ? uint32_t(array->objects.size()) : 0);
}

// An index past the end gives 0. The index is unsigned, so a negative one from the guest counts as
// past the end as well.
void serve_array_get_value_at_index(RuntimeState& state, Cpu& cpu) {
  const HostArray* array = array_of(state, cpu.r[0]);
  answer(cpu, array && cpu.r[1] < array->objects.size() ? array->objects[cpu.r[1]] : 0);
}

// No retain: the game's own references keep the value.
void serve_array_append_value(RuntimeState& state, Cpu& cpu) {
  if (HostArray* array = array_of(state, cpu.r[0])) array->objects.push_back(cpu.r[1]);
  answer(cpu, 0);
}

// Nothing is released here, matching the append above, which takes no reference.
void serve_array_remove_all_values(RuntimeState& state, Cpu& cpu) {
  if (HostArray* array = array_of(state, cpu.r[0])) array->objects.clear();
  answer(cpu, 0);
}

constexpr OsFunctionRow NETWORK_FUNCTIONS[] = {
    {"socket", serve_socket},
    {"connect", serve_connect},
    {"select", serve_select},
    {"inet_pton", serve_inet_pton},
    {"inet_aton", serve_inet_aton},
    {"SCNetworkReachabilityCreateWithName", serve_reachability_create},
    {"SCNetworkReachabilityCreateWithAddress", serve_reachability_create},
    {"SCNetworkReachabilityGetFlags", serve_reachability_get_flags},
    // No callback is ever made.
    {"SCNetworkReachabilitySetCallback", serve_false},
    {"SCNetworkReachabilityScheduleWithRunLoop", serve_false},
    {"SCNetworkReachabilityUnscheduleFromRunLoop", serve_false},
    {"CFArrayCreateMutable", serve_array_create_mutable},
    {"CFArrayGetCount", serve_array_get_count},
    {"CFArrayGetValueAtIndex", serve_array_get_value_at_index},
    {"CFArrayAppendValue", serve_array_append_value},
    {"CFArrayRemoveAllValues", serve_array_remove_all_values},
};

}  // namespace

// Each round cuts one number off the front of `text`, and any failure rejects the whole address.
std::optional<std::array<uint8_t, 4>> parse_dotted_quad(std::string_view text) {
  std::array<uint8_t, 4> octets{};
  for (size_t i = 0; i < 4; ++i) {
    const size_t dot = text.find('.');
    // The first three numbers must be followed by a dot and the last must not: "1.2.3" fails at
    // the third number, "1.2.3.4.5" and "1.2.3.4." at the fourth.
    if ((i < 3) == (dot == std::string_view::npos)) return std::nullopt;
    std::string_view number = text.substr(0, dot);
    // Plain decimal digits only: no sign, and no leading zero, which would
    // read as octal elsewhere.
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string_view::npos ||
        (number.size() > 1 && number.front() == '0')) {
      return std::nullopt;
    }
    // At most three digits get this far, so the value is 999 at most and only the limit of 255 is
    // left to check: "256" is refused.
    auto value = parse_decimal_u32(number);
    if (!value || *value > 255) return std::nullopt;
    octets[i] = uint8_t(*value);
    text = i < 3 ? text.substr(dot + 1) : std::string_view();
  }
  return octets;
}

// The table is built on the first call and shared by all later ones.
const OsFunctionTable& network_functions() {
  static const OsFunctionTable table{NETWORK_FUNCTIONS};
  return table;
}

bool handle_net_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return network_functions().serve(state, cpu, name);
}

}  // namespace zuk::run
