/*
 * Decides where each import of the loaded images leads and writes the answers into guest memory
 * and the redirect maps. The exports of all images are gathered first, so an image can bind to one
 * that comes later in the list. Compiler support routines are then redirected by address, and
 * after that each image's stubs and bound data slots are resolved. Names are interned in the core
 * state, so one name gets the same index wherever it is imported. The import rows are reset at the
 * end, since they may hold targets from an earlier binding.
 */
#include "core/game_imports.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/game_dispatch.h"
#include "core/game_images.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "system/os.h"

namespace zuk::run {

namespace {

constexpr std::string_view CLASS_PREFIX = "OBJC_CLASS_$_";
constexpr std::string_view METACLASS_PREFIX = "OBJC_METACLASS_$_";
constexpr std::string_view CONSTANT_STRING_REFERENCE = "__CFConstantStringClassReference";

// Removes one underscore, not all of them: "___CFConstantStringClassReference" becomes the
// two-underscore form that CONSTANT_STRING_REFERENCE is compared with.
std::string_view stripped(std::string_view name) {
  if (name.starts_with('_')) name.remove_prefix(1);
  return name;
}

// Export name (unchanged) to value over all images; the first image wins.
std::unordered_map<std::string, uint32_t> export_map(std::span<const MachoImage* const> images) {
  std::unordered_map<std::string, uint32_t> exports;
  for (const MachoImage* image : images) {
    std::unordered_map<std::string, uint32_t> symbols;
    for (const ImageSymbol& symbol : image->code_symbols) {
      // The low bit marks Thumb code for an interworking branch, so a Thumb symbol at 0x4000 is
      // exported as 0x4001. Since emplace keeps the first value, a code symbol wins over a data
      // symbol of the same name.
      symbols.emplace(symbol.name, symbol.thumb ? symbol.addr | 1 : symbol.addr);
    }
    for (const ImageSymbol& symbol : image->data_symbols) symbols.emplace(symbol.name, symbol.addr);
    for (const ImageExport& exported : image->exports) {
      if (exports.contains(exported.name)) continue;
      auto own = symbols.find(exported.name);
      // The image's own symbol is preferred to the export's address because it carries the Thumb
      // bit; the plain address serves when no symbol has the name.
      exports.emplace(exported.name, own != symbols.end() ? own->second : exported.addr);
    }
  }
  return exports;
}

// Gives a name its position in os_data_names, adding it when new. Guest addresses are computed
// from this index and reports turn them back into names, so entries must not be reordered or
// removed.
uint32_t os_data_slot(CoreState& core, std::string_view name) {
  std::string key(name);
  if (auto found = core.os_data_index.find(key); found != core.os_data_index.end()) return found->second;
  const auto index = uint32_t(core.os_data_names.size());
  core.os_data_names.push_back(key);
  core.os_data_index.emplace(std::move(key), index);
  return index;
}

}  // namespace

bool is_compiler_support_routine(std::string_view name) {
  const auto routines = arithmetic_routine_names();
  return std::find(routines.begin(), routines.end(), name) != routines.end();
}

bool is_host_function_name(std::string_view name) { return is_served_os_function(name); }

ImportCounts bind_image_imports(std::span<const MachoImage* const> images, RuntimeState& state) {
  CoreState& core = state.core;
  const GuestMemory& memory = core.memory;
  ImportCounts counts;
  const auto exports = export_map(images);

  for (const MachoImage* image : images) {
    // A later symbol at the same address replaces the earlier entry.
    for (const ImageSymbol& symbol : image->code_symbols) {
      std::string_view name = stripped(symbol.name);
      // The key has the Thumb bit cleared, so a lookup must use the even address.
      if (is_compiler_support_routine(name)) core.support_redirects[symbol.addr & ~1u] = intern_os_function(state, name);
    }
  }

  for (const MachoImage* image : images) {
    std::unordered_set<std::string> stub_names;
    for (const ImageImport& row : image->imports) {
      if (row.kind != ImportKind::Stub) continue;
      // Noted before the address is parsed, so a name whose stub address cannot be read still
      // counts as a function when a data slot of this image imports it.
      stub_names.insert(row.name);
      auto stub = read_stub_row(row);
      if (!stub) continue;
      const auto& [address, name] = *stub;
      std::string_view plain = stripped(name);
      auto exported = exports.find(name);
      // A support routine goes to its OS function even when an image exports it.
      if (exported != exports.end() && !is_compiler_support_routine(plain)) {
        core.stub_redirects[address] = StubTarget{exported->second, false};
        ++counts.exports;
      } else {
        core.stub_redirects[address] = StubTarget{intern_os_function(state, plain), true};
        ++counts.os_functions;
      }
    }

    // bound_names is ordered by slot address.
    for (const auto& [slot, name] : image->bound_names) {
      std::string_view plain = stripped(name);
      // The tests below run from most to least specific: a library export wins over a class, a
      // class over a function, and a name that none of them recognises becomes OS data. With
      // "_OBJC_CLASS_$_NSString", the underscore and then the prefix are removed, and "NSString"
      // is looked up.
      uint32_t value = 0;
      auto exported = exports.find(name);
      if (exported != exports.end() && !is_compiler_support_routine(plain)) {
        value = exported->second;
        ++counts.exports;
      } else if (plain.starts_with(CLASS_PREFIX)) {
        value = class_for_name(state, plain.substr(CLASS_PREFIX.size()));
        ++counts.classes;
      } else if (plain.starts_with(METACLASS_PREFIX)) {
        // The first word of a class object is its isa pointer, which leads to the metaclass, so
        // the class is obtained first and that word read from it.
        value = memory.read_u32(class_for_name(state, plain.substr(METACLASS_PREFIX.size())));
        ++counts.classes;
      } else if (plain == CONSTANT_STRING_REFERENCE) {
        value = bind_constant_string_class(state);
        ++counts.classes;
      } else if (stub_names.contains(name) || is_host_function_name(plain)) {
        // A data slot holding a function pointer gets the stub's address, so a guest call through
        // the pointer arrives at the same index as a direct call.
        value = os_function_stub(intern_os_function(state, plain));
        ++counts.os_functions;
      } else {
        value = OS_DATA_BASE + OS_DATA_SLOT_SIZE * os_data_slot(core, plain);
        ++counts.data;
      }
      // The addend moves the pointer within its target: with an addend of 8, the slot points 8
      // bytes past the symbol. A slot without an entry gets the value unchanged.
      auto addend = image->bound_addends.find(slot);
      // A slot at the top of guest memory continues at guest 0, as the
      // guest's own stores do.
      memory.write_u32(slot, value + (addend != image->bound_addends.end() ? addend->second : 0));
    }
  }
  // A stub may now lead elsewhere than a row found before.
  reset_import_rows();
  return counts;
}

// The data count is of slots bound, while the last number is of distinct names: three slots
// importing one symbol read as "3 to 1" if no other data is bound.
std::string linked_line(const ImportCounts& counts, const RuntimeState& state) {
  return fmt::format("linked: {} to library exports, {} to OS functions, {} to Apple classes, {} to {} OS data symbols",
                     counts.exports, counts.os_functions, counts.classes, counts.data, state.core.os_data_names.size());
}

void bind_imports(const std::vector<LoadedImage>& images, RuntimeState& state) {
  std::vector<const MachoImage*> list;
  for (const LoadedImage& loaded : images) list.push_back(&loaded.image);
  const ImportCounts counts = bind_image_imports(list, state);
  fmt::print("{}\n", linked_line(counts, state));
}

}  // namespace zuk::run
