// C++ virtual tables and classes, from the symbols of vtables and typeinfo
// records and the bound names the loader fills in.

#include <algorithm>
#include <map>

#include "functions/code_impl.h"
#include "functions/data.h"

namespace zuk {

namespace {

// Without a later symbol a vtable is read this far.
constexpr uint64_t VTABLE_SPAN = 1024;
constexpr uint32_t MAX_BASES = 64;
constexpr uint64_t SPACE_END = uint64_t(1) << 32;

bool has_symbol_prefix(const std::string& name, std::string_view prefix) {
  return name.size() > 4 && name.starts_with(prefix);
}

// "vtable for X" or "{vtable(X)}" gives X; a name that does not demangle stays.
std::string strip_demangled(const std::string& symbol, std::string_view lead, std::string_view open) {
  auto demangled = demangle_name(symbol);
  if (!demangled) return symbol;
  std::string name = *demangled;
  if (name.starts_with(lead)) name.erase(0, lead.size());
  if (name.size() >= open.size() + 2 && name.starts_with(open) && name.ends_with(")}")) {
    name = name.substr(open.size(), name.size() - open.size() - 2);
  }
  return name;
}

std::string vtable_class_name(const std::string& symbol) { return strip_demangled(symbol, "vtable for ", "{vtable("); }

std::string typeinfo_class_name(const std::string& symbol) {
  return strip_demangled(symbol, "typeinfo for ", "{typeinfo(");
}

// Slot words point into __text or are zero; a zero followed by a word that
// points elsewhere is the next group's offset-to-top.
bool slot_accepted(const GuestReader& reader, uint64_t l, uint64_t limit, uint32_t w) {
  if (w != 0) return reader.in_text(w & ~1u);
  if (l + 8 > limit) return true;
  auto next = reader.u32(uint32_t(l + 4));
  return !next || *next == 0 || reader.in_text(*next & ~1u);
}

std::vector<VtableGroup> read_vtable_groups(const GuestReader& reader, uint64_t k, uint64_t limit) {
  std::vector<VtableGroup> groups;
  while (k + 8 <= limit) {
    auto offset_to_top = reader.u32(uint32_t(k));
    auto typeinfo = reader.u32(uint32_t(k + 4));
    if (!offset_to_top || !typeinfo) break;
    VtableGroup group{{}, int32_t(*offset_to_top), uint32_t(k + 8)};
    uint64_t l = k + 8;
    while (l + 4 <= limit) {
      auto w = reader.u32(uint32_t(l));
      if (!w || !slot_accepted(reader, l, limit, *w)) break;
      group.slots.push_back(*w);
      l += 4;
    }
    bool empty = group.slots.empty();
    groups.push_back(std::move(group));
    if (empty) break;
    k = l;
  }
  return groups;
}

struct ClassLookups {
  const MachoImage& image;
  std::map<uint32_t, std::string> symbol_at;
  std::map<std::string, uint32_t> vtable_of;
};

// The base behind a pointer slot: bound to another image, or a typeinfo
// symbol of this one.
std::optional<std::string> base_name(const ClassLookups& lookups, uint32_t slot) {
  auto bound = lookups.image.bound_names.find(slot);
  if (bound != lookups.image.bound_names.end()) return typeinfo_class_name(bound->second);
  auto pointer = image_try_read_u32(lookups.image, slot);
  if (!pointer) return std::nullopt;
  auto symbol = lookups.symbol_at.find(*pointer);
  if (symbol == lookups.symbol_at.end()) return std::nullopt;
  return typeinfo_class_name(symbol->second);
}

std::optional<ClassKind> class_kind(const std::string& bound) {
  if (bound.find("__si_class_type_info") != std::string::npos) return ClassKind::Single;
  if (bound.find("__vmi_class_type_info") != std::string::npos) return ClassKind::Multiple;
  if (bound.find("__class_type_info") != std::string::npos) return ClassKind::Root;
  return std::nullopt;
}

}  // namespace

std::vector<VtableRecord> collect_vtables(const MachoImage& image) {
  GuestReader reader(image);
  const auto& symbols = image.data_symbols;
  std::vector<VtableRecord> vtables;
  for (size_t j = 0; j < symbols.size(); ++j) {
    const ImageSymbol& symbol = symbols[j];
    if (!has_symbol_prefix(symbol.name, "__ZTV")) continue;
    uint64_t k = symbol.addr;
    auto later = std::upper_bound(symbols.begin() + j + 1, symbols.end(), symbol.addr,
                                  [](uint32_t a, const ImageSymbol& s) { return a < s.addr; });
    uint64_t limit = later != symbols.end() ? later->addr : std::min(k + VTABLE_SPAN, SPACE_END);
    vtables.push_back({vtable_class_name(symbol.name), read_vtable_groups(reader, k, limit), symbol.addr});
  }
  return vtables;
}

std::vector<ClassRecord> collect_cxx_classes(const MachoImage& image, const std::vector<VtableRecord>& vtables) {
  ClassLookups lookups{image, {}, {}};
  for (const auto& symbol : image.data_symbols) lookups.symbol_at[symbol.addr] = symbol.name;
  for (const auto& vtable : vtables) lookups.vtable_of[vtable.class_name] = vtable.addr;

  std::vector<ClassRecord> classes;
  for (const auto& symbol : image.data_symbols) {
    if (!has_symbol_prefix(symbol.name, "__ZTI")) continue;
    auto bound = image.bound_names.find(symbol.addr);
    if (bound == image.bound_names.end()) continue;
    auto kind = class_kind(bound->second);
    if (!kind) continue;
    ClassRecord record{typeinfo_class_name(symbol.name), {}, std::nullopt, *kind, symbol.addr};
    if (*kind == ClassKind::Single) {
      if (auto base = base_name(lookups, symbol.addr + 8)) record.bases.push_back(std::move(*base));
    } else if (*kind == ClassKind::Multiple) {
      uint32_t count = std::min(image_try_read_u32(image, symbol.addr + 12).value_or(0), MAX_BASES);
      for (uint32_t i = 0; i < count; ++i) {
        if (auto base = base_name(lookups, symbol.addr + 16 + 8 * i)) record.bases.push_back(std::move(*base));
      }
    }
    auto vtable = lookups.vtable_of.find(record.name);
    if (vtable != lookups.vtable_of.end()) record.vtable = vtable->second;
    classes.push_back(std::move(record));
  }
  return classes;
}

}  // namespace zuk
