/*
 * Joins the guest addresses of the screen hooks into one flat list, built anew on each call, from
 * single constants and address groups alike.
 */
#include "screens/game_screens.h"

#include "screens/screen_addresses.h"

namespace zuk::run {

namespace {

void append(std::vector<uint32_t>& list, std::span<const uint32_t> addresses) {
  list.insert(list.end(), addresses.begin(), addresses.end());
}

}  // namespace

std::vector<uint32_t> screen_hook_addresses() {
  // Nothing is sorted or deduplicated: an address that stands in two groups appears twice, in the
  // order of the pushes below.
  std::vector<uint32_t> list;
  append(list, WATCHED_FUNCTIONS);
  append(list, ACTION_FUNCTIONS);
  list.push_back(QTE_FUNCTION);
  append(list, PHONE_PAGE_FUNCTIONS);
  list.push_back(PHONE_LOG_FUNCTION);
  append(list, TAKE_FUNCTIONS);
  list.push_back(DEAD_SCREEN_FUNCTION);
  list.push_back(RESULTS_SCREEN_FUNCTION);
  append(list, MENU_SCREEN_FUNCTIONS);
  list.push_back(SLIDERS_FUNCTION);
  append(list, MERCHANT_PAGE_FUNCTIONS);
  append(list, MERCHANT_CLOSE_FUNCTIONS);
  append(list, KEYPAD_FUNCTIONS);
  for (uint32_t address : {MEMO_FUNCTION, CHAPTER_END_FUNCTION, MESSAGE_FUNCTION}) list.push_back(address);
  return list;
}

}  // namespace zuk::run
