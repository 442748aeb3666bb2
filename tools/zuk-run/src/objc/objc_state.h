#pragma once

// The Objective-C runtime's part of the runtime state: selectors, classes,
// the game's methods and the method cache, host-side contents of guest
// objects, the application and its delegate, and what the exit report lists.
//
// Only the game thread changes it. The watchdog thread prints the report
// while the game goes on, so the report's lists are written and read under
// `report_lock`; message sending that finds its method takes no lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/guest_map.h"
#include "objc/nib.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// One message as a host method sees it.
struct HostCall {
  uint32_t receiver = 0;
  uint32_t selector = 0;
  // The register of argument 0: 2 for plain and super sends, 3 for the
  // structure-returning send.
  uint32_t first_register = 2;
};

// A host version of a method: reads its arguments from the record and gives
// the word message sending puts in r0 (not for the structure-returning
// send). A 64-bit result writes r1 itself; a structure result is written at
// the guest address in r0.
using HostMethod = uint32_t (*)(RuntimeState& state, Cpu& cpu, const HostCall& call);

struct MethodLookup {
  enum class Kind { None, Game, Host };
  Kind kind = Kind::None;
  // Game: the IMP as the method list holds it, bit 0 set for Thumb code.
  uint32_t imp = 0;
  HostMethod host = nullptr;
};

struct MissingMethodRecord {
  std::string receiver;
  uint64_t sends = 0;
  // How many records existed when this one was made.
  uint32_t order = 0;
  uint32_t first_lr = 0;
};

// Host-side contents of guest objects, one kind each.
struct HostString {
  std::string text;
};
struct HostArray {
  std::vector<uint32_t> objects;
};
struct HostNumber {
  double value = 0;
};
struct HostDictionary {
  // (key object, value object)
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};
struct HostDate {
  // Since 2001-01-01 00:00:00 UTC.
  double seconds = 0;
};
struct HostNotification {
  uint32_t name = 0;
  uint32_t object = 0;
};
struct HostData {
  uint32_t bytes = 0;
  uint32_t length = 0;
  // The bytes at `bytes` that appends may fill in place; 0 except on the
  // buffers the appends make, so a buffer made to size or the game's own
  // memory is never written past its length.
  uint32_t capacity = 0;
  // Set once `bytes` or `mutableBytes` gave the address to the game: the
  // buffer then stays allocated when appends move on from it.
  uint8_t handed_out = 0;
};
struct HostFileHandle {
  // A descriptor of the file layer; -1 once closed.
  int32_t descriptor = -1;
};
struct HostOutletConnection {
  std::string label;
  uint32_t source = 0;
  uint32_t destination = 0;
};

using HostValue = std::variant<HostString, HostArray, HostNumber, HostDictionary, HostDate, HostNotification, HostData,
                               HostFileHandle, HostOutletConnection>;

// Keyed by guest object address; an object without an entry has no host
// contents.
struct Utf8Copy {
  uint32_t address = 0;
  std::string text;
};

struct HostObjectTable {
  std::unordered_map<uint32_t, HostValue> values;

  // Replaces what the address held.
  void insert(uint32_t object, HostValue value) { values.insert_or_assign(object, std::move(value)); }

  const HostValue* find(uint32_t object) const {
    auto found = values.find(object);
    return found == values.end() ? nullptr : &found->second;
  }
  HostValue* find(uint32_t object) {
    auto found = values.find(object);
    return found == values.end() ? nullptr : &found->second;
  }

  // The contents when they are of kind T; null otherwise.
  template <typename T>
  const T* find_as(uint32_t object) const {
    const HostValue* value = find(object);
    return value ? std::get_if<T>(value) : nullptr;
  }
  template <typename T>
  T* find_as(uint32_t object) {
    HostValue* value = find(object);
    return value ? std::get_if<T>(value) : nullptr;
  }
};

// One object of the interface file being loaded: whether it is made yet,
// and its guest object.
struct NibMade {
  uint32_t made = 0;
  uint32_t object = 0;
};

// The interface file being loaded, open only while decode_nib runs.
struct NibContext {
  std::vector<NibObject> objects;
  // One per object.
  std::vector<NibMade> made;
  // The object whose values the decoder methods read.
  uint32_t current_object = 0;
  // Who stands for the file's owner.
  uint32_t owner = 0;
  // The coder handed to initWithCoder:.
  uint32_t decoder = 0;
  // How deep makes nest right now (an object's initWithCoder: makes the
  // objects it refers to).
  uint32_t depth = 0;
};

// (class, selector) as class << 32 | selector.
inline uint64_t method_cache_key(uint32_t cls, uint32_t selector) { return uint64_t(cls) << 32 | selector; }

struct ObjcState {
  // The game archive (or folder) that Info.plist and interface files come
  // from; set by start-up.
  std::filesystem::path bundle_archive;
  // Printed with the exit report; appended under report_lock.
  std::vector<std::string> log_lines;
  std::optional<NibContext> nib;
  std::unordered_map<std::string, uint32_t> selectors;
  std::unordered_map<uint32_t, std::string> selector_names;
  // Every class and metaclass made by class_for_name: its name and whether
  // it is the metaclass. The game's classes are never here. Inserted under
  // report_lock, whose report counts them.
  std::unordered_map<uint32_t, std::pair<std::string, bool>> host_classes;
  // Host-made classes and the game's own.
  std::unordered_map<std::string, uint32_t> classes_by_name;
  std::unordered_set<uint32_t> game_classes;
  // Retains beyond the one allocation implies.
  std::unordered_map<uint32_t, uint32_t> retain_counts;
  // Game objects release already sent dealloc.
  std::unordered_set<uint32_t> deallocated;
  // Per class or metaclass: selector to guest IMP.
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> game_methods;
  // By method_cache_key; misses are kept too. Only grows.
  std::unordered_map<uint64_t, MethodLookup> method_cache;
  // Classes already sent +initialize.
  std::unordered_set<uint32_t> initialized;
  // Keyed by "-[Class selector]" or "+[Class selector]"; under report_lock.
  std::unordered_map<std::string, MissingMethodRecord> missing_methods;
  HostObjectTable host_objects;
  // Per string object, its NUL-terminated UTF-8 copy in guest memory and
  // the text it was made of.
  std::unordered_map<uint32_t, Utf8Copy> utf8_copies;
  uint32_t area_top = OBJC_AREA_BASE;
  // Class-list entries of the game's image, zero slots included.
  uint32_t game_class_count = 0;
  uint32_t constant_string_class = 0;
  uint32_t application = 0;
  uint32_t app_delegate = 0;
  mutable std::mutex report_lock;
};

}  // namespace zuk::run
