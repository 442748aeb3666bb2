#include "core/game_dispatch.h"

#include <cstdio>
#include <tuple>
#include <utility>
#include <unordered_set>

#include <fmt/format.h>

#include "audio/audio.h"
#include "common/fatal.h"
#include "common/hex_parse.h"
#include "core/game.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "objc/objc.h"
#include "system/fs.h"
#include "system/os.h"
#include "system/threads.h"
#include "uikit/cg.h"

namespace zuk::run {

std::atomic<uint64_t> last_os_call{NO_OS_CALL};
std::atomic<uint32_t> last_os_call_r0{0};
std::atomic<uint32_t> last_os_call_r1{0};
std::atomic<uint32_t> last_os_call_r2{0};
std::atomic<uint64_t> os_call_count{0};

namespace {

constexpr OsFamilyRow FAMILIES[] = {
    {thread_functions},
    {cg_functions},
    {audio_queue_functions},
    {objc_functions},
    {gl_functions},
    {file_functions},
    {audio_unit_functions},
    {network_functions},
    {c_library_functions},
};

// The host function of the first family that knows the name, with that
// family's table.
std::pair<OsFunction, const OsFunctionTable*> find_os_function(std::string_view name) {
  for (const OsFamilyRow& family : FAMILIES) {
    const OsFunctionTable& table = family.table();
    if (OsFunction serve = table.find(name)) return {serve, &table};
  }
  return {nullptr, nullptr};
}

// The slot of the index, resolved. Not kept as a reference across a family's
// run: guest code there may make OS calls that grow the slot list.
OsFunctionSlot resolved_slot(CoreState& core, uint32_t index) {
  if (core.os_function_slots.size() < core.os_function_names.size()) {
    core.os_function_slots.resize(core.os_function_names.size());
  }
  OsFunctionSlot& slot = core.os_function_slots[index];
  if (!slot.resolved) {
    std::tie(slot.serve, slot.table) = find_os_function(core.os_function_names[index]);
    slot.resolved = true;
  }
  return slot;
}

}  // namespace

std::span<const OsFamilyRow> os_function_families() { return FAMILIES; }

bool is_served_os_function(std::string_view name) {
  static const std::unordered_set<std::string_view> served = [] {
    std::unordered_set<std::string_view> names;
    for (const OsFamilyRow& family : FAMILIES) {
      for (std::string_view name : family.table().names()) names.insert(name);
    }
    return names;
  }();
  return served.contains(name);
}

uint32_t intern_os_function(RuntimeState& state, std::string_view name) {
  CoreState& core = state.core;
  std::string key(name);
  if (auto found = core.os_function_index.find(key); found != core.os_function_index.end()) return found->second;
  const auto index = uint32_t(core.os_function_names.size());
  core.os_function_names.push_back(key);
  core.os_function_index.emplace(std::move(key), index);
  return index;
}

std::optional<std::pair<uint32_t, std::string>> read_stub_row(const ImageImport& row) {
  auto address = parse_hex_u32(row.addr);
  if (!address) return std::nullopt;
  return std::pair(*address, row.name);
}

void decline_os_call(RuntimeState& state) { state.core.os_call_declined = true; }

void call_os_function(RuntimeState& state, Cpu& cpu, uint32_t index) {
  CoreState& core = state.core;
  if (index >= core.os_function_names.size()) fatal(fmt::format("OS function index {} has no name", index));
  const uint32_t lr = cpu.r[14];
  last_os_call.store(uint64_t(lr) << 32 | index, std::memory_order_relaxed);
  last_os_call_r1.store(cpu.r[1], std::memory_order_relaxed);
  last_os_call_r2.store(cpu.r[2], std::memory_order_relaxed);
  last_os_call_r0.store(cpu.r[0], std::memory_order_release);
  // Only the game thread counts, so a plain increment does, without a locked
  // read-modify-write on every OS call; the watchdog still reads whole values.
  const uint64_t count = os_call_count.load(std::memory_order_relaxed) + 1;
  os_call_count.store(count, std::memory_order_relaxed);

  const OsFunctionSlot slot = resolved_slot(core, index);

  if (const uint64_t logged = call_log_setting(); logged != 0 && count <= logged) {
    fmt::print(stderr, "call {}({:#x}, {:#x}, {:#x}, {:#x}) lr={:#x}\n", core.os_function_names[index], cpu.r[0],
               cpu.r[1], cpu.r[2], cpu.r[3], lr);
  }

  // Taken before the family runs: a family that runs the game's whole loop
  // records its own call only when it returns.
  const auto order = uint32_t(core.os_calls.size());

  bool served = slot.serve != nullptr;
  if (served) {
    slot.table->run(state, cpu, slot.serve);
    served = !std::exchange(core.os_call_declined, false);
  }

  // Read again: a call of the same index inside the family may have made the
  // record, and another index of the same name may have one.
  OsCallRecord* record = core.os_function_slots[index].record;
  if (!record) {
    const std::string& name = core.os_function_names[index];
    auto [found, added] = core.os_calls.try_emplace(name);
    if (added) {
      found->second.order = order;
      found->second.first_caller = lr;
      found->second.served = served;
      if (!served) {
        fmt::print("first call to missing OS function {} from {:#x}\n", name, lr);
        std::fflush(stdout);
      }
    }
    record = &found->second;
    core.os_function_slots[index].record = record;
  }
  ++record->count;

  if (served) return;
  if (core.strict) {
    game_library().rc_trap(&cpu, os_function_stub(index), STOP_NO_HOST_VERSION);
    return;
  }
  cpu.r[0] = 0;
  cpu.r[1] = 0;
}

}  // namespace zuk::run
