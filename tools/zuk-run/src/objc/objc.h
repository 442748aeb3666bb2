#pragma once

// The Objective-C runtime: classes in guest memory, host objects, selectors,
// the game's classes and methods, the Objective-C family of OS functions and
// the exit report. Game thread only, but for report_missing_methods, which
// the watchdog also calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// ---- Classes and host objects ----

// For a host class, its superclass's name ("" for NSObject); nothing for any
// other name.
std::optional<std::string_view> superclass_of_host_class(std::string_view name);

// The class of that name, made with its metaclass (and first its superclass
// chain) on first request; the word at the class is its metaclass. Stops the
// program with "ObjC runtime area full" when the runtime area is.
uint32_t class_for_name(RuntimeState& state, std::string_view name);

// The game's class of that name when there is one, else class_for_name.
uint32_t class_named(RuntimeState& state, std::string_view name);

// Binds the constant-string class for the image's constant strings and
// gives it.
uint32_t bind_constant_string_class(RuntimeState& state);

// New NSString and NSArray objects holding the text or the objects.
uint32_t new_string_object(RuntimeState& state, std::string text);
uint32_t new_array_object(RuntimeState& state, std::vector<uint32_t> objects);

// Where Info.plist and the interface files come from.
void set_bundle_archive(RuntimeState& state, std::filesystem::path archive);

// One line of the Objective-C log of the exit report.
void append_objc_log(RuntimeState& state, std::string line);

// ---- Selectors and the game's classes ----

// The selector of the name, made in the runtime area when new.
uint32_t register_selector(RuntimeState& state, std::string_view name);

// The selector of the name stored at the image address; the image's own
// string becomes the selector when the name is new.
uint32_t canonical_selector(RuntimeState& state, uint32_t address);

// Enters the method list's methods under the class or metaclass; a later
// entry for a selector replaces an earlier one.
void add_game_methods(RuntimeState& state, uint32_t cls, uint32_t list);

// Registers the game image's selector references, classes and categories;
// once, after import binding.
void load_image_objc(RuntimeState& state, const MachoImage& game);

// Fills the slot of every OS data symbol (objc/os_data.cpp): string
// constants, the identity transform and the standard stream pointers;
// other slots stay zero. Once, before any guest code runs.
void bind_os_data_symbols(RuntimeState& state);

// ---- The family and the report ----

// The Objective-C family: the runtime's functions, NSLog and
// UIApplicationMain.
bool handle_objc_call(RuntimeState& state, Cpu& cpu, std::string_view name);
const OsFunctionTable& objc_functions();

// The Objective-C summary of the exit report: the class counts, the log and
// the methods that found no version. Safe on the watchdog thread.
void report_missing_methods(const RuntimeState& state);

}  // namespace zuk::run
