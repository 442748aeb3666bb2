#pragma once

// The Objective-C runtime: classes in guest memory and what the runtime core
// needs of the rest so far.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "macho.h"
#include "objc_abi.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Class records, their read-only parts and names live here, bump-allocated
// and never freed.
inline constexpr uint32_t OBJC_AREA_BASE = 0xD0000000;
inline constexpr uint32_t GUEST_CLASS_SIZE = objc_abi::CLASS_SIZE;
inline constexpr uint32_t GUEST_CLASS_RO_SIZE = objc_abi::CLASS_RO_SIZE;

// TODO: holds only the classes until selectors, methods and host objects
// exist.
struct ObjcState {
  // Printed with the exit report.
  std::vector<std::string> log_lines;
  // Every class and metaclass made by class_for_name: its name and whether
  // it is the metaclass.
  std::unordered_map<uint32_t, std::pair<std::string, bool>> host_classes;
  std::unordered_map<std::string, uint32_t> classes_by_name;
  uint32_t area_top = OBJC_AREA_BASE;
  uint32_t game_class_count = 0;
};

ObjcState new_objc_state();

// For a host class, its superclass's name ("" for NSObject); nothing for any
// other name.
std::optional<std::string_view> superclass_of_host_class(std::string_view name);

// The class of that name, made with its metaclass (and first its superclass
// chain) on first request; the word at the class is its metaclass. Stops the
// program when the runtime area is full.
uint32_t class_for_name(RuntimeState& state, std::string_view name);

// The Objective-C family: the runtime's functions, NSLog and
// UIApplicationMain.
// TODO: serves no name until message sending exists.
bool handle_objc_call(RuntimeState& state, Cpu& cpu, std::string_view name);

// Registers the game image's classes, categories and selector references.
// TODO: registers nothing until message sending exists.
void load_image_objc(RuntimeState& state, const MachoImage& game);

// Fills the slot of every OS data symbol.
// TODO: leaves every slot zero until the OS data symbols exist.
void bind_os_data_symbols(RuntimeState& state);

// The Objective-C summary of the exit report.
// TODO: lists no method until message sending records missing ones.
void report_missing_methods(const RuntimeState& state);

}  // namespace zuk::run
