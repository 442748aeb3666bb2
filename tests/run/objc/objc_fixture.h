#pragma once

// Objective-C records made by hand in guest memory: game classes with their
// method lists, categories, and an image whose class and category lists
// hold them, for what clang never emits.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime_state.h"
#include "macho.h"
#include "objc/objc.h"
#include "objc/objc_send.h"
#include "objc_abi.h"
#include "runtime_fixture.h"

namespace zuk::run {

class GuestClassBuilder {
 public:
  // Records go from `base` up; the runtime's area and heap lie elsewhere.
  explicit GuestClassBuilder(RuntimeState& state, uint32_t base = 0x20000000) : state_(state), next_(base) {}

  uint32_t alloc(uint32_t size) {
    const uint32_t at = next_;
    next_ += (size + 7) & ~7u;
    std::memset(state_.core.memory.host(at), 0, size);
    return at;
  }

  uint32_t text(std::string_view value) {
    const uint32_t at = alloc(uint32_t(value.size()) + 1);
    std::memcpy(state_.core.memory.host(at), value.data(), value.size());
    return at;
  }

  // {selector name, IMP} rows; the entry-size word as given.
  uint32_t method_list(const std::vector<std::pair<std::string, uint32_t>>& methods, uint32_t entry_size_word = 12) {
    const uint32_t size = entry_size_word & ~3u;
    const uint32_t list = alloc(8 + uint32_t(methods.size()) * std::max(size, 12u));
    write(list, entry_size_word);
    write(list + 4, uint32_t(methods.size()));
    for (size_t i = 0; i < methods.size(); ++i) {
      const uint32_t entry = list + 8 + uint32_t(i) * size;
      write(entry + objc_abi::METHOD_NAME, text(methods[i].first));
      write(entry + objc_abi::METHOD_IMP, methods[i].second);
    }
    return list;
  }

  // A game class under `superclass` (0 for a root) and its metaclass.
  uint32_t game_class(std::string_view name, uint32_t superclass, uint32_t methods = 0, uint32_t class_methods = 0,
                      uint32_t instance_size = 8) {
    const uint32_t cls = alloc(objc_abi::CLASS_SIZE);
    const uint32_t meta = alloc(objc_abi::CLASS_SIZE);
    const uint32_t ro = alloc(objc_abi::CLASS_RO_SIZE);
    const uint32_t meta_ro = alloc(objc_abi::CLASS_RO_SIZE);
    const uint32_t name_at = text(name);
    const GuestMemory& memory = state_.core.memory;
    const uint32_t super_meta = superclass ? memory.read_u32(superclass) : cls;
    // The root metaclass is the isa of every metaclass.
    uint32_t root_meta = meta;
    for (uint32_t c = superclass, level = 0; c != 0 && level < 64; c = memory.read_u32(c + 4), ++level) {
      root_meta = memory.read_u32(c);
    }
    write(cls, meta);
    write(cls + 4, superclass);
    write(cls + 16, ro);
    write(meta, root_meta);
    write(meta + 4, super_meta);
    write(meta + 16, meta_ro);
    write(ro + objc_abi::CLASS_RO_INSTANCE_SIZE, instance_size);
    write(ro + objc_abi::CLASS_RO_NAME, name_at);
    write(ro + objc_abi::CLASS_RO_BASE_METHODS, methods);
    write(meta_ro, 1);
    write(meta_ro + objc_abi::CLASS_RO_INSTANCE_SIZE, 20);
    write(meta_ro + objc_abi::CLASS_RO_NAME, name_at);
    write(meta_ro + objc_abi::CLASS_RO_BASE_METHODS, class_methods);
    return cls;
  }

  // Gives the class instance variables {name, offset} in that order.
  void set_ivars(uint32_t cls, const std::vector<std::pair<std::string, uint32_t>>& ivars) {
    const uint32_t list = alloc(objc_abi::IVAR_LIST_HEADER_SIZE + uint32_t(ivars.size()) * objc_abi::IVAR_RECORD_SIZE);
    write(list + objc_abi::IVAR_LIST_ENTRY_SIZE, objc_abi::IVAR_RECORD_SIZE);
    write(list + objc_abi::IVAR_LIST_COUNT, uint32_t(ivars.size()));
    for (size_t i = 0; i < ivars.size(); ++i) {
      const uint32_t entry = list + objc_abi::IVAR_LIST_HEADER_SIZE + uint32_t(i) * objc_abi::IVAR_RECORD_SIZE;
      const uint32_t offset_word = alloc(4);
      write(offset_word, ivars[i].second);
      write(entry + objc_abi::IVAR_OFFSET, offset_word);
      write(entry + objc_abi::IVAR_NAME, text(ivars[i].first));
      write(entry + objc_abi::IVAR_SIZE, 4);
    }
    write(state_.core.memory.read_u32(cls + objc_abi::CLASS_DATA) + objc_abi::CLASS_RO_IVARS, list);
  }

  uint32_t category(uint32_t cls, uint32_t methods, uint32_t class_methods = 0) {
    const uint32_t record = alloc(32);
    write(record + objc_abi::CATEGORY_NAME, text("Category"));
    write(record + objc_abi::CATEGORY_CLASS, cls);
    write(record + objc_abi::CATEGORY_INSTANCE_METHODS, methods);
    write(record + objc_abi::CATEGORY_CLASS_METHODS, class_methods);
    return record;
  }

  // An instance of the class.
  uint32_t object(uint32_t cls) {
    const uint32_t at = alloc(16);
    write(at, cls);
    return at;
  }

  // Registers the classes and categories as an image listing them would.
  void load(const std::vector<uint32_t>& classes, const std::vector<uint32_t>& categories = {}) {
    MachoImage image;
    image.sections.push_back(list_section("__objc_classlist", classes));
    image.sections.push_back(list_section("__objc_catlist", categories));
    load_image_objc(state_, image);
  }

  void write(uint32_t address, uint32_t value) { state_.core.memory.write_u32(address, value); }

 private:
  ImageSection list_section(const char* name, const std::vector<uint32_t>& slots) {
    const uint32_t at = alloc(4 * uint32_t(slots.size()) + 4);
    for (size_t i = 0; i < slots.size(); ++i) write(at + 4 * uint32_t(i), slots[i]);
    return ImageSection{"__DATA", name, at, 4 * uint32_t(slots.size()), 0};
  }

  RuntimeState& state_;
  uint32_t next_;
};

// A fresh state, hand-made classes and host functions at their IMPs.
struct ObjcFixture {
  std::unique_ptr<RuntimeState> owned = fresh_test_state();
  RuntimeState& state = *owned;
  GuestClassBuilder build{state};
  HostGameCode code;
  Cpu cpu = running_cpu({0, 0, 0, 0});

  uint32_t selector(std::string_view name) { return register_selector(state, name); }

  // objc_msgSend as the game calls it; the answer stays in the record.
  void msg_send(uint32_t receiver, std::string_view name, uint32_t argument = 0) {
    cpu.r[0] = receiver;
    cpu.r[1] = selector(name);
    cpu.r[2] = argument;
    objc_send(state, cpu, SendKind::Plain);
  }

  // As host code sends: the answer, the record's registers kept.
  uint32_t send(uint32_t receiver, std::string_view name, std::initializer_list<uint32_t> args = {}) {
    return send_message(state, cpu, receiver, name, args);
  }
};

}  // namespace zuk::run
