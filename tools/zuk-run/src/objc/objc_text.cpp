/*
 * Turns a guest string object into host text. The lookup asks the table of host-made objects
 * first, then compares the object's first word with the constant-string class and, on a match,
 * decodes the characters straight from guest memory. Descriptions build on that lookup and fall
 * back to class name and address.
 */
#include "objc/objc_text.h"

#include <fmt/format.h>

#include "common/text.h"
#include "core/runtime_state.h"
#include "objc/objc_impl.h"

namespace zuk::run {

namespace {

// A constant string compiled into the image: isa, flags, characters,
// length in code units.
constexpr uint32_t CONSTANT_STRING_FLAGS = 4;
constexpr uint32_t CONSTANT_STRING_DATA = 8;
constexpr uint32_t CONSTANT_STRING_LENGTH = 12;
// Set: the characters are UTF-16 code units; clear: bytes.
constexpr uint32_t CONSTANT_STRING_UTF16 = 0x10;

std::optional<std::string> constant_string_text(const GuestMemory& memory, uint32_t object) {
  const uint32_t flags = memory.read_u32(object + CONSTANT_STRING_FLAGS);
  const uint32_t data = memory.read_u32(object + CONSTANT_STRING_DATA);
  // Held in 64 bits so that doubling it for UTF-16 cannot wrap: 0x80000000 units ask for
  // 0x100000000 bytes.
  const uint64_t length = memory.read_u32(object + CONSTANT_STRING_LENGTH);
  const bool utf16 = (flags & CONSTANT_STRING_UTF16) != 0;
  // Characters past the end of guest memory make no string.
  auto bytes = memory.bytes(data, utf16 ? 2 * length : length);
  if (!bytes) return std::nullopt;
  if (!utf16) return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  std::u16string units(size_t(length), u'\0');
  // The low byte comes first: 0x42 0x30 gives 0x3042.
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
  return utf16_lossy(units);
}

}  // namespace

std::optional<std::string> string_of_object(const RuntimeState& state, uint32_t object) {
  if (object == 0) return std::nullopt;
  const ObjcState& objc = state.objc;
  if (const HostValue* value = objc.host_objects.find(object)) {
    if (const auto* string = std::get_if<HostString>(value)) return string->text;
  }
  const GuestMemory& memory = state.core.memory;
  // Without the test for 0, an object whose first word is 0 would match an unset class.
  if (objc.constant_string_class != 0 && memory.read_u32(object) == objc.constant_string_class) {
    return constant_string_text(memory, object);
  }
  return std::nullopt;
}

std::string object_description(const RuntimeState& state, uint32_t object) {
  if (object == 0) return "(null)";
  // An empty string still counts as text and is shown as nothing, not as an address.
  if (auto text = string_of_object(state, object)) return *text;
  return fmt::format("<{}: {:#x}>", class_name_of(state, state.core.memory.read_u32(object)), object);
}

}  // namespace zuk::run
