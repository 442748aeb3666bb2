#pragma once

// Mapping the functions of an image: where functions start, what one linear
// scan of a function finds (calls, switches, literal words, pc-relative
// addresses, branches through registers), and the records the functions
// command writes.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "macho.h"

namespace zuk {

// How a start was found; the order of the codes orders the sources.
enum class FoundBy : uint8_t { Symbol, Objc, Vtable, Prologue, BlTarget, BlxTarget, CodePointer };

// "symbol", "objc", ... as the reports write it.
std::string_view found_by_text(FoundBy found_by);
// Symbol, Objc, ... as the summary prints it.
std::string_view found_by_name(FoundBy found_by);

struct FunctionEntry {
  // Each code at most once, in the order first seen.
  std::vector<FoundBy> sources;
  std::optional<std::string> name;
  bool thumb = false;
};

// Entry address (Thumb bit clear) to entry, ascending.
using FunctionMap = std::map<uint32_t, FunctionEntry>;

// A symbol's mode wins over the mode an entry already has; every other
// source keeps it. True when the address was new.
bool add_function_start(FunctionMap& map, uint32_t address, bool thumb, FoundBy found_by,
                        std::optional<std::string> name);

struct ScanRange {
  uint32_t start = 0;
  // Exclusive: the next start, or the end of __text.
  uint32_t end = 0;
  bool thumb = false;
};

std::vector<ScanRange> collect_scan_ranges(const FunctionMap& map, uint32_t text_end);

// The index of the range that holds `address`, by halving search.
std::optional<size_t> find_range(const std::vector<ScanRange>& ranges, uint32_t address);

// Whether the code just before `address` ends a function (a return, an
// unconditional branch or padding).
bool ends_function_before(const MachoImage& image, uint32_t address, bool thumb);

struct CallEdge {
  uint32_t target = 0;
  // The instruction set of the target.
  bool thumb = false;
  // A branch that leaves the range without linking.
  bool tail = false;

  bool operator==(const CallEdge&) const = default;
};

struct SwitchRecord {
  std::vector<uint32_t> targets;
  std::optional<uint32_t> cases_from_cmp;
  std::string kind;
  // The dispatching instruction.
  uint32_t addr = 0;
  // The first byte of the table.
  uint32_t table = 0;

  bool operator==(const SwitchRecord&) const = default;
};

struct PicRef {
  // The instruction that forms the address.
  uint32_t at = 0;
  uint32_t address = 0;

  bool operator==(const PicRef&) const = default;
};

// Where the value in a register that code calls or jumps through came from:
// unknown, a load at offset 0 of a pointer, a load at another offset, a load
// through such a loaded pointer (a vtable slot), an address formed
// pc-relative, a load from such an address. Completing a row against the
// image turns an Import into Global when the slot is ordinary data, or into
// GameViaSlot when the slot names a function of the game.
enum class IndirectKind : uint8_t { Unknown, Deref, Field, Virtual, Computed, Import, Global, GameViaSlot };

// "unknown", "deref", ... "game_via_slot" as indirect_calls.json writes it.
std::string_view indirect_kind_text(IndirectKind kind);

// A call or jump through a register, with where the register's value came from.
struct IndirectBranch {
  IndirectKind kind = IndirectKind::Unknown;
  uint32_t at = 0;
  int32_t offset = 0;
  uint32_t addr = 0;
  bool jump = false;

  bool operator==(const IndirectBranch&) const = default;
};

struct BranchScan {
  std::vector<CallEdge> calls;
  std::vector<SwitchRecord> switches;
  std::vector<uint32_t> literal_values;
  std::vector<PicRef> pic_refs;
  std::vector<IndirectBranch> indirect_branches;
  uint32_t indirect_calls = 0;
  // Jumps through a register that are neither returns nor switches.
  uint32_t indirect_jumps = 0;
};

// One forward pass over [start, end) without control flow. The range must
// lie inside __text.
BranchScan classify_indirect_branches(const MachoImage& image, uint32_t start, uint32_t end, bool thumb);
std::vector<BranchScan> scan_function_ranges(const MachoImage& image, const std::vector<ScanRange>& ranges);

// One leading underscore dropped, then Itanium demangling of "_Z" names.
std::optional<std::string> demangle_name(std::string_view name);

// The code family label of a (demangled) name; "unnamed" without one.
std::string classify_code_family(const std::optional<std::string>& name);

struct FunctionRecord {
  uint32_t addr = 0;
  uint32_t size = 0;
  bool thumb = false;
  std::optional<std::string> name{};
  std::optional<std::string> demangled{};
  std::string subsystem{};
  std::vector<FoundBy> sources{};
  std::vector<uint32_t> calls{};
  std::vector<uint32_t> tail_calls{};
  std::vector<std::string> imports{};
  uint32_t callers = 0;
  uint32_t indirect_calls = 0;
  uint32_t indirect_jumps = 0;
  uint32_t switches = 0;
  bool address_taken = false;
  std::vector<uint32_t> landing_pads{};
};

// Between the first and the last function of `family`, every "unnamed" and
// "other" function takes that label.
void fill_family_block(std::vector<FunctionRecord>& records, std::string_view family);

// One row of indirect_calls.json: an IndirectBranch completed against the
// image's slots, symbols and vtables.
struct IndirectCallRecord {
  uint32_t function = 0;
  uint32_t at = 0;
  IndirectKind kind = IndirectKind::Unknown;
  int32_t offset = 0;
  uint32_t addr = 0;
  bool jump = false;
  uint32_t candidates = 0;
  std::optional<std::string> import;
  std::optional<uint32_t> target;
};

// The `functions` command. Progress and summary lines are appended to `out`,
// diagnostic lines to `err`.
Status run_functions_command(const std::filesystem::path& image_path, const std::filesystem::path& out_dir,
                             std::optional<uint32_t> base, std::string& out, std::string& err);

}  // namespace zuk
