#pragma once

// The OS-function dispatcher: a call to an import stub reaches the OS
// function of its index, which the families serve in a fixed order.
//
// Runs on the game thread. The watchdog and the crash report read the
// last-call cells from other threads, so they are atomics.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/cpu.h"
#include "macho.h"

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

// An OS-function family: the table of the names it serves. Each family's handle_*_call
// serves exactly these through the table, so the dispatcher calls a name's
// table function directly.
struct OsFamilyRow {
  const OsFunctionTable& (*table)();
  // Whether its functions may decline a call (decline_os_call).
  bool declines = false;
};

// The families in the order they are asked; the first that serves a name
// wins, so a name two families know always goes to the earlier one.
std::span<const OsFamilyRow> os_function_families();

// Whether some family serves the name.
bool is_served_os_function(std::string_view name);

// The most recent OS call, for the watchdog and the crash report, which read
// them from other threads: (lr << 32) | index, all bits set before the first.
inline constexpr uint64_t NO_OS_CALL = UINT64_MAX;
extern std::atomic<uint64_t> last_os_call;
// Its r0, r1 and r2; r0 is stored last, with release order.
extern std::atomic<uint32_t> last_os_call_r0;
extern std::atomic<uint32_t> last_os_call_r1;
extern std::atomic<uint32_t> last_os_call_r2;
extern std::atomic<uint64_t> os_call_count;

// The OS-function index of the name, appended when new; indexes never change.
uint32_t intern_os_function(RuntimeState& state, std::string_view name);

inline uint32_t os_function_stub(uint32_t index) { return OS_FUNCTION_STUB_BASE + 4 * index; }

// A stub row's address and name; nothing when the address does not read.
std::optional<std::pair<uint32_t, std::string>> read_stub_row(const ImageImport& row);

// Serves OS function `index` on the record; a name no family serves is
// reported once and answers 0 in r0 and r1, or stops the guest under
// --strict. The index must be below the number of names.
void call_os_function(RuntimeState& state, Cpu& cpu, uint32_t index);

// For a family's function that finds, after all, that the call is not its
// own (a GL capability it does not serve): the call is reported as one no
// family serves. Only a family whose row says it declines may call it.
void decline_os_call(RuntimeState& state);

// The game library's row for the import stub at `stub`, made at its first
// call and kept for the life of the process. Its call serves the stub as
// on_lookup_miss does. Once the stub's OS function has a host function and
// a record, and the call log has shown all it will, the row calls that host
// function straight, with the same watchdog cells, counts and declining;
// until then it goes through on_lookup_miss. A stub of a library's export
// goes straight into the export's guest code after its first call.
const RcImportRow* import_row(uint32_t stub) noexcept;

// Every row goes back through on_lookup_miss: a new state is published or
// the stubs are bound afresh, so what a row calls straight may have changed.
void reset_import_rows() noexcept;

}  // namespace zuk::run
