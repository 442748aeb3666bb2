// From the final map of starts to the function records: extents, names,
// families, call graph, landing pads and the rows of indirect branches.

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "functions/code_impl.h"
#include "common/hex.h"
#include "common/hex_parse.h"

namespace zuk {

namespace {

std::map<uint32_t, std::string> collect_imports(const MachoImage& image, bool stubs) {
  std::map<uint32_t, std::string> slots;
  for (const auto& row : image.imports) {
    if ((row.kind == ImportKind::Stub) != stubs) continue;
    // A slot whose address text does not read is left out.
    if (auto addr = parse_prefixed_hex_u32(row.addr)) slots[*addr] = row.name;
  }
  return slots;
}

// Byte offset in a vtable group to the distinct implementations found there.
std::map<uint32_t, std::set<uint32_t>> slot_offset_table(const std::vector<VtableRecord>& vtables) {
  std::map<uint32_t, std::set<uint32_t>> table;
  for (const auto& vtable : vtables) {
    for (const auto& group : vtable.groups) {
      for (size_t i = 0; i < group.slots.size(); ++i) {
        if (group.slots[i] != 0) table[4 * uint32_t(i)].insert(group.slots[i] & ~1u);
      }
    }
  }
  return table;
}

struct Lookups {
  std::map<uint32_t, std::string> stubs;
  std::map<uint32_t, std::string> slots;
  std::map<std::string, uint32_t> symbols;
  std::map<uint32_t, std::set<uint32_t>> slot_offsets;
  std::set<uint32_t> address_taken;
};

struct FunctionSets {
  std::set<uint32_t> calls;
  std::set<uint32_t> tails;
  std::set<std::string> imports;
};

IndirectCallRecord complete_branch(const IndirectBranch& branch, uint32_t function, const Lookups& lookups,
                                   const FunctionMap& map) {
  IndirectCallRecord row{function, branch.at, branch.kind, branch.offset, branch.addr, branch.jump, 0, {}, {}};
  if (branch.kind == IndirectKind::Virtual) {
    auto it = lookups.slot_offsets.find(uint32_t(branch.offset));
    if (it != lookups.slot_offsets.end()) row.candidates = uint32_t(it->second.size());
  } else if (branch.kind == IndirectKind::Computed) {
    if (map.contains(branch.addr & ~1u)) row.target = branch.addr & ~1u;
  } else if (branch.kind == IndirectKind::Import) {
    auto slot = lookups.slots.find(branch.addr);
    if (slot == lookups.slots.end()) {
      // A function pointer kept in ordinary data.
      row.kind = IndirectKind::Global;
    } else if (auto symbol = lookups.symbols.find(slot->second); symbol != lookups.symbols.end()) {
      row.kind = IndirectKind::GameViaSlot;
      row.target = symbol->second;
    } else {
      row.import = slot->second;
    }
  }
  return row;
}

template <typename T>
std::vector<T> as_list(const std::set<T>& set) {
  return std::vector<T>(set.begin(), set.end());
}

}  // namespace

std::map<uint32_t, std::string> collect_stub_imports(const MachoImage& image) { return collect_imports(image, true); }
std::map<uint32_t, std::string> collect_slot_imports(const MachoImage& image) { return collect_imports(image, false); }

Analysis analyse_functions(const MachoImage& image, Discovery& discovery, CommandConsole console) {
  GuestReader reader(image);
  Analysis result;
  result.ranges = collect_scan_ranges(discovery.map, reader.text_end());
  if (discovery.last_pass_changed) {
    result.scans = scan_function_ranges(image, result.ranges);
  } else {
    result.scans = std::move(discovery.scans);
  }

  Lookups lookups;
  lookups.stubs = collect_stub_imports(image);
  lookups.slots = collect_slot_imports(image);
  for (const auto& symbol : image.code_symbols) lookups.symbols[symbol.name] = symbol.addr;
  lookups.slot_offsets = slot_offset_table(discovery.vtables);
  for (const auto& pointer : discovery.code_pointers) lookups.address_taken.insert(pointer.target);

  AnalysisCounters& counters = result.counters;
  std::map<uint32_t, uint32_t> callers;
  for (size_t i = 0; i < result.ranges.size(); ++i) {
    const ScanRange& range = result.ranges[i];
    const BranchScan& scan = result.scans[i];
    const FunctionEntry& entry = discovery.map.at(range.start);
    FunctionSets sets;

    bool sjlj = std::any_of(scan.calls.begin(), scan.calls.end(), [&](const CallEdge& edge) {
      auto stub = lookups.stubs.find(edge.target);
      return stub != lookups.stubs.end() && stub->second.find("SjLj_Register") != std::string::npos;
    });
    std::set<uint32_t> pads;
    if (sjlj) {
      for (const auto& ref : scan.pic_refs) {
        uint32_t a = ref.address & ~1u;
        if (a > range.start && a < range.end) pads.insert(a);
      }
      ++counters.sjlj;
      if (pads.empty()) ++counters.sjlj_without_pads;
      if (pads.size() > 1) ++counters.sjlj_several_pads;
    }

    for (const auto& branch : scan.indirect_branches) {
      IndirectCallRecord row = complete_branch(branch, range.start, lookups, discovery.map);
      if (row.target) (row.jump ? sets.tails : sets.calls).insert(*row.target);
      if (row.import) sets.imports.insert(*row.import);
      ++counters.indirect_classes[{indirect_kind_text(row.kind), row.jump}];
      if (row.kind == IndirectKind::Virtual && row.candidates == 0) ++counters.virtual_without_candidates;
      result.indirect_calls.push_back(std::move(row));
    }

    FunctionRecord record;
    record.addr = range.start;
    record.size = range.end - range.start;
    record.thumb = range.thumb;
    record.name = entry.name;
    if (entry.name) record.demangled = demangle_name(*entry.name);
    record.subsystem = classify_code_family(record.demangled ? record.demangled : record.name);

    for (const CallEdge& edge : scan.calls) {
      uint32_t t = edge.target;
      if (auto stub = lookups.stubs.find(t); stub != lookups.stubs.end()) {
        sets.imports.insert(stub->second);
      } else if (discovery.map.contains(t)) {
        (edge.tail ? sets.tails : sets.calls).insert(t);
      } else if (reader.in_text(t)) {
        if (edge.tail) {
          ++counters.middle;
          if (edge_log_enabled()) console.err += fmt::format("middle {} -> {}\n", hex_addr(range.start), hex_addr(t));
        }
      } else {
        ++counters.outside;
        if (edge_log_enabled()) {
          console.err += fmt::format("outside {} -> {} {}\n", hex_addr(range.start), hex_addr(t),
                                     edge.tail ? "TailCall" : "Call");
        }
      }
    }
    for (uint32_t t : sets.calls) ++callers[t];
    for (uint32_t t : sets.tails) ++callers[t];

    for (const auto& sw : scan.switches) {
      auto& kind = counters.switch_kinds[sw.kind];
      ++kind.first;
      if (!sw.cases_from_cmp) ++kind.second;
      bool outside = std::any_of(sw.targets.begin(), sw.targets.end(),
                                 [&](uint32_t v) { return v < range.start || v >= range.end; });
      bool other_start = std::any_of(sw.targets.begin(), sw.targets.end(), [&](uint32_t v) {
        return (v & ~1u) != range.start && discovery.map.contains(v & ~1u);
      });
      if (outside) ++counters.outside_case;
      if (other_start) ++counters.other_start;
    }

    record.sources = entry.sources;
    std::sort(record.sources.begin(), record.sources.end());
    record.calls = as_list(sets.calls);
    record.tail_calls = as_list(sets.tails);
    record.imports = as_list(sets.imports);
    record.indirect_calls = scan.indirect_calls;
    record.indirect_jumps = scan.indirect_jumps;
    record.switches = uint32_t(scan.switches.size());
    record.address_taken = lookups.address_taken.contains(range.start);
    record.landing_pads = as_list(pads);
    result.records.push_back(std::move(record));
  }

  for (auto& record : result.records) {
    auto it = callers.find(record.addr);
    if (it != callers.end()) record.callers = it->second;
  }
  fill_family_block(result.records, "lib:openssl");
  return result;
}

Json functions_json(const std::vector<FunctionRecord>& records) {
  auto hex_list = [](const std::vector<uint32_t>& values) {
    Json list = Json::array();
    for (uint32_t v : values) list.push_back(hex_addr(v));
    return list;
  };
  Json list = Json::array();
  for (const auto& r : records) {
    Json item = Json::object();
    item["addr"] = hex_addr(r.addr);
    item["size"] = r.size;
    item["thumb"] = r.thumb;
    item["name"] = r.name ? Json(*r.name) : Json(nullptr);
    item["demangled"] = r.demangled ? Json(*r.demangled) : Json(nullptr);
    item["subsystem"] = r.subsystem;
    Json sources = Json::array();
    for (FoundBy source : r.sources) sources.push_back(found_by_text(source));
    item["sources"] = std::move(sources);
    item["calls"] = hex_list(r.calls);
    item["tail_calls"] = hex_list(r.tail_calls);
    Json imports = Json::array();
    for (const auto& name : r.imports) imports.push_back(name);
    item["imports"] = std::move(imports);
    item["callers"] = r.callers;
    item["indirect_calls"] = r.indirect_calls;
    item["indirect_jumps"] = r.indirect_jumps;
    item["switches"] = r.switches;
    item["address_taken"] = r.address_taken;
    item["landing_pads"] = hex_list(r.landing_pads);
    list.push_back(std::move(item));
  }
  return list;
}

Json imports_json(const std::vector<ImageImport>& imports) {
  Json list = Json::array();
  for (const auto& row : imports) {
    Json item = Json::object();
    item["addr"] = row.addr;
    item["kind"] = import_kind_text(row.kind);
    item["name"] = row.name;
    list.push_back(std::move(item));
  }
  return list;
}

Json switches_json(const std::vector<BranchScan>& scans) {
  Json list = Json::array();
  for (const auto& scan : scans) {
    for (const auto& sw : scan.switches) {
      Json item = Json::object();
      item["addr"] = hex_addr(sw.addr);
      item["kind"] = sw.kind;
      item["table"] = hex_addr(sw.table);
      item["cases_from_cmp"] = sw.cases_from_cmp ? Json(*sw.cases_from_cmp) : Json(nullptr);
      Json targets = Json::array();
      for (uint32_t t : sw.targets) targets.push_back(hex_addr(t));
      item["targets"] = std::move(targets);
      list.push_back(std::move(item));
    }
  }
  return list;
}

Json indirect_calls_json(const std::vector<IndirectCallRecord>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    item["function"] = hex_addr(row.function);
    item["at"] = hex_addr(row.at);
    item["kind"] = indirect_kind_text(row.kind);
    item["offset"] = row.offset;
    item["addr"] = hex_addr(row.addr);
    item["jump"] = row.jump;
    item["candidates"] = row.candidates;
    item["import"] = row.import ? Json(*row.import) : Json(nullptr);
    item["target"] = row.target ? Json(hex_addr(*row.target)) : Json(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace zuk
