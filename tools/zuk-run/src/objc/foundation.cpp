// The Foundation link of the host-method lookup chain and the helpers the
// Foundation host classes share.

#include "objc/foundation.h"

#include <cstring>

#include "common/fatal.h"
#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/objc_impl.h"
#include "objc/objc_text.h"
#include "system/os_heap.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

HostMethod lookup_foundation_method(std::string_view class_name, bool class_side, std::string_view selector) {
  for (auto rows : {ns_data_methods(), ns_bundle_methods(), ns_string_path_methods(), ns_locale_methods(),
                    ns_time_zone_methods(), ns_date_formatter_methods(), ns_file_handle_methods(),
                    ns_file_manager_methods()}) {
    if (HostMethod method = find_row_method(rows, class_name, class_side, selector)) return method;
  }
  return lookup_audio_player_method(class_name, class_side, selector);
}

std::string argument_text(const RuntimeState& state, const Cpu& cpu, const HostCall& call, uint32_t k) {
  return string_of_object(state, call_argument(cpu, call, k)).value_or("");
}

std::string call_selector_name(const RuntimeState& state, const HostCall& call) {
  return selector_name(state, call.selector);
}

uint32_t answer_u64(Cpu& cpu, uint64_t value) {
  cpu.r[1] = uint32_t(value >> 32);
  return uint32_t(value);
}

std::optional<std::vector<uint8_t>> data_bytes_of_object(const RuntimeState& state, uint32_t object) {
  const auto* data = state.objc.host_objects.find_as<HostData>(object);
  if (!data) return std::nullopt;
  auto bytes = state.core.memory.bytes(data->bytes, data->length);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

HostData new_data_buffer(RuntimeState& state, std::span<const uint8_t> bytes) {
  // More than the heap could ever hold stops the program as a full heap does.
  if (bytes.size() > UINT32_MAX) fatal("guest heap full");
  // Every buffer has an address of its own, also an empty one.
  const uint32_t buffer = guest_malloc(state, bytes.empty() ? 1 : uint32_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(state.core.memory.host(buffer), bytes.data(), bytes.size());
  return HostData{buffer, uint32_t(bytes.size())};
}

uint32_t new_data_object(RuntimeState& state, std::string_view class_name, std::span<const uint8_t> bytes) {
  return new_collection_object(state, class_name, new_data_buffer(state, bytes));
}

}  // namespace zuk::run
