#pragma once

// The text of guest string objects: those host code made and the constant
// strings compiled into the image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// The text of a string object; nothing for 0 and for other objects.
// Invalid UTF-8 and unpaired UTF-16 surrogates become U+FFFD.
std::optional<std::string> string_of_object(const RuntimeState& state, uint32_t object);

// What %@ shows: "(null)" for 0, a string's text, else
// "<Class: 0xaddress>".
std::string object_description(const RuntimeState& state, uint32_t object);

// The guest address of a NUL-terminated UTF-8 copy of the object's text
// (empty without one), made on first request and kept while the text stays
// the same; a changed text gets a fresh copy.
uint32_t c_string_of(RuntimeState& state, uint32_t object);

// hash * 31 + byte over the UTF-8 bytes, wrapping.
uint32_t string_hash(std::string_view text);

// The numbers of -intValue, -longLongValue and -doubleValue: a leading
// decimal number after white space, 0 when there is none. parse_int32 takes
// only "-" and digits and fails on anything else in that run; parse_int64
// takes a sign and digits; parse_float the longest decimal literal (or inf
// or nan), never hexadecimal.
int32_t parse_int32(std::string_view text);
int64_t parse_int64(std::string_view text);
double parse_float(std::string_view text);

// The printf-style text of the format with %@ for object_description.
// Values are 32-bit slots from register index `first_register` on (past r3
// the words at sp); a 64-bit integer or a double takes the next two, low
// word first. Widths and precisions stop at 65535.
std::string format_with_objects(const RuntimeState& state, const Cpu& cpu, std::string_view format,
                                uint32_t first_register);

// The same with the slots the words of the guest va_list.
std::string format_with_va_list(const RuntimeState& state, const Cpu& cpu, std::string_view format, uint32_t va_list);

}  // namespace zuk::run
