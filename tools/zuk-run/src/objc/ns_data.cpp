// -[NSData ...], +[NSData ...] and NSMutableData's appends. The bytes live
// in guest memory, where the game reads and writes them; the host keeps
// their address and length. Class methods make objects of the class that
// received them.

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/fatal.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/objc_impl.h"
#include "system/fs.h"
#include "system/os.h"
#include "system/os_heap.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

std::vector<uint8_t> bytes_or_none(const RuntimeState& state, uint32_t object) {
  return data_bytes_of_object(state, object).value_or(std::vector<uint8_t>{});
}

// The (address, length) pair of arguments 0 and 1, when it lies inside
// guest memory; otherwise the guest stops, naming the selector.
std::optional<HostData> guest_range_argument(const RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const HostData range{call_argument(cpu, call, 0), call_argument(cpu, call, 1)};
  if (!guest_range_fits(cpu, call_selector_name(state, call), range.bytes, range.length)) return std::nullopt;
  return range;
}

std::vector<uint8_t> copy_of_range(const RuntimeState& state, HostData range) {
  auto bytes = state.core.memory.bytes(range.bytes, range.length);
  return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

std::string receiver_class_name(const RuntimeState& state, const HostCall& call) {
  return class_name_of(state, call.receiver);
}

std::string instance_class_name(const RuntimeState& state, const HostCall& call) {
  return class_name_of(state, state.core.memory.read_u32(call.receiver));
}

uint32_t set_data(RuntimeState& state, uint32_t receiver, HostData data) {
  state.objc.host_objects.insert(receiver, data);
  return receiver;
}

const HostData* data_value(const RuntimeState& state, uint32_t object) {
  return state.objc.host_objects.find_as<HostData>(object);
}

// The room a growing buffer gets: at least twice what it had, so the bytes
// moved over a run of appends stay within twice the data, and all of the
// heap block it will take.
uint32_t grown_capacity(uint32_t needed, uint32_t had) {
  constexpr uint32_t SMALLEST = 16;
  const uint64_t wanted = std::max<uint64_t>({needed, 2 * uint64_t(had), SMALLEST});
  if (wanted > UINT32_MAX - GUEST_BLOCK_HEADER_SIZE) return needed;
  const uint32_t size_class = guest_size_class(uint32_t(wanted));
  if (size_class >= 32) return needed;
  return (uint32_t(1) << size_class) - GUEST_BLOCK_HEADER_SIZE;
}

// Appends in place while the buffer the appends made has room; otherwise
// the bytes move to a larger buffer. The bytes before the old length never
// change, and a buffer whose address the game was given is kept with them,
// so an address taken before an append still shows the old contents.
void append_to_data(RuntimeState& state, uint32_t receiver, std::span<const uint8_t> added) {
  const HostData* held = data_value(state, receiver);
  HostData data = held ? *held : HostData{};
  const uint64_t combined = uint64_t(data.length) + added.size();
  // More than the heap could ever hold stops the program as a full heap does.
  if (combined > UINT32_MAX) fatal("guest heap full");
  if (combined > data.capacity) {
    const uint32_t capacity = grown_capacity(uint32_t(combined), data.capacity);
    const uint32_t buffer = guest_malloc(state, capacity);
    const auto old_bytes = state.core.memory.bytes(data.bytes, data.length);
    if (old_bytes && !old_bytes->empty()) std::memcpy(state.core.memory.host(buffer), old_bytes->data(), data.length);
    // Only a buffer the appends made is theirs to give back.
    if (data.capacity != 0 && data.handed_out == 0) guest_heap_free(state, data.bytes);
    data = HostData{buffer, data.length, capacity, 0};
  }
  if (!added.empty()) std::memcpy(state.core.memory.host(data.bytes + data.length), added.data(), added.size());
  data.length = uint32_t(combined);
  set_data(state, receiver, data);
}

// The heap hands out zero-filled memory.
HostData zero_data(RuntimeState& state, uint32_t length) {
  return HostData{guest_malloc(state, length == 0 ? 1 : length), length};
}

// Class side.

uint32_t data_of_ns_data(RuntimeState& state, Cpu&, const HostCall&) { return new_data_object(state, "NSData", {}); }

uint32_t data_of_ns_mutable_data(RuntimeState& state, Cpu&, const HostCall&) {
  return new_data_object(state, "NSMutableData", {});
}

uint32_t data_with_length(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_collection_object(state, receiver_class_name(state, call), zero_data(state, call_argument(cpu, call, 0)));
}

uint32_t data_with_bytes(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto range = guest_range_argument(state, cpu, call);
  if (!range) return 0;
  return new_data_object(state, receiver_class_name(state, call), copy_of_range(state, *range));
}

uint32_t data_with_bytes_no_copy(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto range = guest_range_argument(state, cpu, call);
  if (!range) return 0;
  return new_collection_object(state, receiver_class_name(state, call), *range);
}

uint32_t data_with_contents_of_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto bytes = read_guest_file(state.system.fs, argument_text(state, cpu, call, 0));
  if (!bytes) return 0;
  return new_data_object(state, receiver_class_name(state, call), *bytes);
}

// Instance side.

uint32_t init_with_contents_of_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto bytes = read_guest_file(state.system.fs, argument_text(state, cpu, call, 0));
  if (!bytes) return 0;
  return new_data_object(state, instance_class_name(state, call), *bytes);
}

uint32_t init_with_bytes(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto range = guest_range_argument(state, cpu, call);
  if (!range) return 0;
  return set_data(state, call.receiver, new_data_buffer(state, copy_of_range(state, *range)));
}

uint32_t init_with_bytes_no_copy(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto range = guest_range_argument(state, cpu, call);
  if (!range) return 0;
  return set_data(state, call.receiver, *range);
}

uint32_t init_with_length(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return set_data(state, call.receiver, zero_data(state, call_argument(cpu, call, 0)));
}

uint32_t init_with_data(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return set_data(state, call.receiver, new_data_buffer(state, bytes_or_none(state, call_argument(cpu, call, 0))));
}

uint32_t bytes(RuntimeState& state, Cpu&, const HostCall& call) {
  HostData* data = state.objc.host_objects.find_as<HostData>(call.receiver);
  if (!data) return 0;
  data->handed_out = 1;
  return data->bytes;
}

uint32_t length(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostData* data = data_value(state, call.receiver);
  return data ? data->length : 0;
}

uint32_t write_to_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return write_guest_file(state.system.fs, argument_text(state, cpu, call, 0), bytes_or_none(state, call.receiver));
}

uint32_t append_data(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  append_to_data(state, call.receiver, bytes_or_none(state, call_argument(cpu, call, 0)));
  return 0;
}

uint32_t append_bytes(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto range = guest_range_argument(state, cpu, call);
  if (!range) return 0;
  append_to_data(state, call.receiver, copy_of_range(state, *range));
  return 0;
}

constexpr InlineMethodRow NS_DATA_METHODS[] = {
    {"NSData", INSTANCE_SIDE, "bytes", bytes},
    {"NSData", INSTANCE_SIDE, "mutableBytes", bytes},
    {"NSData", INSTANCE_SIDE, "length", length},
    {"NSData", INSTANCE_SIDE, "initWithData:", init_with_data},
    {"NSData", INSTANCE_SIDE, "initWithLength:", init_with_length},
    {"NSData", INSTANCE_SIDE, "initWithBytes:length:", init_with_bytes},
    {"NSData", INSTANCE_SIDE, "initWithBytesNoCopy:length:", init_with_bytes_no_copy},
    {"NSData", INSTANCE_SIDE, "initWithBytesNoCopy:length:freeWhenDone:", init_with_bytes_no_copy},
    {"NSData", INSTANCE_SIDE, "initWithContentsOfFile:", init_with_contents_of_file},
    {"NSData", INSTANCE_SIDE, "writeToFile:atomically:", write_to_file},
    {"NSData", CLASS_SIDE, "data", data_of_ns_data},
    {"NSData", CLASS_SIDE, "dataWithLength:", data_with_length},
    {"NSData", CLASS_SIDE, "dataWithBytes:length:", data_with_bytes},
    {"NSData", CLASS_SIDE, "dataWithBytesNoCopy:length:", data_with_bytes_no_copy},
    {"NSData", CLASS_SIDE, "dataWithBytesNoCopy:length:freeWhenDone:", data_with_bytes_no_copy},
    {"NSData", CLASS_SIDE, "dataWithContentsOfFile:", data_with_contents_of_file},
    {"NSMutableData", INSTANCE_SIDE, "appendData:", append_data},
    {"NSMutableData", INSTANCE_SIDE, "appendBytes:length:", append_bytes},
    {"NSMutableData", CLASS_SIDE, "data", data_of_ns_mutable_data},
};

}  // namespace

std::span<const InlineMethodRow> ns_data_methods() { return NS_DATA_METHODS; }

}  // namespace zuk::run
