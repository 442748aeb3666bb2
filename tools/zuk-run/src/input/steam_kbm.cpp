/*
 * Prints trace lines about keys, mouse input and Steam controllers, and keeps in the filter which
 * axes are off centre and which fingers rest on a trackpad. The two note functions update that
 * state whether or not tracing is on, so it stays right however the setting stands. Every line
 * goes through one helper, which checks the setting and adds the prefix. Key names come from a
 * constant table searched by scancode. The three drop queries answer false without looking at the
 * tracked state.
 */
#include "input/steam_kbm.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include "core/settings.h"
#include "gfx/window.h"
#include "input/input.h"

namespace zuk::run {

namespace {

// Sticks are centred up to this raw value either way.
constexpr int32_t STICK_CENTRED_UP_TO = 6554;
// This bound is inclusive, the stick's is not: a trigger at exactly 3278 counts as pressed, while
// a stick at exactly 6554 still counts as centred.
constexpr int32_t TRIGGER_PRESSED_FROM = 3278;
// SDL numbers the stick axes 0 to 3 and the triggers 4 and 5, so one comparison tells them apart.
constexpr uint32_t FIRST_TRIGGER = 4;

// One name per scancode: the CamelCase form of SDL's identifier.
constexpr std::pair<uint32_t, std::string_view> SCANCODE_SYMBOLS[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"}, {10, "G"}, {11, "H"}, {12, "I"}, {13, "J"},
    {14, "K"}, {15, "L"}, {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"}, {20, "Q"}, {21, "R"}, {22, "S"}, {23, "T"},
    {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"}, {28, "Y"}, {29, "Z"}, {30, "Num1"}, {31, "Num2"}, {32, "Num3"},
    {33, "Num4"}, {34, "Num5"}, {35, "Num6"}, {36, "Num7"}, {37, "Num8"}, {38, "Num9"}, {39, "Num0"},
    {40, "Return"}, {41, "Escape"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"}, {45, "Minus"}, {46, "Equals"},
    {47, "LeftBracket"}, {48, "RightBracket"}, {49, "Backslash"}, {50, "NonUsHash"}, {51, "Semicolon"},
    {52, "Apostrophe"}, {53, "Grave"}, {54, "Comma"}, {55, "Period"}, {56, "Slash"}, {57, "CapsLock"}, {58, "F1"},
    {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"}, {64, "F7"}, {65, "F8"}, {66, "F9"}, {67, "F10"},
    {68, "F11"}, {69, "F12"}, {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"},
    {75, "PageUp"}, {76, "Delete"}, {77, "End"}, {78, "PageDown"}, {79, "Right"}, {80, "Left"}, {81, "Down"},
    {82, "Up"}, {83, "NumLockClear"}, {84, "KpDivide"}, {85, "KpMultiply"}, {86, "KpMinus"}, {87, "KpPlus"},
    {88, "KpEnter"}, {89, "Kp1"}, {90, "Kp2"}, {91, "Kp3"}, {92, "Kp4"}, {93, "Kp5"}, {94, "Kp6"}, {95, "Kp7"},
    {96, "Kp8"}, {97, "Kp9"}, {98, "Kp0"}, {99, "KpPeriod"}, {100, "NonUsBackslash"}, {101, "Application"},
    {102, "Power"}, {103, "KpEquals"}, {104, "F13"}, {105, "F14"}, {106, "F15"}, {107, "F16"}, {108, "F17"},
    {109, "F18"}, {110, "F19"}, {111, "F20"}, {112, "F21"}, {113, "F22"}, {114, "F23"}, {115, "F24"},
    {116, "Execute"}, {117, "Help"}, {118, "Menu"}, {119, "Select"}, {120, "Stop"}, {121, "Again"}, {122, "Undo"},
    {123, "Cut"}, {124, "Copy"}, {125, "Paste"}, {126, "Find"}, {127, "Mute"}, {128, "VolumeUp"},
    {129, "VolumeDown"}, {130, "LockingCapsLock"}, {131, "LockingNumLock"}, {132, "LockingScrollLock"},
    {133, "KpComma"}, {134, "KpEqualsAs400"}, {135, "International1"}, {136, "International2"},
    {137, "International3"}, {138, "International4"}, {139, "International5"}, {140, "International6"},
    {141, "International7"}, {142, "International8"}, {143, "International9"}, {144, "Lang1"}, {145, "Lang2"},
    {146, "Lang3"}, {147, "Lang4"}, {148, "Lang5"}, {149, "Lang6"}, {150, "Lang7"}, {151, "Lang8"}, {152, "Lang9"},
    {153, "AltErase"}, {154, "SysReq"}, {155, "Cancel"}, {156, "Clear"}, {157, "Prior"}, {158, "Return2"},
    {159, "Separator"}, {160, "Out"}, {161, "Oper"}, {162, "ClearAgain"}, {163, "CrSel"}, {164, "ExSel"},
    {176, "Kp00"}, {177, "Kp000"}, {178, "ThousandsSeparator"}, {179, "DecimalSeparator"}, {180, "CurrencyUnit"},
    {181, "CurrencySubUnit"}, {182, "KpLeftParen"}, {183, "KpRightParen"}, {184, "KpLeftBrace"},
    {185, "KpRightBrace"}, {186, "KpTab"}, {187, "KpBackspace"}, {188, "KpA"}, {189, "KpB"}, {190, "KpC"},
    {191, "KpD"}, {192, "KpE"}, {193, "KpF"}, {194, "KpXor"}, {195, "KpPower"}, {196, "KpPercent"},
    {197, "KpLess"}, {198, "KpGreater"}, {199, "KpAmpersand"}, {200, "KpDblAmpersand"}, {201, "KpVerticalBar"},
    {202, "KpDblVerticalBar"}, {203, "KpColon"}, {204, "KpHash"}, {205, "KpSpace"}, {206, "KpAt"},
    {207, "KpExclam"}, {208, "KpMemStore"}, {209, "KpMemRecall"}, {210, "KpMemClear"}, {211, "KpMemAdd"},
    {212, "KpMemSubtract"}, {213, "KpMemMultiply"}, {214, "KpMemDivide"}, {215, "KpPlusMinus"}, {216, "KpClear"},
    {217, "KpClearEntry"}, {218, "KpBinary"}, {219, "KpOctal"}, {220, "KpDecimal"}, {221, "KpHexadecimal"},
    {224, "LCtrl"}, {225, "LShift"}, {226, "LAlt"}, {227, "LGui"}, {228, "RCtrl"}, {229, "RShift"}, {230, "RAlt"},
    {231, "RGui"}, {257, "Mode"}, {258, "AudioNext"}, {259, "AudioPrev"}, {260, "AudioStop"}, {261, "AudioPlay"},
    {262, "AudioMute"}, {263, "MediaSelect"}, {264, "Www"}, {265, "Mail"}, {266, "Calculator"}, {267, "Computer"},
    {268, "AcSearch"}, {269, "AcHome"}, {270, "AcBack"}, {271, "AcForward"}, {272, "AcStop"}, {273, "AcRefresh"},
    {274, "AcBookmarks"}, {275, "BrightnessDown"}, {276, "BrightnessUp"}, {277, "DisplaySwitch"},
    {278, "KbdIllumToggle"}, {279, "KbdIllumDown"}, {280, "KbdIllumUp"}, {281, "Eject"}, {282, "Sleep"},
    {283, "App1"}, {284, "App2"}, {285, "AudioRewind"}, {286, "AudioFastForward"}, {287, "SoftLeft"},
    {288, "SoftRight"}, {289, "Call"}, {290, "EndCall"}
};

// Formats the message first and then prints it as an argument, so braces inside a formatted value
// are not read as placeholders. The arguments are evaluated by the caller even when tracing is
// off; only the formatting and printing are saved.
template <typename... Args>
void trace(fmt::format_string<Args...> format, const Args&... args) {
  if (!kbm_trace_setting()) return;
  fmt::print("kbm: {}\n", fmt::vformat(format, fmt::make_format_args(args...)));
}

// A trigger rests at zero and moves one way, so its sign matters; a stick moves both ways and is
// judged by magnitude. The value is widened before std::abs, so -32768 gives 32768 instead of
// overflowing. For example, axis 1 at -7000 is off centre, axis 4 at -7000 is not.
bool off_centre(uint32_t axis, int16_t value) {
  if (axis >= FIRST_TRIGGER) return value >= TRIGGER_PRESSED_FROM;
  return std::abs(int32_t(value)) > STICK_CENTRED_UP_TO;
}

// Return is written as "Some(Return)"; a scancode without a table row is written as "None".
std::string key_text(SDL_Scancode scancode) {
  const auto symbol = scancode_symbol(uint32_t(scancode));
  return symbol ? fmt::format("Some({})", *symbol) : "None";
}

std::string_view mouse_button_text(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return "Left";
    case SDL_BUTTON_MIDDLE:
      return "Middle";
    case SDL_BUTTON_RIGHT:
      return "Right";
    case SDL_BUTTON_X1:
      return "X1";
    case SDL_BUTTON_X2:
      return "X2";
    default:
      return "Unknown";
  }
}

}  // namespace

// Compares the new reading with the stored one and traces only a change: 100, 7000, 8000 on a
// stick gives one line, at 7000. An axis beyond the array is ignored, which keeps the indexing
// below in range.
void steam_kbm_note_axis(SteamKbmFilter& filter, uint32_t axis, int16_t value, double now) {
  if (axis >= filter.axis_off_centre.size()) return;
  const bool off = off_centre(axis, value);
  if (off != filter.axis_off_centre[axis]) trace("{:.3f} controller axis {} {}", now, axis, off ? "off centre" : "centred");
  filter.axis_off_centre[axis] = off;
}

// Keeps each trackpad and finger pair at most once. Motion, state 2, matches neither branch and
// changes nothing.
void steam_kbm_note_trackpad(SteamKbmFilter& filter, int32_t trackpad, int32_t finger, uint32_t state, double now) {
  const SteamKbmFilter::PadFinger pair{trackpad, finger};
  auto& pairs = filter.touched_pairs;
  if (state == 1) {
    // A second touch report for a pair already held returns before the trace, so it neither prints
    // nor adds a duplicate.
    if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) return;
    trace("{:.3f} controller trackpad {} touched", now, trackpad);
    pairs.push_back(pair);
  } else if (state == 0) {
    // The line is printed even if the pair was not held; erasing a missing pair does nothing.
    trace("{:.3f} controller trackpad {} let go", now, trackpad);
    std::erase(pairs, pair);
  }
}

bool steam_kbm_drop_key(SdlWindow&, uint32_t, bool) { return false; }

bool steam_kbm_drop_mouse_button(SdlWindow&, bool, bool) { return false; }

bool steam_kbm_drop_wheel(SdlWindow&) { return false; }

// The setting is tested here as well as in the helper, because the key text would otherwise be
// built for every key event before the helper could refuse it.
void kbm_trace_event(const SDL_Event& event, double now) {
  if (!kbm_trace_setting()) return;
  switch (event.type) {
    case SDL_KEYDOWN:
      // Holding a key makes SDL send further key-down events with a nonzero repeat; only the first
      // press is traced.
      if (event.key.repeat == 0) trace("{:.3f} key {} down", now, key_text(event.key.keysym.scancode));
      return;
    case SDL_KEYUP:
      trace("{:.3f} key {} up", now, key_text(event.key.keysym.scancode));
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Press and release share this case, so the event type is tested again to choose the word.
      // The mouse id tells apart events from different mice.
      trace("{:.3f} {} button {}, mouse {}", now, mouse_button_text(event.button.button),
            event.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", event.button.which);
      return;
    case SDL_MOUSEWHEEL:
      trace("{:.3f} wheel {}, mouse {}", now, event.wheel.y, event.wheel.which);
      return;
    default:
      return;
  }
}

void kbm_trace_controller(double now, int32_t controller, uint32_t button) {
  trace("{:.3f} controller {}: {}", now, controller, controller_button_name(button));
}

void kbm_trace_right_trackpad(float dx, float dy, double now) {
  trace("{:.3f} right trackpad moved {:.4f},{:.4f}", now, dx, dy);
}

// Takes no time, so this line, unlike the other trace lines, carries no timestamp.
void kbm_trace_trackpad_count(int32_t controller, int32_t touchpads) {
  trace("controller {} has {} trackpads", controller, touchpads);
}

// Searches the table from the start, as scancodes have gaps and cannot serve as indexes: 40 gives
// "Return", while 0 and 165 give none. The returned view points at a string literal, so it stays
// valid for the whole run.
std::optional<std::string_view> scancode_symbol(uint32_t scancode) {
  const auto* row = std::find_if(std::begin(SCANCODE_SYMBOLS), std::end(SCANCODE_SYMBOLS),
                                 [scancode](const auto& entry) { return entry.first == scancode; });
  if (row == std::end(SCANCODE_SYMBOLS)) return std::nullopt;
  return row->second;
}

}  // namespace zuk::run
