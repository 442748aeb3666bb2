#pragma once

// The phone pages: which of the game's nine phone pages is up, what the
// input side needs of the current one (selected row, row rectangles, list
// offset, the page arrows under a point), and the requests the input side
// leaves for the game's own calls to carry out.
//
// Contract: game thread. The input side never calls the game: it sets the
// request cells of screen_cells(), map_pan() and the pointer state, and
// phone_hook and phone_log_hook take them inside the game's calls, each
// request at most once. The page-state slot, the pointer state and the map
// pan timing each have a lock of their own, held only to copy or update the
// record and never across a guest call. Every guest call keeps r0-r3, r12,
// lr and sp as they were, and once the guest has stopped no further guest
// code runs.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "screens/prompt_badges.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

struct RuntimeState;
struct GuestMemory;

// The rows of the page table, in table order; rows 0 to 2 are the lists.
enum class PhonePageRow : uint8_t {
  Items = 0,
  Log = 1,
  KeyItems = 2,
  Map = 3,
  Options = 4,
  ItemActions = 5,
  Examine = 6,
  Confirm = 7,
  Note = 8,
};

inline constexpr size_t PHONE_PAGE_COUNT = 9;

// One row of the page table: the page's layout and game function (fixed),
// when its function last ran and with which page object.
struct PhonePage {
  const ScreenLayout* layout = nullptr;
  std::atomic<FrameStamp> stamp{0};
  uint32_t function = 0;
  std::atomic<uint32_t> page{0};
};

// The PHONE_PAGES table, in the order of PhonePageRow.
std::span<PhonePage> phone_pages();

// The row with the greatest stamp (the later row on ties) when that stamp
// is set and the frame is below it + `frames`; null otherwise.
const PhonePage* latest_phone_page(uint64_t frame, uint64_t frames);

// The map page's current floor (from 0) and floor count; both 0 while the
// page has no map.
struct MapFloors {
  uint32_t floor = 0;
  uint32_t count = 0;
};
MapFloors map_floors(const GuestMemory& memory, uint32_t page);

// The note page's current page (from 0) and page count; both 0 while it
// has no pages object.
struct NotePages {
  uint32_t current = 0;
  uint32_t total = 0;
};
NotePages note_pages(const GuestMemory& memory, uint32_t page);

// What the input side reads of the current page.
struct PhonePageState {
  PhonePageRow page = PhonePageRow::Items;
  // Only while it lies below row_count.
  std::optional<uint32_t> selected;
  // The item actions and confirm pages only, one per row.
  std::vector<ScreenRect> row_rects;
  // At most 64.
  uint32_t row_count = 0;
  // List pages: how far the selected row lies below the list's template
  // row, once the list has settled; 0 otherwise.
  float list_offset = 0;
  bool operator==(const PhonePageState&) const = default;
};

// The mouse pointer while it is shown on the map, in 480 x 320 units.
struct PointerState {
  uint32_t shown = 0;
  float x = 0;
  float y = 0;
};

// The map's pan velocity of this frame, each axis in -1..1.
struct MapPan {
  std::atomic<float> x{0};
  std::atomic<float> y{0};
};

MapPan& map_pan();

void set_pointer_state(const PointerState& state);

// The layout of the latest page within 5 frames; null when none is up.
const ScreenLayout* current_phone_page(uint64_t frame);

// A copy of the current page's state when it describes that layout.
std::optional<PhonePageState> phone_page_state(const ScreenLayout& layout);

struct PhoneArrowHit {
  bool hit = false;
  // +1 next, -1 previous, 0 a control that steps nowhere.
  int8_t step = 0;
  bool operator==(const PhoneArrowHit&) const = default;
};

// The map floor arrow or note page arrow under a point of the screen.
PhoneArrowHit phone_arrow_at(const RuntimeState& state, uint64_t frame, float x, float y);

// The map floor arrow under the shown pointer; none otherwise.
std::optional<ScreenRect> phone_arrow_hover_rect(const RuntimeState& state, uint64_t frame);

}  // namespace zuk::run
