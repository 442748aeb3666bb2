#pragma once

// Helpers shared by the files of the code mapper only.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "functions/code.h"
#include "functions/data.h"
#include "macho.h"

namespace zuk {

// Reads guest memory without ever stopping the program: __text straight from
// its bytes, anything else through the image's optional readers. An address
// that is not file-backed gives nothing.
class GuestReader {
 public:
  explicit GuestReader(const MachoImage& image);

  const MachoImage& image() const { return image_; }
  uint32_t text_start() const { return text_start_; }
  uint32_t text_end() const { return text_end_; }
  bool in_text(uint32_t address) const { return address >= text_start_ && address < text_end_; }

  std::optional<uint8_t> u8(uint32_t address) const;
  std::optional<uint16_t> u16(uint32_t address) const;
  std::optional<uint32_t> u32(uint32_t address) const;

 private:
  const MachoImage& image_;
  uint32_t text_start_ = 0;
  uint32_t text_end_ = 0;
  // Empty when __text is not wholly file-backed.
  std::span<const uint8_t> text_;
};

inline bool is_al_word(uint32_t word) { return (word >> 28) == 0xE; }

inline int32_t sign_extend(uint32_t value, unsigned bits) {
  uint32_t shift = 32 - bits;
  return int32_t(value << shift) >> shift;
}

// The S:I1:I2:imm10:imm11 offset of Thumb-2 BL, BLX and B.W.
inline int32_t thumb_branch_offset(uint16_t h1, uint16_t h2) {
  uint32_t s = (h1 >> 10) & 1;
  uint32_t i1 = ~(((h2 >> 13) & 1) ^ s) & 1;
  uint32_t i2 = ~(((h2 >> 11) & 1) ^ s) & 1;
  uint32_t imm = (s << 24) | (i1 << 23) | (i2 << 22) | (uint32_t(h1 & 0x3FF) << 12) | (uint32_t(h2 & 0x7FF) << 1);
  return sign_extend(imm, 25);
}

// Per-range state the switch recognisers read.
struct CompareState {
  bool valid = false;
  unsigned reg = 0;
  uint32_t imm = 0;
  uint32_t at = 0;
};

struct AdrState {
  bool valid = false;
  unsigned reg = 0;
  uint32_t at = 0;
  // 2 for ADR, 4 for ADDW.
  uint32_t length = 2;
  uint32_t address = 0;
};

// Data inside the scanned range, by halfword.
class SkipSet {
 public:
  SkipSet(uint32_t start, uint32_t end) : start_(start), marks_((uint64_t(end) - start + 1) / 2) {}
  void add(uint32_t address) {
    if (address < start_ || address & 1) return;
    uint64_t index = (uint64_t(address) - start_) / 2;
    if (index < marks_.size()) marks_[index] = true;
  }
  bool contains(uint32_t address) const {
    if (address < start_ || address & 1) return false;
    uint64_t index = (uint64_t(address) - start_) / 2;
    return index < marks_.size() && marks_[index];
  }

 private:
  uint32_t start_;
  std::vector<bool> marks_;
};

struct SwitchContext {
  const GuestReader& reader;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t pc = 0;
  const CompareState& compare;
  const AdrState& adr;
  SkipSet& skip;
};

std::optional<SwitchRecord> recognise_arm_add_pc(const SwitchContext& context, uint32_t word);
std::optional<SwitchRecord> recognise_arm_ldr_pc(const SwitchContext& context, uint32_t word);
std::optional<SwitchRecord> recognise_thumb_table_branch(const SwitchContext& context, uint16_t h2);
std::optional<SwitchRecord> recognise_thumb_mov_pc(const SwitchContext& context);
bool is_switch8_routine(const GuestReader& reader, uint32_t address);
// The switch after a BLX to the switch8 routine, and where the scan goes on.
SwitchRecord read_switch8_table(const GuestReader& reader, uint32_t pc, uint32_t& resume);

// Lines go to standard output and standard error, or to texts a test reads.
struct CommandConsole {
  std::string& out;
  std::string& err;
};

// Whether the diagnostic lines are on; looked up anew for every line.
bool edge_log_enabled();

struct Discovery {
  FunctionMap map;
  // The vtable and data pointers, then the literal and pic pointers of the last pass.
  std::vector<CodePointer> code_pointers;
  // The ranges and scans of the last pass.
  std::vector<ScanRange> ranges;
  std::vector<BranchScan> scans;
  std::vector<ExcludedRange> excluded;
  uint32_t mode_mismatches = 0;
  // The pass limit ended discovery after a pass with changes.
  bool last_pass_changed = false;
  ObjcMethods objc;
  std::vector<VtableRecord> vtables;
};

// Seeds the map from every source that names an address, then runs the
// discovery passes until nothing changes.
Discovery discover_functions(const MachoImage& image, CommandConsole console);

// The sorted, distinct case targets (Thumb bit clear) of every switch.
std::vector<uint32_t> switch_case_targets(const std::vector<BranchScan>& scans);

struct AnalysisCounters {
  // Tail branches into the middle of a function; branches outside __text
  // and the stubs.
  uint32_t middle = 0;
  uint32_t outside = 0;
  // Switches with a case outside their function, or on another start.
  uint32_t outside_case = 0;
  uint32_t other_start = 0;
  // Per kind: tables, and tables without a compare bound.
  std::map<std::string, std::pair<uint32_t, uint32_t>> switch_kinds;
  // Per (kind text, jump): indirect_calls.json rows; calls sort before jumps.
  std::map<std::pair<std::string_view, bool>, uint32_t> indirect_classes;
  uint32_t virtual_without_candidates = 0;
  uint32_t sjlj = 0;
  uint32_t sjlj_without_pads = 0;
  uint32_t sjlj_several_pads = 0;
};

struct Analysis {
  std::vector<FunctionRecord> records;
  std::vector<IndirectCallRecord> indirect_calls;
  AnalysisCounters counters;
  // The final ranges and the scans the records came from.
  std::vector<ScanRange> ranges;
  std::vector<BranchScan> scans;
};

// One FunctionRecord per start of the final map, with the call graph.
Analysis analyse_functions(const MachoImage& image, Discovery& discovery, CommandConsole console);

// Import slot address to symbol name, for one kind of slot or all others.
std::map<uint32_t, std::string> collect_stub_imports(const MachoImage& image);
std::map<uint32_t, std::string> collect_slot_imports(const MachoImage& image);

Json functions_json(const std::vector<FunctionRecord>& records);
Json imports_json(const std::vector<ImageImport>& imports);
Json switches_json(const std::vector<BranchScan>& scans);
Json indirect_calls_json(const std::vector<IndirectCallRecord>& rows);

}  // namespace zuk
