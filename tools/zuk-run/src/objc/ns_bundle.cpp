// -[NSBundle ...] and +[NSBundle mainBundle]: the game's one bundle, its
// resource paths and its Info.plist as guest objects. Every bundle object
// answers for the game's bundle; the paths are guest paths and the file
// layer reads them.

#include <type_traits>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/objc.h"
#include "objc/objc_text.h"
#include "objc/plist.h"
#include "system/fs.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Used twice: as the file's name within the bundle and as the key under which info_dictionary
// keeps its result in the singletons map.
constexpr std::string_view INFO_PLIST = "Info.plist";
// executablePath is built from this constant, not from a key in Info.plist.
constexpr std::string_view EXECUTABLE_NAME = "hollowmere";

uint32_t new_number(RuntimeState& state, double value) {
  return new_collection_object(state, "NSNumber", HostNumber{value});
}

// Builds one guest path and answers it only if the file exists. With a bundle at "/app", the name
// "level1", type "png" and directory "maps" give "/app/maps/level1.png". A name without text gives
// nil at once; a type or directory without text, or with empty text, adds nothing to the path.
uint32_t find_bundle_resource(RuntimeState& state, uint32_t name, uint32_t type, uint32_t directory) {
  const auto name_text = string_of_object(state, name);
  if (!name_text) return 0;
  std::string file_name = *name_text;
  const std::string type_text = string_of_object(state, type).value_or("");
  // The dot comes with a nonempty type, so a name that already carries its extension passes
  // unchanged when the type is left out.
  if (!type_text.empty()) file_name += "." + type_text;
  std::string folder = bundle_guest_path(state);
  const std::string directory_text = string_of_object(state, directory).value_or("");
  if (!directory_text.empty()) folder = join_path_text(folder, directory_text);
  std::string candidate = join_path_text(folder, file_name);
  // A miss is recorded with its full path before nil is returned. Each branch moves candidate, so
  // nothing may read it after this test.
  if (!stat_guest_path(state.system.fs, candidate)) {
    append_missing_path(state.system.fs, std::move(candidate), GUEST_ENOENT);
    return 0;
  }
  return new_string_object(state, std::move(candidate));
}

uint32_t main_bundle(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "NSBundle"); }

// Answers bundlePath and resourcePath alike: resources lie directly in the bundle's folder.
// find_bundle_resource starts from the same path.
uint32_t bundle_path(RuntimeState& state, Cpu&, const HostCall&) {
  return new_string_object(state, bundle_guest_path(state));
}

uint32_t executable_path(RuntimeState& state, Cpu&, const HostCall&) {
  return new_string_object(state, bundle_guest_path(state) + "/" + std::string(EXECUTABLE_NAME));
}

uint32_t info_dictionary_method(RuntimeState& state, Cpu&, const HostCall&) { return info_dictionary(state); }

// Answers nil both when the key is absent and when there is no readable Info.plist.
uint32_t object_for_info_dictionary_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return dictionary_value_for_text(state, info_dictionary(state), argument_text(state, cpu, call, 0));
}

uint32_t bundle_identifier(RuntimeState& state, Cpu&, const HostCall&) {
  return dictionary_value_for_text(state, info_dictionary(state), "CFBundleIdentifier");
}

// The 0 stands for no directory, so the search stays in the bundle's top folder.
uint32_t path_for_resource(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return find_bundle_resource(state, call_argument(cpu, call, 0), call_argument(cpu, call, 1), 0);
}

uint32_t path_for_resource_in_directory(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return find_bundle_resource(state, call_argument(cpu, call, 0), call_argument(cpu, call, 1),
                              call_argument(cpu, call, 2));
}

constexpr InlineMethodRow NS_BUNDLE_METHODS[] = {
    {"NSBundle", CLASS_SIDE, "mainBundle", main_bundle},
    {"NSBundle", INSTANCE_SIDE, "bundlePath", bundle_path},
    {"NSBundle", INSTANCE_SIDE, "resourcePath", bundle_path},
    {"NSBundle", INSTANCE_SIDE, "executablePath", executable_path},
    {"NSBundle", INSTANCE_SIDE, "infoDictionary", info_dictionary_method},
    {"NSBundle", INSTANCE_SIDE, "objectForInfoDictionaryKey:", object_for_info_dictionary_key},
    {"NSBundle", INSTANCE_SIDE, "bundleIdentifier", bundle_identifier},
    {"NSBundle", INSTANCE_SIDE, "pathForResource:ofType:", path_for_resource},
    {"NSBundle", INSTANCE_SIDE, "pathForResource:ofType:inDirectory:", path_for_resource_in_directory},
};

}  // namespace

std::span<const InlineMethodRow> ns_bundle_methods() { return NS_BUNDLE_METHODS; }

// The first call reads, parses and converts the file; later calls return the same guest object, so
// callers share one dictionary. The result is 0 when the file is missing or does not parse, and
// dictionary_value_for_text is what the methods above pass it to.
uint32_t info_dictionary(RuntimeState& state) {
  auto& singletons = state.uikit.singletons;
  if (auto found = singletons.find(std::string(INFO_PLIST)); found != singletons.end()) return found->second;
  uint32_t dictionary = 0;
  if (auto bytes = read_bundle_file_cached(state.system.fs, INFO_PLIST)) {
    // An unreadable list counts as none.
    if (auto parsed = parse_plist(**bytes)) dictionary = plist_to_object(state, *parsed);
  }
  // Also a miss, so that the file is read once.
  singletons.emplace(std::string(INFO_PLIST), dictionary);
  return dictionary;
}

// A linear search in the stored order: the first matching key wins. A result of 0 can mean no
// dictionary, no such key or a key whose value is 0.
uint32_t dictionary_value_for_text(const RuntimeState& state, uint32_t dictionary, std::string_view text) {
  const auto* pairs = state.objc.host_objects.find_as<HostDictionary>(dictionary);
  if (!pairs) return 0;
  for (const auto& [key, entry] : pairs->pairs) {
    // A key that is no string gives an empty optional, which equals no text, not even an empty
    // one.
    if (string_of_object(state, key) == text) return entry;
  }
  return 0;
}

// Puts exactly one slash between the parts: "/app/" and "/maps" give "/app/maps". The empty base
// is tested before the slashes are stripped, because a base of "/" is also empty afterwards and
// must still give "/maps" and not a relative path.
std::string join_path_text(std::string_view base, std::string_view component) {
  if (base.empty()) return std::string(component);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  return std::string(base) + "/" + std::string(component);
}

// Recurses through arrays and dictionaries, creating the children before the object that holds
// them, so the depth of recursion is the nesting depth of the list.
uint32_t plist_to_object(RuntimeState& state, const PlistValue& value) {
  return std::visit(
      [&](const auto& item) -> uint32_t {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, PlistArray>) {
          std::vector<uint32_t> objects;
          // An element without an object form is kept as 0, so the elements after it hold their
          // positions.
          for (const PlistValue& element : item) objects.push_back(plist_to_object(state, element));
          return new_array_object(state, std::move(objects));
        } else if constexpr (std::is_same_v<T, PlistDictionary>) {
          HostDictionary dictionary;
          for (const PlistEntry& entry : item) {
            const uint32_t key = new_string_object(state, entry.key);
            dictionary.pairs.emplace_back(key, plist_to_object(state, entry.value));
          }
          return new_collection_object(state, "NSDictionary", std::move(dictionary));
        } else if constexpr (std::is_same_v<T, bool>) {
          // A flag becomes a plain number and can't be told from 1 or 0 afterwards.
          return new_number(state, item ? 1.0 : 0.0);
        } else if constexpr (std::is_same_v<T, PlistData>) {
          return new_data_object(state, "NSData", item.bytes);
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int64_t>) {
          // HostNumber is filled from a double, so integers are exact up to 2^53
          // (9007199254740992) and larger ones may be rounded.
          return new_number(state, double(item));
        } else if constexpr (std::is_same_v<T, std::string>) {
          return new_string_object(state, item);
        } else {
          // Dates and archive references have no object here.
          return 0;
        }
      },
      value.value);
}

}  // namespace zuk::run
