/*
 * Gives callers a fixed empty answer to each query, so they find no rows, pages or icon, while the
 * one shared cell record is real storage.
 */
#include "input/screen_seams.h"

namespace zuk::run {

MenuInputCells& menu_input_cells() {
  // Built on first use and shared by all callers.
  static MenuInputCells cells;
  return cells;
}

std::span<const ScreenItem> menu_items_of(std::string_view) { return {}; }
uint32_t menu_item_count() { return 0; }
void request_menu_row(std::string_view, std::string_view) {}
std::optional<uint32_t> parse_row_name(std::string_view) { return std::nullopt; }
std::optional<uint32_t> menu_screen_row(std::string_view) { return std::nullopt; }

std::optional<PhoneListView> phone_page_state(const ScreenLayout&) { return std::nullopt; }
std::optional<int32_t> phone_arrow_at(const ScreenLayout&, float, float) { return std::nullopt; }

uint32_t action_icon_hash() { return 0; }

}  // namespace zuk::run
