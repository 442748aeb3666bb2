// Selectors and the registration of the game's classes, methods and
// categories from its image's Objective-C sections.

#include <cstring>

#include "core/game.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"

namespace zuk::run {

namespace {

using namespace objc_abi;

// The u32 slots of a __DATA section; none when it is missing or smaller
// than one slot.
template <typename Visit>
void for_each_slot(const MachoImage& image, std::string_view section_name, Visit visit) {
  const ImageSection* section = image_find_section(image, "__DATA", section_name);
  if (!section || section->size < 4) return;
  for (uint32_t i = 0; i < section->size / 4; ++i) visit(uint32_t(section->addr + 4 * i));
}

}  // namespace

uint32_t register_selector(RuntimeState& state, std::string_view name) {
  ObjcState& objc = state.objc;
  std::string key(name);
  if (auto found = objc.selectors.find(key); found != objc.selectors.end()) return found->second;
  const uint32_t address = area_alloc(objc, uint32_t(name.size()) + 1);
  std::memcpy(state.core.memory.host(address), name.data(), name.size());
  state.core.memory.write_u8(address + uint32_t(name.size()), 0);
  objc.selector_names.emplace(address, key);
  objc.selectors.emplace(std::move(key), address);
  return address;
}

uint32_t canonical_selector(RuntimeState& state, uint32_t address) {
  ObjcState& objc = state.objc;
  std::string name = read_guest_cstring(state, address);
  if (auto found = objc.selectors.find(name); found != objc.selectors.end()) return found->second;
  objc.selector_names.emplace(address, name);
  objc.selectors.emplace(std::move(name), address);
  return address;
}

void add_game_methods(RuntimeState& state, uint32_t cls, uint32_t list) {
  const GuestMemory& memory = state.core.memory;
  if (cls == 0 || list == 0) return;
  const uint32_t entry_size = memory.read_u32(list + METHOD_LIST_ENTRY_SIZE) & ~METHOD_LIST_FLAG_BITS;
  const uint32_t count = memory.read_u32(list + METHOD_LIST_COUNT);
  // Smaller entries overlap: size 0 would enter one method 2^32 times.
  if (count == 0 || entry_size < METHOD_SIZE) return;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t(list) + METHOD_LIST_HEADER_SIZE + i * entry_size;
    // The list ends at the top of guest memory.
    if (entry + METHOD_SIZE > GUEST_MEMORY_SIZE) return;
    const uint32_t selector = canonical_selector(state, memory.read_u32(uint32_t(entry) + METHOD_NAME));
    // Bit 0 of the IMP marks Thumb code and stays.
    state.objc.game_methods[cls][selector] = memory.read_u32(uint32_t(entry) + METHOD_IMP);
  }
}

void load_image_objc(RuntimeState& state, const MachoImage& game) {
  const GuestMemory& memory = state.core.memory;
  ObjcState& objc = state.objc;
  // From here on the compiled code passes canonical selectors.
  for_each_slot(game, "__objc_selrefs", [&](uint32_t slot) {
    memory.write_u32(slot, canonical_selector(state, memory.read_u32(slot)));
  });
  for_each_slot(game, "__objc_classlist", [&](uint32_t slot) {
    const uint32_t cls = memory.read_u32(slot);
    ++objc.game_class_count;
    // An empty slot names no class: as a game class it would make every
    // block with a zero first word a game object.
    if (cls == 0) return;
    objc.classes_by_name[class_name_of(state, cls)] = cls;
    objc.game_classes.insert(cls);
    add_game_methods(state, cls, memory.read_u32(class_ro(memory, cls) + CLASS_RO_BASE_METHODS));
    const uint32_t meta = memory.read_u32(cls + CLASS_ISA);
    if (meta != 0) add_game_methods(state, meta, memory.read_u32(class_ro(memory, meta) + CLASS_RO_BASE_METHODS));
  });
  // After every class, so a category's method replaces the class's own.
  for_each_slot(game, "__objc_catlist", [&](uint32_t slot) {
    const uint32_t category = memory.read_u32(slot);
    const uint32_t cls = memory.read_u32(category + CATEGORY_CLASS);
    // A category on a class that was not linked.
    if (cls == 0) return;
    add_game_methods(state, cls, memory.read_u32(category + CATEGORY_INSTANCE_METHODS));
    add_game_methods(state, memory.read_u32(cls + CLASS_ISA), memory.read_u32(category + CATEGORY_CLASS_METHODS));
  });
}

}  // namespace zuk::run
