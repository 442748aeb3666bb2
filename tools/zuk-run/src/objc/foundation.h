#pragma once

// The Foundation host classes that touch files, bundles, byte buffers,
// paths, locales and dates, and the helpers their methods share. Each class
// exports its rows from the file of its name; lookup_foundation_method
// (objc/host_methods.h) answers from all of them.
//
// Game thread only. The methods keep nothing outside the host-object table,
// the singleton table and the file layer; objects and buffers they make are
// never freed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objc/inline_methods.h"
#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;
struct PlistValue;

// ---- The rows ----

std::span<const InlineMethodRow> ns_data_methods();
std::span<const InlineMethodRow> ns_bundle_methods();
std::span<const InlineMethodRow> ns_string_path_methods();
std::span<const InlineMethodRow> ns_locale_methods();
std::span<const InlineMethodRow> ns_time_zone_methods();
std::span<const InlineMethodRow> ns_date_formatter_methods();
std::span<const InlineMethodRow> ns_file_handle_methods();
std::span<const InlineMethodRow> ns_file_manager_methods();

// ---- Shared by the methods ----

// The text of argument k; empty when it has none.
std::string argument_text(const RuntimeState& state, const Cpu& cpu, const HostCall& call, uint32_t k);

// The name of the method's own selector.
std::string call_selector_name(const RuntimeState& state, const HostCall& call);

// Puts the high word in r1 and gives the low one.
uint32_t answer_u64(Cpu& cpu, uint64_t value);

// A host copy of the bytes of a Data value; none for any other object, for
// nil, and for a value whose range passes the end of guest memory.
std::optional<std::vector<uint8_t>> data_bytes_of_object(const RuntimeState& state, uint32_t object);

// A new guest buffer holding the bytes (1 byte allocated for none), as a
// Data value.
HostData new_data_buffer(RuntimeState& state, std::span<const uint8_t> bytes);

// A new object of the class holding a new buffer with the bytes.
uint32_t new_data_object(RuntimeState& state, std::string_view class_name, std::span<const uint8_t> bytes);

// ---- NSBundle and Info.plist ----

// The Info.plist dictionary, read on first use; 0 without a readable one.
uint32_t info_dictionary(RuntimeState& state);

// The value whose key has the text; 0 when there is none or the object is
// no dictionary.
uint32_t dictionary_value_for_text(const RuntimeState& state, uint32_t dictionary, std::string_view text);

// The base and the component joined by one slash.
std::string join_path_text(std::string_view base, std::string_view component);

// The guest object of a property-list value; dates and uids are nil.
uint32_t plist_to_object(RuntimeState& state, const PlistValue& value);

// ---- NSFileManager ----

// NSSearchPathForDirectoriesInDomains: one path of the sandbox for the
// directory kinds 5, 9, 13 and 14, an empty array for others. The domain
// mask is ignored; only the tilde flag's low byte counts.
uint32_t search_path_array(RuntimeState& state, uint32_t directory, uint32_t domain_mask, uint32_t tilde_flag);

// ---- NSString ----

std::string last_path_component(std::string_view text);
std::string path_extension(std::string_view text);

// A new string of the file's text (invalid UTF-8 replaced); 0 when missing.
uint32_t read_text_file(RuntimeState& state, std::string_view path);

// -1, 0 or 1 by UTF-8 bytes; with `ignore_case` both texts are first
// lower-cased by the Unicode mapping.
int32_t compare_texts(std::string_view a, std::string_view b, bool ignore_case);

// ---- NSDateFormatter ----

// The UTC text of the instant `seconds` after 2001-01-01 00:00:00 (floored,
// NaN as 0, saturated) in the pattern.
std::string format_date(std::string_view pattern, double seconds);

}  // namespace zuk::run
