/*
 * Turns --key=FROM-TO:SCRIPT options and later requests into input events that appear at given
 * frames. parse_key_spec translates one script into ScriptedEvents, usually a start at FROM and an
 * undoing event at the end. A queue behind a mutex holds them sorted by frame, and
 * take_due_scripted_events removes the ones that are due and converts them to InputEvents.
 * Positions stay in screen units until then, because the letterbox that maps them to the window
 * comes with that call; relative motions pass unscaled.
 */
#include "input/scripted_input.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>

#include <SDL.h>
#include <fmt/format.h>

#include "common/decimal_parse.h"
#include "common/saturating_cast.h"
#include "common/text_ops.h"
#include "core/record_reset.h"
#include "input/input.h"

namespace zuk::run {

namespace {

// The kind decides how an event's x is read: a number for keys, buttons, axes and the wheel, the
// bits of a float for motions, positions and the left button. window_event_of is where they are
// told apart.
enum ScriptedKind : uint8_t {
  KEY = 0,
  BUTTON = 1,
  AXIS = 2,
  RIGHT_BUTTON = 3,
  MOUSE_MOTION = 4,
  WHEEL = 5,
  TRACKPAD_MOTION = 6,
  POSITION = 7,
  LEFT_BUTTON = 8,
  FOCUS = 9,
};

constexpr uint32_t PRESS = 0;
constexpr uint32_t MOVE = 1;
constexpr uint32_t RELEASE = 3;
// A right click holds the button this many frames.
constexpr uint64_t RIGHT_CLICK_FRAMES = 2;
// A left click holds the button at least this many frames.
constexpr uint64_t SHORTEST_CLICK = 3;
// A drag's first and last frames hold still; the moves fill the rest.
constexpr uint64_t DRAG_STILL_FRAMES = 4;
// Motion and drags queue an event per frame: a longer span would fill
// memory for nothing a run can reach.
constexpr uint64_t LONGEST_SPAN = 1'000'000;
// Every form but motion and drags queues at most this many events.
constexpr uint64_t MOST_FIXED_EVENTS = 2;
constexpr uint32_t LAST_BUTTON = 20;
constexpr uint32_t LAST_AXIS = 5;
constexpr double AXIS_SCALE = 32767.0;

// Both writers sort the list before they release the lock, so a reader finds it in frame order.
struct ScriptedQueue {
  std::mutex lock;
  std::vector<ScriptedEvent> events;
};

ScriptedQueue& scripted_queue() {
  static ScriptedQueue queue;
  return queue;
}

// Stability matters: with a key scripted for 5-10 and again for 10-15, the release and the new
// press share frame 10 and must keep the order they were queued in.
void sort_by_frame(std::vector<ScriptedEvent>& events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
}

template <typename... Args>
void complain(fmt::format_string<Args...> format, const Args&... args) {
  fmt::print("--key: {}\n", fmt::vformat(format, fmt::make_format_args(args...)));
}

ScriptedEvent scripted(uint64_t frame, uint8_t kind, uint8_t down = 0) {
  ScriptedEvent event;
  event.frame = frame;
  event.kind = kind;
  event.down = down;
  return event;
}

// x shares its field with the integer codes and goes in as float bits; y has a float field of its
// own.
ScriptedEvent scripted_at(uint64_t frame, uint8_t kind, float x, float y) {
  ScriptedEvent event = scripted(frame, kind);
  event.x = std::bit_cast<uint32_t>(x);
  event.y = y;
  return event;
}

ScriptedEvent left_button(uint64_t frame, uint32_t phase, float x, float y) {
  ScriptedEvent event = scripted_at(frame, LEFT_BUTTON, x, y);
  event.phase = phase;
  return event;
}

ScriptedEvent with_code(ScriptedEvent event, uint32_t code) {
  event.x = code;
  return event;
}

struct Pair {
  float x = 0;
  float y = 0;
};

// A coordinate or motion: NaN and the infinities do not read, as they
// would stick in the look and the touches.
std::optional<float> finite_number(std::string_view text) {
  const auto v = parse_decimal_f32(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// "X,Y", split at the first comma.
std::optional<Pair> number_pair(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = finite_number(text.substr(0, comma));
  const auto y = finite_number(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Pair{*x, *y};
}

// Whether `count` more events fit in the queue the list is.
bool has_room(const std::vector<ScriptedEvent>& list, uint64_t count) {
  // The size is tested first, so the subtraction cannot wrap, and comparing with the room left
  // avoids a sum that could overflow.
  return list.size() <= MOST_SCRIPTED_EVENTS && count <= MOST_SCRIPTED_EVENTS - list.size();
}

// A name SDL looks up as a C string; one with a NUL inside would be cut
// short there and taken for another.
std::optional<std::string> lookup_name(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// The axis value of V: within -1..1 (NaN as 0), times 32767, truncated.
int16_t axis_value(double v) {
  // clamp would let a NaN through. A V of 0.5 gives 16383.5 and ends as 16383; -1 gives -32767, as
  // far from 0 as +1.
  if (std::isnan(v)) v = 0;
  return saturating_cast<int16_t>(std::clamp(v, -1.0, 1.0) * AXIS_SCALE);
}

// "X,Y1,Y2": a press at the top, the moves, a release at the bottom.
void add_drag(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view text) {
  std::vector<float> numbers;
  for (std::string_view piece : split(text, ',')) {
    if (auto number = finite_number(piece)) numbers.push_back(*number);
  }
  if (numbers.size() != 3) return;
  const uint64_t span = end - from;
  if (span > LONGEST_SPAN) return complain("span too long {}", text);
  const float x = numbers[0];
  const float y1 = numbers[1];
  const float y2 = numbers[2];
  // A span of 10 gives 6 moves, at the frames from + 1 to from + 6; spans of 5 or less give one.
  const uint64_t count = span > DRAG_STILL_FRAMES + 1 ? span - DRAG_STILL_FRAMES : 1;
  if (!has_room(list, count + 2)) return complain("queue full {}", text);
  list.push_back(left_button(from, PRESS, x, y1));
  for (uint64_t j = 1; j <= count; ++j) {
    // The last move, j equal to count, reaches y2. From 100 to 40 in 6 moves the steps are 90, 80,
    // 70, 60, 50 and 40.
    const double y = double(y1) + double(j) * (double(y2) - double(y1)) / double(count);
    list.push_back(left_button(saturating_add(from, j), MOVE, x, narrow_float(y)));
  }
  // Waits for the end of the span, or for the frame after the last move if that is later: for
  // 20-21 the press is at 20, the move at 21 and the release at 22.
  list.push_back(left_button(std::max(saturating_add(from, count + 1), end), RELEASE, x, y2));
}

// One motion of "DX,DY" at every frame of the span.
void add_motion(std::vector<ScriptedEvent>& list, uint8_t kind, uint64_t from, uint64_t end, std::string_view text,
                std::string_view what) {
  const auto motion = number_pair(text);
  if (!motion) return complain("bad {} {}", what, text);
  // parse_key_spec never passes an end below from, so the difference does not wrap.
  if (end - from > LONGEST_SPAN) return complain("span too long {}", text);
  if (!has_room(list, end - from)) return complain("queue full {}", text);
  // The end frame is left out: 5-8 moves at 5, 6 and 7, and a DX of 3 adds up to 9.
  for (uint64_t frame = from; frame < end; ++frame) list.push_back(scripted_at(frame, kind, motion->x, motion->y));
}

void add_mouse_move(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view text) {
  add_motion(list, MOUSE_MOTION, from, end, text, "mouse move");
}

void add_swipe(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view text) {
  add_motion(list, TRACKPAD_MOTION, from, end, text, "trackpad move");
}

void add_pad_button(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view text) {
  const auto name = lookup_name(text);
  const int button = name ? int(SDL_GameControllerGetButtonFromString(name->c_str())) : -1;
  if (button < 0 || uint32_t(button) > LAST_BUTTON) return complain("unknown controller button {}", text);
  // No room test is needed here, as parse_key_spec made sure of two free places before calling.
  list.push_back(with_code(scripted(from, BUTTON, 1), uint32_t(button)));
  list.push_back(with_code(scripted(end, BUTTON, 0), uint32_t(button)));
}

// "NAME" or "NAME=V"; V is 1 when not given.
void add_axis(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view text) {
  const size_t equals = text.find('=');
  const auto name = lookup_name(text.substr(0, equals));
  const int axis = name ? int(SDL_GameControllerGetAxisFromString(name->c_str())) : -1;
  const auto v = equals == std::string_view::npos ? std::optional<double>(1.0) : parse_decimal_f64(text.substr(equals + 1));
  if (axis < 0 || uint32_t(axis) > LAST_AXIS || !v) return complain("bad axis {}", text);
  ScriptedEvent pushed = with_code(scripted(from, AXIS), uint32_t(axis));
  pushed.value = axis_value(*v);
  list.push_back(pushed);
  list.push_back(with_code(scripted(end, AXIS), uint32_t(axis)));
}

// Gets every script no other form took, so a misspelt form such as Hoover:1,2 is reported as an
// unknown key.
void add_key(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t end, std::string_view script) {
  const auto name = lookup_name(script);
  const SDL_Scancode scancode = name ? SDL_GetScancodeFromName(name->c_str()) : SDL_SCANCODE_UNKNOWN;
  if (scancode == SDL_SCANCODE_UNKNOWN) return complain("unknown key name {}", script);
  list.push_back(with_code(scripted(from, KEY, 1), uint32_t(scancode)));
  list.push_back(with_code(scripted(end, KEY, 0), uint32_t(scancode)));
}

// "Hover:X,Y" and "Click:X,Y": the first colon is the sixth character.
bool is_point_form(std::string_view script, std::string_view word) {
  return script.find(':') == word.size() && script.starts_with(word);
}

InputEvent input_event(InputEventKind kind, uint8_t down = 0, uint32_t value = 0) {
  InputEvent event;
  event.kind = kind;
  event.down = down;
  event.value = value;
  return event;
}

InputEvent window_event_of(const ScriptedEvent& scripted, const Letterbox& window) {
  switch (scripted.kind) {
    case KEY:
      return input_event(InputEventKind::Key, scripted.down, scripted.x);
    case BUTTON:
      return input_event(InputEventKind::ControllerButton, scripted.down, scripted.x);
    case AXIS: {
      InputEvent event = input_event(InputEventKind::ControllerAxis, 0, scripted.x);
      // Low byte first: 16383 is 0x3FFF and becomes 0xFF, 0x3F. The unsigned type keeps the sign
      // bits of a negative value as they are.
      const auto value = uint16_t(scripted.value);
      event.aux[0] = uint8_t(value);
      event.aux[1] = uint8_t(value >> 8);
      return event;
    }
    case RIGHT_BUTTON:
      return input_event(InputEventKind::RightButton, scripted.down);
    case MOUSE_MOTION:
    case TRACKPAD_MOTION: {
      const auto kind = scripted.kind == MOUSE_MOTION ? InputEventKind::MouseMotion : InputEventKind::TrackpadMotion;
      InputEvent event = input_event(kind, 0, scripted.x);
      event.second = std::bit_cast<uint32_t>(scripted.y);
      return event;
    }
    case WHEEL:
      return input_event(InputEventKind::Wheel, 0, scripted.x);
    case POSITION:
    case LEFT_BUTTON: {
      const TouchPoint point = screen_point_to_window(window, std::bit_cast<float>(scripted.x), scripted.y);
      if (scripted.kind == POSITION) {
        InputEvent event = input_event(InputEventKind::MousePosition, 0, std::bit_cast<uint32_t>(point.x));
        event.second = std::bit_cast<uint32_t>(point.y);
        return event;
      }
      // The phase takes the value field, so the point moves to second and third, where a
      // MousePosition has it in value and second.
      InputEvent event = input_event(InputEventKind::LeftButton, 0, scripted.phase);
      event.second = std::bit_cast<uint32_t>(point.x);
      event.third = std::bit_cast<uint32_t>(point.y);
      return event;
    }
    default:
      return input_event(InputEventKind::Focus, scripted.down);
  }
}

}  // namespace

void reset_scripted_input_record() { rebuild_record(scripted_queue()); }

// Whole words are tried first, then the point forms, the wheel, the table of prefixes and at last
// a key name; the first that fits decides.
void parse_key_spec(std::vector<ScriptedEvent>& list, uint64_t from, uint64_t to, std::string_view script) {
  // A TO at or before FROM still gives one frame.
  const uint64_t end = std::max(saturating_add(from, 1), to);
  // Covers the forms with one or two events; drags and motions test again with their own count.
  if (!has_room(list, MOST_FIXED_EVENTS)) return complain("queue full {}", script);
  if (script == "Unfocus") {
    list.push_back(scripted(from, FOCUS, 0));
    list.push_back(scripted(end, FOCUS, 1));
    return;
  }
  // Only the release differs: for 10-50 MouseRightClick lets go at 12 and MouseRight at 50.
  if (script == "MouseRightClick" || script == "MouseRight") {
    list.push_back(scripted(from, RIGHT_BUTTON, 1));
    list.push_back(scripted(script == "MouseRight" ? end : saturating_add(from, RIGHT_CLICK_FRAMES), RIGHT_BUTTON, 0));
    return;
  }
  if (is_point_form(script, "Hover") || is_point_form(script, "Click")) {
    const std::string_view text = script.substr(script.find(':') + 1);
    const auto point = number_pair(text);
    if (!point) return complain("bad point {}", text);
    if (script.starts_with("Hover")) {
      list.push_back(scripted_at(from, POSITION, point->x, point->y));
      return;
    }
    list.push_back(left_button(from, PRESS, point->x, point->y));
    // 10-11 releases at 13, 10-30 at 30.
    list.push_back(left_button(std::max(saturating_add(from, SHORTEST_CLICK), end), RELEASE, point->x, point->y));
    return;
  }
  constexpr std::string_view WHEEL_PREFIX = "Wheel:";
  if (script.starts_with(WHEEL_PREFIX)) {
    // A number that does not read leaves the script to the later forms.
    if (auto steps = parse_decimal_i32(script.substr(WHEEL_PREFIX.size()))) {
      // A negative count survives as its 32-bit pattern, -1 as 0xFFFFFFFF.
      list.push_back(with_code(scripted(from, WHEEL), uint32_t(*steps)));
      return;
    }
  }
  static constexpr struct {
    std::string_view prefix;
    void (*add)(std::vector<ScriptedEvent>&, uint64_t, uint64_t, std::string_view);
  } FORMS[] = {
      {"Drag:", add_drag},
      {"MouseMove:", add_mouse_move},
      {"Swipe:", add_swipe},
      {"Pad:", add_pad_button},
      {"Axis:", add_axis},
  };
  for (const auto& form : FORMS) {
    if (script.starts_with(form.prefix)) return form.add(list, from, end, script.substr(form.prefix.size()));
  }
  add_key(list, from, end, script);
}

void parse_key_options(const std::vector<std::string>& args) {
  constexpr std::string_view OPTION = "--key=";
  std::vector<ScriptedEvent> events;
  for (const std::string& arg : args) {
    if (!arg.starts_with(OPTION)) continue;
    const std::string_view text = std::string_view(arg).substr(OPTION.size());
    // The first colon ends the frame range and later ones stay in the script:
    // --key=10-20:Hover:240,160 gives 10, 20 and Hover:240,160. Options without a colon, a dash or
    // two readable frame numbers are passed over.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view frames = text.substr(0, colon);
    const size_t dash = frames.find('-');
    if (dash == std::string_view::npos) continue;
    const auto from = parse_decimal_u64(frames.substr(0, dash));
    const auto to = parse_decimal_u64(frames.substr(dash + 1));
    if (!from || !to) continue;
    parse_key_spec(events, *from, *to, text.substr(colon + 1));
  }
  sort_by_frame(events);
  // The lock is taken only for the swap, which replaces whatever was queued; queue_scripted_input
  // adds instead.
  ScriptedQueue& queue = scripted_queue();
  std::lock_guard guard(queue.lock);
  queue.events = std::move(events);
}

void queue_scripted_input(uint64_t from, uint64_t to, const std::string& script) {
  ScriptedQueue& queue = scripted_queue();
  std::lock_guard guard(queue.lock);
  // Parsing into the live queue makes the room tests count the events still waiting.
  parse_key_spec(queue.events, from, to, script);
  sort_by_frame(queue.events);
}

std::vector<InputEvent> take_due_scripted_events(uint64_t frame, const Letterbox& window) {
  ScriptedQueue& queue = scripted_queue();
  std::lock_guard guard(queue.lock);
  // Late events count as due: with 3, 5 and 9 waiting, frame 6 takes 3 and 5. The search stops at
  // the first later frame, which is why the list must be sorted.
  const auto due_end = std::find_if(queue.events.begin(), queue.events.end(),
                                    [frame](const ScriptedEvent& event) { return event.frame > frame; });
  std::vector<InputEvent> due;
  for (auto event = queue.events.begin(); event != due_end; ++event) due.push_back(window_event_of(*event, window));
  queue.events.erase(queue.events.begin(), due_end);
  return due;
}

}  // namespace zuk::run
