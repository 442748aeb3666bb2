#pragma once

// The screen the screen input machine found this frame, as its handlers
// take it: the layout, the items it shows and where they came from.

#include <optional>
#include <vector>

#include "screens/phone.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

// Where a screen's items come from.
enum class ItemSource : uint8_t {
  // The layout's own items.
  Layout,
  // The rows "row 1" to "row 12" of a list menu.
  ListMenu,
  // The rows a phone page shows now.
  PhonePage,
};

struct ScreenView {
  // Null: no screen is up.
  const ScreenLayout* layout = nullptr;
  std::vector<ScreenItem> items;
  ItemSource source = ItemSource::Layout;
  // The phone page's state, on the phone pages that have one.
  std::optional<PhonePageState> page;
  // A screen was up this frame or within the last 15.
  bool recently_up = false;
};

}  // namespace zuk::run
