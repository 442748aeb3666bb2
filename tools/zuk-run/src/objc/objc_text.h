#pragma once

// The text of guest string objects: those host code made and the constant
// strings compiled into the image.

#include <cstdint>
#include <optional>
#include <string>

namespace zuk::run {

struct RuntimeState;

// The text of a string object; nothing for 0 and for other objects.
// Invalid UTF-8 and unpaired UTF-16 surrogates become U+FFFD.
std::optional<std::string> string_of_object(const RuntimeState& state, uint32_t object);

// What %@ shows: "(null)" for 0, a string's text, else
// "<Class: 0xaddress>".
std::string object_description(const RuntimeState& state, uint32_t object);

}  // namespace zuk::run
