#pragma once

// The Objective-C runtime: classes in guest memory and what the runtime core
// needs of the rest so far.

#include <cstdint>
#include <optional>
#include <string_view>

#include "macho.h"
#include "objc/objc_state.h"
#include "objc_abi.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
class OsFunctionTable;

inline constexpr uint32_t GUEST_CLASS_SIZE = objc_abi::CLASS_SIZE;
inline constexpr uint32_t GUEST_CLASS_RO_SIZE = objc_abi::CLASS_RO_SIZE;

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
const OsFunctionTable& objc_functions();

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
