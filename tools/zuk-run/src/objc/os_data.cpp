// The imported data symbols no loaded image exports: each has a zeroed
// 256-byte slot, filled here once before the game's code runs.

#include <array>

#include "core/guest_map.h"
#include "core/runtime_state.h"
#include "objc/objc.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

// The slot receives the address of a string object holding `text`, which need not equal the
// symbol's name: NSGregorianCalendar reads "gregorian".
struct ConstantRow {
  std::string_view name;
  std::string_view text;
};

constexpr ConstantRow STRING_CONSTANTS[] = {
    {"NSFileSize", "NSFileSize"},
    {"NSFileType", "NSFileType"},
    {"NSFileModificationDate", "NSFileModificationDate"},
    {"NSGregorianCalendar", "gregorian"},
    {"NSLocaleCountryCode", "kCFLocaleCountryCodeKey"},
    {"NSDefaultRunLoopMode", "kCFRunLoopDefaultMode"},
    {"NSRunLoopCommonModes", "kCFRunLoopCommonModes"},
    {"kCFRunLoopDefaultMode", "kCFRunLoopDefaultMode"},
    {"kCFRunLoopCommonModes", "kCFRunLoopCommonModes"},
    {"kEAGLColorFormatRGBA8", "EAGLColorFormatRGBA8"},
    {"kEAGLColorFormatRGB565", "EAGLColorFormatRGB565"},
    {"kEAGLDrawablePropertyColorFormat", "EAGLDrawablePropertyColorFormat"},
    {"kEAGLDrawablePropertyRetainedBacking", "EAGLDrawablePropertyRetainedBacking"},
    {"kCAMediaTimingFunctionLinear", "linear"},
    {"kCAMediaTimingFunctionEaseIn", "easeIn"},
    {"kCAMediaTimingFunctionEaseOut", "easeOut"},
};

// The position is the descriptor number fill_slot passes on: __stdinp is 0, __stdoutp 1, __stderrp
// 2.
constexpr std::array<std::string_view, 3> STANDARD_STREAMS = {"__stdinp", "__stdoutp", "__stderrp"};

// a, b, c, d, tx, ty.
constexpr std::array<float, 6> IDENTITY_TRANSFORM = {1, 0, 0, 1, 0, 0};

bool names_notification(std::string_view name) {
  return (name.size() >= 12 && name.ends_with("Notification")) ||
         (name.size() >= 16 && name.ends_with("NotificationName"));
}

// The first rule that knows the name wins. A name that none of them knows leaves its slot
// untouched, so the guest reads zeros there.
void fill_slot(RuntimeState& state, uint32_t slot, std::string_view name) {
  const GuestMemory& memory = state.core.memory;
  for (const ConstantRow& row : STRING_CONSTANTS) {
    // A string of its own for every slot, also where two names share a text.
    if (row.name == name) return memory.write_u32(slot, new_string_object(state, std::string(row.text)));
  }
  // Notification names need no table row, because their text is the symbol's own name.
  if (names_notification(name)) return memory.write_u32(slot, new_string_object(state, std::string(name)));
  if (name == "CGAffineTransformIdentity") {
    // The symbol is a structure, not a pointer, so the six floats lie in the slot itself: bytes 0
    // to 23, with 1.0 at offsets 0 and 12.
    for (uint32_t i = 0; i < IDENTITY_TRANSFORM.size(); ++i) memory.write_f32(slot + 4 * i, IDENTITY_TRANSFORM[i]);
    return;
  }
  for (uint32_t fd = 0; fd < STANDARD_STREAMS.size(); ++fd) {
    if (STANDARD_STREAMS[fd] == name) return memory.write_u32(slot, new_guest_file_stream(state, fd));
  }
}

}  // namespace

void bind_os_data_symbols(RuntimeState& state) {
  const std::vector<std::string>& names = state.core.os_data_names;
  // The position in the list decides the address, so the order must be the one the imports were
  // bound with: with 256-byte slots, entry 3 lies 768 bytes past the base.
  for (uint32_t i = 0; i < names.size(); ++i) fill_slot(state, OS_DATA_BASE + OS_DATA_SLOT_SIZE * i, names[i]);
}

}  // namespace zuk::run
