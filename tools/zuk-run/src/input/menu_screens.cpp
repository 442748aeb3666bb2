/*
 * Runs one frame of a menu-like screen: input in InputState first moves the selection, and
 * confirm, back and the page buttons then act on the result. The selection is kept as a label, not
 * an index, so the steps look it up again in the items of this frame. Steps that read the wheel,
 * the right click or a pointer move also clear it, which keeps one event from acting twice. Button
 * presses are only scheduled along the way; perform_due_taps runs near the end and can cut the
 * frame short. Credits and unlock screens go to skip_screen instead.
 */
#include "input/menu_screens.h"

#include <algorithm>
#include <cmath>

#include "audio/sound.h"
#include "core/runtime_state.h"
#include "input/bindings.h"
#include "input/hit_tests.h"
#include "input/input.h"
#include "input/navigation.h"
#include "input/phone_screens.h"
#include "input/screen_input.h"
#include "input/take_dead_screens.h"
#include "screens/action_hooks.h"
#include "screens/list_menus.h"
#include "screens/option_sliders.h"
#include "screens/screen_requests.h"

namespace zuk::run {

namespace {

// The prompt row's hint kinds.
constexpr uint8_t HINT_MOVE = 0, HINT_ADJUST = 1, HINT_PAGE = 2, HINT_SELECT = 3, HINT_READ = 4, HINT_BACK = 5;
constexpr uint8_t HINT_CLOSE = 6, HINT_QUIT = 7, HINT_NEXT = 8, HINT_SKIP = 9, HINT_CONTINUE = 10;

// The prompt row's left edge and bottom on the 480 x 320 screen.
constexpr float PROMPT_ROW_X = 4;
constexpr float PROMPT_ROW_BOTTOM = 316;

// The save list shows 5 rows of 40 units; paging moves by the 5.
constexpr int64_t SAVE_ROW_HEIGHT = 40;
constexpr int64_t SAVE_VISIBLE_ROWS = 5;
constexpr int32_t SAVE_PAGE_ROWS = 5;

// Centres closer than this along the direction are not ahead; spreads
// within it count as one line.
constexpr float AHEAD_MIN = 1;
constexpr float AXIS_SPREAD = 8;

// The highlight rings of the radio's two round corner buttons.
constexpr ScreenRect RADIO_LEFT_RING{5.4f, 279.4f, 35.2f, 33.2f};
constexpr ScreenRect RADIO_RIGHT_RING{439.4f, 279.4f, 35.2f, 33.2f};

// The right and bottom edges are outside: an item at x 10 with width 20 holds 10 up to just below
// 30, so of two touching items one at most holds a point.
bool holds(const ScreenItem& item, float x, float y) {
  return x >= item.x && x < item.x + item.w && y >= item.y && y < item.y + item.h;
}

float centre_x(const ScreenItem& item) { return item.x + item.w / 2; }
float centre_y(const ScreenItem& item) { return item.y + item.h / 2; }

// The first match counts when labels repeat. A label left over from another screen finds nothing,
// so callers treat it like no selection.
std::optional<size_t> index_of(std::span<const ScreenItem> items, std::optional<std::string_view> label) {
  if (!label) return std::nullopt;
  const auto found = std::find_if(items.begin(), items.end(), [&](const ScreenItem& item) { return item.label == *label; });
  if (found == items.end()) return std::nullopt;
  return size_t(found - items.begin());
}

size_t available_count(std::span<const ScreenItem> items) {
  return size_t(std::count_if(items.begin(), items.end(), item_available));
}

// What the handler knows of the screen for the whole frame.
struct MenuScreenFacts {
  const ScreenLayout* layout = nullptr;
  // A view into the items of the ScreenView, not a copy, so the facts must not outlive them.
  std::span<const ScreenItem> items;
  bool save_list = false;
  bool phone_list = false;
  // The phone pages with previous and next page buttons.
  bool paged_phone = false;
  uint32_t page_count = 0;
};

bool is(const ScreenLayout* layout, std::string_view name) { return layout && layout->name == name; }

MenuScreenFacts facts_of(const ScreenView& view) {
  MenuScreenFacts f;
  f.layout = view.layout;
  f.items = view.items;
  f.save_list = is(view.layout, "save list");
  f.phone_list = phone_list_page(view.layout);
  f.paged_phone = view.layout && view.layout->name.starts_with("phone: ") && view.layout->previous_page;
  f.page_count = view.page ? view.page->row_count : 0;
  return f;
}

// Where E pages instead of confirming.
bool e_pages(const MenuScreenFacts& f) { return f.save_list || (f.layout && f.layout->previous_page); }

void tap_button(InputState& state, uint64_t frame, const ScreenItem& button) {
  input_log_format("menu: {}, frame {}", button.label, frame);
  schedule_tap(state, frame, button);
}

void select(InputState& state, const ScreenItem* item) {
  state.selected_item = item ? std::optional<std::string_view>(item->label) : std::nullopt;
}

// The first available item under a pointer update.
void hover(InputState& state, std::span<const ScreenItem> items) {
  // The notice is consumed even when it hits no item, so one pointer move acts in one frame and
  // later key presses keep their selection.
  if (state.pointer_move_notice.set == 0) return;
  const FlaggedPoint notice = state.pointer_move_notice;
  state.pointer_move_notice = {};
  for (const ScreenItem& item : items) {
    if (item_available(item) && holds(item, notice.x, notice.y)) return select(state, &item);
  }
}

// The wheel scrolls the save list by whole rows, and the selection
// stays among the rows shown.
void save_list_wheel(InputState& state, const MenuScreenFacts& f) {
  if (!f.save_list || f.items.empty()) return;
  MenuCells& cells = menu_cells();
  if (state.wheel != 0) {
    // The furthest offset that still fills the window: 12 rows give (12 - 5) * 40 = 280, and 5
    // rows or fewer give 0, so nothing scrolls.
    const int64_t max = std::max<int64_t>(int64_t(menu_item_count()) - SAVE_VISIBLE_ROWS, 0) * SAVE_ROW_HEIGHT;
    const double rows = double(cells.menu_scroll_offset.load()) / double(SAVE_ROW_HEIGHT);
    // A positive wheel scrolls up. From between rows the rounding makes one notch end on the next
    // row edge: at offset 100 (2.5 rows), wheel -1 floors to 2 and goes to 120, wheel 1 ceils to 3
    // and goes to 80.
    const int64_t top = int64_t(state.wheel < 0 ? std::floor(rows) : std::ceil(rows));
    const int32_t old = cells.menu_scroll_offset.load();
    const int32_t offset = int32_t(std::clamp<int64_t>((top - state.wheel) * SAVE_ROW_HEIGHT, 0, max));
    cells.menu_scroll_offset.store(offset);
    if (offset != old) cells.menu_scroll_pending.store(true);
    state.wheel = 0;
  }
  // Runs without a wheel turn too, so the selection follows a scroll made elsewhere. The clamped
  // row is raised to 0 before the cast, because a negative one would become a huge size_t.
  if (const std::optional<size_t> index = index_of(f.items, state.selected_item)) {
    const size_t visible = size_t(std::max(clamp_to_visible_rows(int32_t(*index)), 0));
    if (visible < f.items.size()) select(state, &f.items[visible]);
  }
}

// A sideways push on a slider row asks its slider for a step,
// unless the slider is already at that end. True when a step was asked.
bool slider_step(const ScreenLayout* layout, const ScreenItem* selected, int32_t dx) {
  if (!layout || !layout->sliders || dx == 0 || !selected) return false;
  const std::optional<uint8_t> slider = parse_slider_name(selected->label);
  if (!slider) return false;
  OptionSliders& sliders = option_sliders();
  const uint32_t at = sliders.slider_state[*slider].load();
  // Only the push towards the reached end is refused: at the minimum dx -1 returns false, while dx
  // 1 is still stored.
  if ((at == SLIDER_AT_MINIMUM && dx < 0) || (at == SLIDER_AT_MAXIMUM && dx > 0)) return false;
  sliders.slider_step_request[*slider].store(dx);
  return true;
}

// The selection follows the navigation direction, at once on a new
// press and then at the repeat times.
void move_selection(InputState& state, const ScreenView& view, const MenuScreenFacts& f, uint64_t frame,
                    double now) {
  const NavStep step = timed_menu_direction(state, now);
  if (!step.acts) return;
  const NavDirection d = step.direction;
  const std::optional<size_t> index = index_of(f.items, state.selected_item);
  const ScreenItem* selected = index ? &f.items[*index] : nullptr;
  std::optional<ScreenItem> target;
  // The save list moves by list order, so rows outside the window can be reached and a sideways
  // push finds no target; elsewhere the item positions decide.
  if (f.save_list) {
    if (d.dy != 0 && selected) target = neighbour_item(f.items, selected->label, d.dy);
  } else if (selected) {
    target = nearest_item_in_direction(f.items, d.dx, d.dy, *selected);
  }
  if (f.phone_list && d.dy != 0) phone_list_step(state, view, step, frame);
  const bool stepped = slider_step(f.layout, selected, d.dx);

  const std::optional<std::string_view> before = state.selected_item;
  if (target) {
    state.selected_item = target->label;
  } else if (!selected) {
    state.selected_item = first_available_item(f.items);
  }
  // The dud marks a new press that changed nothing. Repeats stay quiet, so holding down on the
  // last item sounds once, and a slider step counts as a change.
  if (!step.new_press || state.selected_item != before || stepped) return;
  // On a phone page with rows an up or down push has already gone to phone_list_step, so the
  // unchanged label here does not mean it failed.
  if (f.phone_list && d.dy != 0 && f.page_count != 0) return;
  queue_ui_sound("ui_dud");
}

// "page back" and "page on" move the save list's selection by 5.
void page_save_list(InputState& state, const MenuScreenFacts& f, uint64_t frame) {
  if (!f.save_list) return;
  const bool back = latch_binding(state, Binding::PageBack);
  const bool on = latch_binding(state, Binding::PageOn);
  if (f.items.size() <= size_t(SAVE_PAGE_ROWS)) return;
  // Back runs before on, each from the selection the last one left: with 12 rows and row 2
  // selected, both in one frame go to 0 and then 5.
  for (const int32_t step : {-1, 1}) {
    if (!(step < 0 ? back : on)) continue;
    const std::optional<size_t> index = index_of(f.items, state.selected_item);
    if (!index) {
      queue_ui_sound("ui_dud");
      continue;
    }
    // A short last page still moves: from row 9 of 12 paging on reaches 14, clamped to 11. From 11
    // it stays put and sounds the dud.
    const int64_t j = std::clamp<int64_t>(int64_t(*index) + SAVE_PAGE_ROWS * step, 0, int64_t(f.items.size()) - 1);
    if (size_t(j) == *index) {
      queue_ui_sound("ui_dud");
      continue;
    }
    const ScreenItem& item = f.items[size_t(j)];
    state.selected_item = item.label;
    // Must be cleared here: selection_changed scrolls to the row only while the pointer is hidden.
    state.pointer_shown = false;
    input_log_format("menu: page to {}, frame {}", item.label, frame);
  }
}

// A new selection sounds and, moved by keys on the save list,
// scrolls into view.
void selection_changed(InputState& state, const MenuScreenFacts& f, std::optional<std::string_view> start) {
  // start is the label from before any step of this frame, so several moves in one frame make one
  // sound, and a move that returns to it makes none.
  if (state.selected_item == start || f.phone_list) return;
  queue_ui_sound("ui_highlight");
  state.page_repeat.reset();
  // A row picked with the pointer shown is not scrolled to; moving the list would put another row
  // under the pointer.
  if (!f.save_list || state.pointer_shown || f.items.empty()) return;
  if (const std::optional<size_t> index = index_of(f.items, state.selected_item)) {
    scroll_menu_to_row(int32_t(*index));
    state.scroll_offset_seen = menu_cells().menu_scroll_offset.load();
  }
}

// "confirm" presses the selected item, or the screen's forward
// button when nothing is selected.
void confirm(InputState& state, const ScreenView& view, const MenuScreenFacts& f, uint64_t frame) {
  // Where E pages, the confirm binding without E is used, so one press of E cannot both page and
  // confirm.
  if (!latch_binding(state, e_pages(f) ? Binding::ConfirmWithoutE : Binding::Confirm)) return;
  state.pointer_shown = false;
  const bool key_items = is(f.layout, "phone: key items");
  if (f.phone_list && !key_items && f.page_count == 0) queue_ui_sound("ui_dud");
  if (!f.layout) {
    state.shut_pending.reset();
    return;
  }
  // The key items page ignores the selection, so confirm there can only tap the extra button, if
  // there is one.
  const std::optional<size_t> index = key_items ? std::nullopt : index_of(f.items, state.selected_item);
  const ScreenItem* target = index ? &f.items[*index] : nullptr;
  if (!target && f.layout->extra) target = &*f.layout->extra;
  if (!target) return;
  input_log_format("menu: press {}, frame {}", target->label, frame);
  // A list menu row goes out as a request. When request_menu_row returns false, the code falls
  // through to the tap below, so the press is not lost.
  if (index && view.source == ItemSource::ListMenu && request_menu_row(*f.layout, target->label)) return;
  if (index && view.source == ItemSource::PhonePage) {
    screen_cells().phone_row_request.store(uint32_t(*index + 1));
    return;
  }
  schedule_tap(state, frame, *target);
}

// "back" or a right click taps the back button; on the title a
// back press opens the quit dialog instead. True when the dialog opened.
bool back(InputState& state, const MenuScreenFacts& f, uint64_t frame, double now) {
  const bool pressed = latch_binding(state, f.paged_phone ? Binding::BackOnPagedPhone : Binding::Back);
  // The right click is cleared whatever the screen, also on the title, where only the binding
  // opens the dialog. Left set, it could trigger back on a later screen.
  const bool right_click = state.right_click;
  state.right_click = false;
  if (f.layout && f.layout->kind == ScreenKind::Title) {
    if (!pressed) return false;
    input_log_format("menu: quit dialog, frame {}", frame);
    open_quit_dialog(state, now);
    return true;
  }
  if ((pressed || right_click) && f.layout && f.layout->back) {
    input_log_format("menu: back {}, frame {}", f.layout->back->label, frame);
    schedule_tap(state, frame, *f.layout->back);
  }
  return false;
}

// The page actions tap the screen's page buttons.
void page_buttons(InputState& state, const MenuScreenFacts& f, uint64_t frame) {
  // Without a previous page button nothing is latched here. With one, the page on binding is
  // latched even if the next button is missing, since the latch comes first in the test.
  if (!f.layout || !f.layout->previous_page) return;
  if (latch_binding(state, Binding::PageBack)) tap_button(state, frame, *f.layout->previous_page);
  if (latch_binding(state, Binding::PageOn) && f.layout->next_page) tap_button(state, frame, *f.layout->next_page);
}

ControlHint hint(uint8_t kind, uint8_t variant = 0, std::string arms = {}) { return {kind, variant, std::move(arms)}; }

std::vector<ControlHint> prompt_entries(const MenuScreenFacts& f) {
  std::vector<ControlHint> entries;
  const ScreenLayout* layout = f.layout;
  if (!layout) return entries;
  if (layout->kind == ScreenKind::Story) {
    entries.push_back(hint(HINT_NEXT));
    if (layout->back) entries.push_back(hint(HINT_SKIP));
    return entries;
  }
  if (layout->kind != ScreenKind::Menu && layout->kind != ScreenKind::Title) return entries;
  const size_t usable = available_count(f.items);
  if (f.phone_list) {
    entries.push_back(hint(HINT_MOVE, 0, "ud"));
  } else if (is(layout, "phone: map")) {
    entries.push_back(hint(HINT_MOVE, 0, "udlr"));
  } else if (usable >= 2) {
    entries.push_back(hint(HINT_MOVE, 0, std::string(navigation_axes(f.items))));
  }
  // The save list gets the hint from 6 rows on, the same limit page_save_list uses; with 5 rows
  // paging does nothing.
  if (layout->previous_page || (f.save_list && f.items.size() > size_t(SAVE_PAGE_ROWS))) {
    entries.push_back(hint(HINT_PAGE));
  }
  if (layout->sliders) entries.push_back(hint(HINT_ADJUST));
  const bool selectable = f.phone_list ? f.page_count != 0 : usable != 0;
  if (selectable && !is(layout, "phone: key items")) {
    entries.push_back(hint(is(layout, "phone: log") ? HINT_READ : HINT_SELECT, f.save_list ? 1 : 0));
  }
  if (layout->kind == ScreenKind::Title) {
    entries.push_back(hint(HINT_QUIT));
  } else if (is(layout, "phone: note")) {
    entries.push_back(hint(HINT_CLOSE));
  } else if (layout->back) {
    entries.push_back(hint(HINT_BACK));
  }
  return entries;
}

// The prompt row, then the notices.
ScreenInputFrame frame_of(RuntimeState& runtime, const InputState& state, const ScreenView& view, double now,
                          const std::vector<ControlHint>& entries) {
  ScreenInputFrame out;
  if (!entries.empty()) {
    out.items = prompt_row_items(state.controller_scheme, entries, PROMPT_ROW_X, PROMPT_ROW_BOTTOM);
  }
  append_notices(out, runtime, now);
  out.mode = view.layout && view.layout->kind == ScreenKind::Radio ? INPUT_MODE_RADIO : INPUT_MODE_OTHER;
  out.draw_pointer = view.recently_up;
  return out;
}

// The radio's corner button under the shown pointer, else the selected item.
std::optional<ScreenRect> highlight_rect(const InputState& state, const MenuScreenFacts& f, uint64_t frame) {
  if (f.layout && f.layout->kind == ScreenKind::Radio) {
    if (state.pointer.set == 0 || !state.pointer_shown) return std::nullopt;
    const std::optional<CornerSide> side = round_button_at(state.pointer.x, state.pointer.y, frame);
    if (!side) return std::nullopt;
    return *side == CornerSide::Left ? RADIO_LEFT_RING : RADIO_RIGHT_RING;
  }
  const std::optional<size_t> index = index_of(f.items, state.selected_item);
  if (!index) return std::nullopt;
  const ScreenItem& item = f.items[*index];
  return ScreenRect{item.x, item.y, item.w, item.h};
}

// The credits and unlock screens: only their one button, pressed long.
std::optional<ScreenInputFrame> skip_screen(RuntimeState& runtime, Cpu& cpu, InputState& state, uint64_t frame,
                                            double now, const ScreenView& view) {
  const ScreenLayout& layout = *view.layout;
  // Pointer moves and wheel turns mean nothing here; dropping them keeps them from acting on the
  // next screen.
  state.pointer_move_notice = {};
  state.wheel = 0;
  const bool confirmed = latch_binding(state, Binding::Confirm);
  const bool backed = latch_binding(state, Binding::Back);
  const bool right_click = state.right_click;
  state.right_click = false;
  const bool credits = layout.kind == ScreenKind::Credits;
  const std::optional<ScreenItem>& button = credits ? layout.back : layout.extra;
  if (button && (credits ? backed || right_click : confirmed)) {
    input_log_format("menu: {}, frame {}", button->label, frame);
    schedule_long_tap(state, frame, *button);
  }
  phone_list_arrows(state, view, now);
  phone_map_frame(state, view);
  if (!perform_due_taps(runtime, cpu, state, frame)) return std::nullopt;
  publish_menu_highlight(&layout, std::nullopt);
  return frame_of(runtime, state, view, now, {hint(credits ? HINT_SKIP : HINT_CONTINUE)});
}

}  // namespace

std::optional<ScreenItem> nearest_item_in_direction(std::span<const ScreenItem> items, int32_t dx, int32_t dy,
                                                    const ScreenItem& from) {
  const float cx = centre_x(from), cy = centre_y(from);
  std::optional<ScreenItem> best;
  float best_score = 0;
  for (const ScreenItem& item : items) {
    if (!item_available(item)) continue;
    const float vx = centre_x(item) - cx, vy = centre_y(item) - cy;
    const float along = vx * float(dx) + vy * float(dy);
    // This also drops the start item itself, whose distance ahead is 0. With dx and dy both 0
    // nothing is ahead and the result is none.
    if (along <= AHEAD_MIN) continue;
    // Moving aside costs double. Pushing down from (0, 0), a centre at (0, 40) scores 40, and one
    // at (30, 20) scores 20 + 2 * 30 = 80, so the straight one wins though the other is nearer.
    const float score = along + 2 * std::fabs(vx * float(dy) - vy * float(dx));
    if (!best || score < best_score) {
      best = item;
      best_score = score;
    }
  }
  return best;
}

std::optional<ScreenItem> neighbour_item(std::span<const ScreenItem> items, std::string_view label, int32_t step) {
  const std::optional<size_t> i = index_of(items, label);
  if (!i) return std::nullopt;
  // Clamping instead of wrapping: step 1 from the last of 3 items gives 3, clamped to 2, the same
  // index, so none is returned. Availability is not checked.
  const int64_t j = std::clamp<int64_t>(int64_t(*i) + step, 0, int64_t(items.size()) - 1);
  if (size_t(j) == *i) return std::nullopt;
  return items[size_t(j)];
}

std::string_view navigation_axes(std::span<const ScreenItem> items) {
  if (items.empty()) return "ud";
  const auto [min_x, max_x] = std::minmax_element(
      items.begin(), items.end(), [](const ScreenItem& a, const ScreenItem& b) { return centre_x(a) < centre_x(b); });
  const auto [min_y, max_y] = std::minmax_element(
      items.begin(), items.end(), [](const ScreenItem& a, const ScreenItem& b) { return centre_y(a) < centre_y(b); });
  // Unavailable items count too. Centres at x 100 and 104 differ by 4, within 8, and count as one
  // column, so the answer is up and down whatever the heights.
  if (centre_x(*max_x) - centre_x(*min_x) <= AXIS_SPREAD) return "ud";
  return centre_y(*max_y) - centre_y(*min_y) > AXIS_SPREAD ? "udlr" : "lr";
}

std::optional<ScreenInputFrame> handle_menu_screen(RuntimeState& runtime, Cpu& cpu, InputState& state,
                                                   uint64_t frame, double now, const ScreenView& view) {
  if (view.layout && (view.layout->kind == ScreenKind::Credits || view.layout->kind == ScreenKind::Unlock)) {
    return skip_screen(runtime, cpu, state, frame, now, view);
  }
  const MenuScreenFacts f = facts_of(view);
  // Taken before hover and the wheel, so selection_changed sees their moves as well as those of
  // the keys.
  const std::optional<std::string_view> start = state.selected_item;

  hover(state, f.items);
  save_list_wheel(state, f);
  phone_list_arrows(state, view, now);
  // A wheel turned where nothing scrolls is dropped, not saved up for the
  // next list.
  state.wheel = 0;
  phone_map_frame(state, view);
  if (!phone_floor_and_note(state, view, frame)) {
    move_selection(state, view, f, frame, now);
    page_save_list(state, f, frame);
  }
  selection_changed(state, f, start);
  // After all the moves, so a push and a confirm in the same frame press the newly selected item.
  confirm(state, view, f, frame);
  phone_shut(state, view, frame);
  // The dialog takes over at once: page buttons, due taps and the highlight are skipped for this
  // frame.
  if (back(state, f, frame, now)) return handle_quit_dialog(runtime, state, frame, now);
  page_buttons(state, f, frame);
  if (!perform_due_taps(runtime, cpu, state, frame)) return std::nullopt;

  publish_menu_highlight(f.layout, state.selected_item);
  ScreenInputFrame out = frame_of(runtime, state, view, now, prompt_entries(f));
  out.selection = highlight_rect(state, f, frame);
  return out;
}

}  // namespace zuk::run
