// Finding function starts: seeding from every source that names an address,
// then passes that scan each function and turn what they find into starts.

#include <algorithm>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "functions/code_impl.h"
#include "common/hex.h"

namespace zuk {

namespace {

// Builds the map of function starts in two stages. Seeders write straight into the map in a fixed
// order, because the prologue seeders consult the ranges that earlier seeds imply. A loop then
// cuts the map into ranges, scans them and weighs the edges found. Weighing only collects
// candidates and retractions in PassState; the map changes once every range has been weighed, so
// ranges and map agree while edges are judged. Two passes in a row without a change end the loop,
// and MAX_PASSES bounds it otherwise.
constexpr uint32_t MAX_PASSES = 32;

struct Candidate {
  uint32_t address = 0;
  bool thumb = false;
  FoundBy found_by = FoundBy::Symbol;
};

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

// Walks the ranges alongside an ascending address.
class RangeCursor {
 public:
  // Keeps a reference, so the vector must outlive the cursor; its ranges must be sorted and must
  // not overlap.
  explicit RangeCursor(const std::vector<ScanRange>& ranges) : ranges_(ranges) {}
  // The index only moves forward, so callers must pass addresses that never go down. In a gap the
  // result is null and the index waits on the next range: with 0x100-0x140 and 0x180-0x1C0, 0x150
  // gives null and 0x180 gives the second range.
  const ScanRange* at(uint32_t address) {
    while (index_ < ranges_.size() && ranges_[index_].end <= address) ++index_;
    if (index_ < ranges_.size() && ranges_[index_].start <= address) return &ranges_[index_];
    return nullptr;
  }

 private:
  const std::vector<ScanRange>& ranges_;
  size_t index_ = 0;
};

void seed_arm_prologues(const GuestReader& reader, FunctionMap& map) {
  // A snapshot: starts added by the loop below do not alter the ranges it consults.
  auto ranges = collect_scan_ranges(map, reader.text_end());
  RangeCursor cursor(ranges);
  uint32_t t0 = reader.text_start();
  // The 64-bit counter keeps the bound check from wrapping at the top of the address space.
  for (uint64_t a64 = t0; a64 + 4 <= reader.text_end(); a64 += 2) {
    uint32_t a = uint32_t(a64);
    if (a % 4 != 0) continue;
    const ScanRange* range = cursor.at(a);
    if (range && range->thumb) continue;
    // An unreadable word becomes 0 and matches nothing. The mask below asks only for R7 and LR in
    // the list: 0xE92D40F0, a push of R4 to R7 and LR, passes because 0x40F0 & 0x4080 is 0x4080.
    uint32_t w = reader.u32(a).value_or(0);
    // STMDB SP!, {..., R7, LR} then ADD R7, SP, #imm.
    if ((w & 0xFFFF4080) != 0xE92D4080) continue;
    auto next = reader.u32(a + 4);
    if (!next || (*next & 0xFFFFF000) != 0xE28D7000) continue;
    // The second of two pushes is no start.
    if (a64 < uint64_t(t0) + 4 || (reader.u32(a - 4).value_or(0) & 0xFFFF0000) != 0xE92D0000) {
      add_function_start(map, a, false, FoundBy::Prologue, std::nullopt);
    }
  }
}

void seed_thumb_prologues(const GuestReader& reader, FunctionMap& map) {
  // Collected anew after the ARM seeding, so starts just found by their ARM prologue count as
  // ranges here.
  auto ranges = collect_scan_ranges(map, reader.text_end());
  RangeCursor cursor(ranges);
  for (uint64_t a64 = reader.text_start(); a64 + 4 <= reader.text_end(); a64 += 2) {
    uint32_t a = uint32_t(a64);
    const ScanRange* range = cursor.at(a);
    if (range && !range->thumb) {
      // Named ARM code is trusted; Thumb starts hide only in unnamed ranges.
      auto entry = map.find(range->start);
      if (entry != map.end() && entry->second.name) continue;
    }
    // One little-endian word holds both instructions, the first in its low half: 0xAF03B5F0 is
    // PUSH {R4-R7, LR} followed by ADD R7, SP, #12.
    uint32_t w = reader.u32(a).value_or(0);
    // PUSH {..., R7, LR} then ADD R7, SP, #imm.
    if ((w & 0xFF80) != 0xB580 || (w & 0xFF000000) != 0xAF000000) continue;
    if (map.contains(a)) continue;
    add_function_start(map, a, true, FoundBy::Prologue, std::nullopt);
  }
}

void seed_veneers(const GuestReader& reader, FunctionMap& map) {
  uint64_t t1 = reader.text_end();
  // The bound asks for 12 bytes so that the Thumb start at a + 8 still lies in __text. PC reads as
  // a + 8 in ARM code: at 0x1000 IP becomes 0x1009, and BX enters Thumb code at 0x1008.
  for (uint64_t a64 = reader.text_start(); a64 + 12 <= t1; a64 += 4) {
    uint32_t a = uint32_t(a64);
    // ADD IP, PC, #1; BX IP: ARM code that enters the Thumb code after it.
    if (reader.u32(a) == 0xE28FC001u && reader.u32(a + 4) == 0xE12FFF1Cu) {
      add_function_start(map, a, false, FoundBy::Prologue, std::nullopt);
      add_function_start(map, a + 8, true, FoundBy::Prologue, std::nullopt);
    }
  }
  // The pattern covers five words. At 0x2000, BX PC lands on ARM code at 0x2004, whose two loads
  // read the words at 0x200C and 0x2010, so the search goes on at 0x2014 and does not match inside
  // those literals.
  for (uint64_t a64 = reader.text_start(); a64 + 20 <= t1;) {
    uint32_t a = uint32_t(a64);
    // BX PC; NOP; LDR IP, [PC]; LDR PC, [PC]: whatever was known there goes.
    if (reader.u32(a) == 0x46C04778u && reader.u32(a + 4) == 0xE59FC000u && reader.u32(a + 8) == 0xE59FF000u) {
      map.erase(a);
      map.erase(a + 4);
      add_function_start(map, a, true, FoundBy::Prologue, std::nullopt);
      add_function_start(map, a + 4, false, FoundBy::Prologue, std::nullopt);
      a64 += 20;
    } else {
      a64 += 4;
    }
  }
}

// Whether a Thumb walk from the range's start lands on `target`.
bool thumb_walk_reaches(const GuestReader& reader, uint32_t start, uint32_t target) {
  // Only instruction widths matter: a first halfword of 0xE800 or more takes 4 bytes. If 0x104
  // holds 0xF000, the walk goes from 0x104 to 0x108, and a target of 0x106 is refused as the
  // middle of an instruction. Unreadable halfwords count as 2 bytes, so the walk ends.
  uint64_t p = start;
  while (p < target) p += reader.u16(uint32_t(p)).value_or(0) >= 0xE800 ? 4 : 2;
  return p == target;
}

// An entry without sources passes as well, since all_of holds for an empty list.
bool only_prologue_sources(const FunctionEntry& entry) {
  return std::all_of(entry.sources.begin(), entry.sources.end(),
                     [](FoundBy source) { return source == FoundBy::Prologue; });
}

// The findings of one pass. The ranges come from the map as it stood when the pass began, and the
// weighing functions must leave the map alone, because they look up range starts with map.at,
// which throws for a missing key.
struct PassState {
  const GuestReader& reader;
  FunctionMap& map;
  const std::vector<ScanRange>& ranges;
  // True when the pass before changed nothing; only then may a start be retracted.
  bool previous_quiet = false;
  uint32_t mode_mismatches = 0;
  std::vector<Candidate> candidates;
  std::set<uint32_t> not_a_start;
};

void weigh_calls(PassState& pass, const ScanRange& range, const BranchScan& scan, CommandConsole console) {
  for (const CallEdge& edge : scan.calls) {
    // Tail edges are left to weigh_branches, which asks for more proof.
    if (edge.tail || !pass.reader.in_text(edge.target)) continue;
    uint32_t t = edge.target;
    auto start = pass.map.find(t);
    if (start == pass.map.end() && edge_log_enabled()) {
      console.err += fmt::format("newstart {} {} from {} {}\n", hex_addr(t), bool_text(edge.thumb),
                                 hex_addr(range.start), bool_text(range.thumb));
    }
    if (start != pass.map.end()) {
      // A disagreement about the mode is only counted; the start keeps the mode it has.
      if (start->second.thumb != edge.thumb) ++pass.mode_mismatches;
      continue;
    }
    auto holder = find_range(pass.ranges, t);
    if (!holder) {
      pass.candidates.push_back({t, edge.thumb, FoundBy::BlxTarget});
      continue;
    }
    const ScanRange& c = pass.ranges[*holder];
    // A call into the middle of a range of the same mode is enough for a split. If the modes
    // differ, the call is believed only when the range's start has no name.
    if (c.thumb == edge.thumb) {
      pass.candidates.push_back({t, edge.thumb, FoundBy::BlTarget});
    } else if (!pass.map.at(c.start).name) {
      pass.candidates.push_back({t, edge.thumb, FoundBy::BlxTarget});
    }
  }
}

// Weaker evidence than a call, since a branch may simply stay inside a function. Targets in the
// branching range itself, existing starts and addresses no range holds propose nothing.
void weigh_branch_target(PassState& pass, const ScanRange& range, uint32_t t, bool thumb) {
  if (!pass.reader.in_text(t)) return;
  if (t >= range.start && t < range.end) return;
  if (pass.map.contains(t)) return;
  auto holder = find_range(pass.ranges, t);
  if (!holder) return;
  const ScanRange& c = pass.ranges[*holder];
  if (c.thumb == thumb) {
    if (thumb) {
      // Thumb instructions vary in width, so the target must fall on an instruction boundary
      // counted from the start of its range; ARM code needs only word alignment.
      if (thumb_walk_reaches(pass.reader, c.start, t)) pass.candidates.push_back({t, true, FoundBy::BlTarget});
    } else if (t % 4 == 0) {
      pass.candidates.push_back({t, false, FoundBy::BlTarget});
    }
    return;
  }
  // Thumb code that runs on into an ARM start only a prologue match made.
  const FunctionEntry& entry = pass.map.at(c.start);
  // Example: a Thumb range 0x1000-0x1040 branches to 0x1050, inside an ARM range that starts at
  // 0x1040. If that start is unnamed and rests on a prologue alone, it is marked for removal.
  // Waiting for a quiet pass gives other sources time to confirm it first.
  if (pass.previous_quiet && thumb && c.start == range.end && only_prologue_sources(entry) && !entry.name) {
    pass.not_a_start.insert(c.start);
  }
}

void weigh_branches(PassState& pass, const ScanRange& range, const BranchScan& scan) {
  for (const CallEdge& edge : scan.calls) {
    if (edge.tail) weigh_branch_target(pass, range, edge.target, edge.thumb);
  }
  for (const SwitchRecord& record : scan.switches) {
    // Case targets may carry the Thumb bit, which is cleared here; the mode is that of the range
    // holding the switch.
    for (uint32_t v : record.targets) weigh_branch_target(pass, range, v & ~1u, range.thumb);
  }
}

std::vector<uint32_t> pic_targets(const std::vector<CodePointer>& pointers) {
  std::vector<uint32_t> targets;
  for (const auto& pointer : pointers) {
    if (pointer.from == CodePointerSource::Pic) targets.push_back(pointer.target);
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

// Half-open: limit is the first excluded address and end the first one after the range.
bool excluded(const std::vector<ExcludedRange>& ranges, uint32_t address) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const ExcludedRange& r) { return r.limit <= address && address < r.end; });
}

}  // namespace

// Setting the variable to any value, even an empty one, turns the lines on.
bool edge_log_enabled() { return std::getenv("ZUK_EDGE_LOG") != nullptr; }

std::vector<uint32_t> switch_case_targets(const std::vector<BranchScan>& scans) {
  std::vector<uint32_t> targets;
  for (const auto& scan : scans) {
    for (const auto& record : scan.switches) {
      for (uint32_t v : record.targets) targets.push_back(v & ~1u);
    }
  }
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  return targets;
}

Discovery discover_functions(const MachoImage& image, CommandConsole console) {
  GuestReader reader(image);
  Discovery result;
  FunctionMap& map = result.map;

  for (const auto& symbol : image.code_symbols) {
    if (symbol.name == "_g_s3e_code") continue;
    // A symbol of __text whose address lies outside it is no code.
    if (!reader.in_text(symbol.addr)) continue;
    add_function_start(map, symbol.addr, symbol.thumb, FoundBy::Symbol, symbol.name);
  }
  result.objc = collect_objc_methods(image);
  for (const auto& method : result.objc.methods) {
    if (reader.in_text(method.imp)) add_function_start(map, method.imp, method.thumb, FoundBy::Objc, method.name);
  }
  result.vtables = collect_vtables(image);
  for (const auto& vtable : result.vtables) {
    for (const auto& group : vtable.groups) {
      for (size_t i = 0; i < group.slots.size(); ++i) {
        uint32_t w = group.slots[i];
        // Bit 0 of a slot is the Thumb bit and must go before the address is compared or stored.
        if (w == 0 || !reader.in_text(w & ~1u)) continue;
        add_function_start(map, w & ~1u, w & 1, FoundBy::Vtable, std::nullopt);
        result.code_pointers.push_back(
            {CodePointerSource::Vtable, group.slots_at + 4 * uint32_t(i), w & ~1u, (w & 1) != 0});
      }
    }
  }
  seed_arm_prologues(reader, map);
  seed_thumb_prologues(reader, map);
  auto s3e_symbols = collect_s3e_symbols(image.code_symbols);
  scan_s3e_blob_starts(image, s3e_symbols, map);
  seed_veneers(reader, map);
  result.excluded = scan_s3e_blob_pointers(image, s3e_symbols, map);
  // Added after seed_veneers, which can erase entries.
  for (const auto& symbol : s3e_symbols) {
    add_function_start(map, symbol.addr, symbol.thumb, FoundBy::Symbol, symbol.name);
  }
  auto data_pointers = find_data_code_pointers(image);
  result.code_pointers.insert(result.code_pointers.end(), data_pointers.begin(), data_pointers.end());
  // Vtable and data pointers up to here stay for good; whatever follows belongs to one pass and is
  // replaced by the next.
  const size_t base_length = result.code_pointers.size();

  bool previous_quiet = false;
  for (uint32_t n = 1;; ++n) {
    auto ranges = collect_scan_ranges(map, reader.text_end());
    auto scans = scan_function_ranges(image, ranges);
    PassState pass{reader, map, ranges, previous_quiet, 0, {}, {}};
    for (size_t i = 0; i < ranges.size(); ++i) {
      weigh_calls(pass, ranges[i], scans[i], console);
      weigh_branches(pass, ranges[i], scans[i]);
    }

    // Drops the pointers of the previous pass, whose ranges may since have been split or merged.
    result.code_pointers.resize(base_length);
    append_scan_code_pointers(image, scans, result.code_pointers);
    auto cases = switch_case_targets(scans);
    auto pics = pic_targets(result.code_pointers);
    for (const CodeStart& start :
         code_pointer_starts(image, result.code_pointers, PassFacts{map, ranges, cases, pics})) {
      pass.candidates.push_back({start.address, start.thumb, FoundBy::CodePointer});
    }
    // A retracted address must also leave the candidates, or the loop below would add it again in
    // the same pass.
    std::erase_if(pass.candidates, [&](const Candidate& c) {
      return excluded(result.excluded, c.address) || pass.not_a_start.contains(c.address);
    });

    uint32_t changes = 0;
    for (uint32_t address : pass.not_a_start) {
      if (map.erase(address)) {
        console.out += fmt::format("  {}: not a function start (Thumb code runs through it)\n", hex_addr(address));
        ++changes;
      }
    }
    for (const Candidate& c : pass.candidates) {
      if (add_function_start(map, c.address, c.thumb, c.found_by, std::nullopt)) ++changes;
    }
    console.out += fmt::format("pass {}: {} functions, {} new\n", n, map.size(), changes);

    result.mode_mismatches = pass.mode_mismatches;
    // Moved only now, after the last use through pass. These ranges predate the changes of this
    // pass, so they match the map only if it changed nothing.
    result.ranges = std::move(ranges);
    result.scans = std::move(scans);
    result.last_pass_changed = changes != 0;
    // One quiet pass is not enough, because it is what allows the next one to retract starts. If
    // pass 5 changes nothing and pass 6 removes a start, the flag falls back to false and two more
    // quiet passes are needed.
    if ((changes == 0 && previous_quiet) || n >= MAX_PASSES) break;
    previous_quiet = changes == 0;
  }
  return result;
}

}  // namespace zuk
