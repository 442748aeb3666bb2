#include "core/game_dispatch.h"

#include <cstdio>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "audio/audio.h"
#include "common/fatal.h"
#include "common/hex_parse.h"
#include "core/game.h"
#include "core/game_calls.h"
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
    {gl_functions, true},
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

// A table outside the list (a test's own) may decline.
bool family_declines(const OsFunctionTable* table) {
  for (const OsFamilyRow& family : FAMILIES) {
    if (&family.table() == table) return family.declines;
  }
  return true;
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

// What every OS call leaves for the watchdog and the crash report; gives the
// call's number.
inline uint64_t note_os_call(const Cpu& cpu, uint32_t index) {
  last_os_call.store(uint64_t(cpu.r[14]) << 32 | index, std::memory_order_relaxed);
  last_os_call_r1.store(cpu.r[1], std::memory_order_relaxed);
  last_os_call_r2.store(cpu.r[2], std::memory_order_relaxed);
  last_os_call_r0.store(cpu.r[0], std::memory_order_release);
  // Only the game thread counts, so a plain increment does, without a locked
  // read-modify-write on every OS call; the watchdog still reads whole values.
  const uint64_t count = os_call_count.load(std::memory_order_relaxed) + 1;
  os_call_count.store(count, std::memory_order_relaxed);
  return count;
}

// A call that no family served: it stops the guest at the stub under
// --strict, and answers 0 in r0 and r1 otherwise.
void answer_unserved(RuntimeState& state, Cpu& cpu, uint32_t index) {
  if (state.core.strict) {
    game_library().rc_trap(&cpu, os_function_stub(index), STOP_NO_HOST_VERSION);
    return;
  }
  cpu.r[0] = 0;
  cpu.r[1] = 0;
}

// ---- Import rows ----

// The library holds a pointer to the RcImportRow at the start.
struct ImportRow : RcImportRow {
  uint32_t stub = 0;
  // What call_straight calls, from the state it was found in; for a
  // library's export, the export's guest address.
  uint32_t index = 0;
  OsFunction serve = nullptr;
  OsFunction after_each = nullptr;
  RuntimeState* state = nullptr;
  OsCallRecord* record = nullptr;
};

void call_through_lookup(Cpu* cpu, const RcImportRow* head) noexcept;

// Rows are never freed: the game library keeps pointers to them.
std::unordered_map<uint32_t, std::unique_ptr<ImportRow>>& import_rows() {
  static auto* rows = new std::unordered_map<uint32_t, std::unique_ptr<ImportRow>>();
  return *rows;
}

// A family's function that declined is counted and answered as one no family
// serves; its record exists already, so nothing is reported.
[[gnu::noinline, gnu::cold]] void finish_declined_call(const ImportRow& row, Cpu& cpu) {
  row.state->core.os_call_declined = false;
  ++row.record->count;
  answer_unserved(*row.state, cpu, row.index);
}

// call_os_function for an index whose name is resolved, recorded and served,
// less what it finds again on every call. Only the variants for families
// that need them test for an after_each hook or a declined call, so the
// common one keeps nothing but the row across the host function.
template <bool DECLINES, bool AFTER_EACH>
void call_straight(Cpu* cpu, const RcImportRow* head) noexcept {
  const auto& row = static_cast<const ImportRow&>(*head);
  note_os_call(*cpu, row.index);
  row.serve(*row.state, *cpu);
  if constexpr (AFTER_EACH) row.after_each(*row.state, *cpu);
  if constexpr (DECLINES) {
    if (row.state->core.os_call_declined) [[unlikely]] {
      finish_declined_call(row, *cpu);
      return;
    }
  }
  ++row.record->count;
}

constexpr RcImportCall STRAIGHT_CALLS[2][2] = {
    {call_straight<false, false>, call_straight<false, true>},
    {call_straight<true, false>, call_straight<true, true>},
};

// A stub that leads to a library's export: into its guest code, as
// on_lookup_miss would go, without looking the stub up again.
void call_library_export(Cpu* cpu, const RcImportRow* head) noexcept {
  enter_guest(*cpu, static_cast<const ImportRow&>(*head).index);
}

// Sends the row straight to its host function once call_os_function has
// resolved and recorded it and the call log will show no more calls, which
// the straight path does not print; a row of a library's export straight
// into its code.
void go_straight_when_ready(ImportRow& row) {
  RuntimeState* state = published_runtime_state();
  if (!state) return;
  CoreState& core = state->core;
  auto target = core.stub_redirects.find(row.stub);
  if (target == core.stub_redirects.end()) return;
  if (!target->second.is_os_function) {
    row.index = target->second.value;
    row.call = call_library_export;
    return;
  }
  const uint32_t index = target->second.value;
  if (index >= core.os_function_slots.size()) return;
  const OsFunctionSlot& slot = core.os_function_slots[index];
  if (!slot.resolved || !slot.serve || !slot.record) return;
  const uint64_t logged = call_log_setting();
  if (logged != 0 && os_call_count.load(std::memory_order_relaxed) <= logged) return;
  row.index = index;
  row.serve = slot.serve;
  row.after_each = slot.table->after_each();
  row.state = state;
  row.record = slot.record;
  row.call = STRAIGHT_CALLS[family_declines(slot.table)][row.after_each != nullptr];
}

void call_through_lookup(Cpu* cpu, const RcImportRow* head) noexcept {
  // Made by import_row, never const.
  auto& row = const_cast<ImportRow&>(static_cast<const ImportRow&>(*head));
  on_lookup_miss(cpu, row.stub);
  if (row.call == call_through_lookup) go_straight_when_ready(row);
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
  const uint64_t count = note_os_call(cpu, index);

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

  if (!served) answer_unserved(state, cpu, index);
}

const RcImportRow* import_row(uint32_t stub) noexcept {
  std::unique_ptr<ImportRow>& row = import_rows()[stub];
  if (!row) {
    row = std::make_unique<ImportRow>();
    row->call = call_through_lookup;
    row->stub = stub;
  }
  return row.get();
}

void reset_import_rows() noexcept {
  for (auto& [stub, row] : import_rows()) {
    *row = ImportRow{};
    row->call = call_through_lookup;
    row->stub = stub;
  }
}

}  // namespace zuk::run
