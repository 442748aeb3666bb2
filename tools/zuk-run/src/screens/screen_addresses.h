#pragma once

// Every guest address of the supported game that the runtime watches or
// reads: the game functions its hooks act at and the game data they read.
// Each hook module lists the addresses it acts at from these names, and the
// functions that get an on_trap call are exactly those lists together, so
// no hook can act at an address that is never trapped.

#include <cstdint>

namespace zuk::run {

// Game routines the runtime replaces outright.
inline constexpr uint32_t ALWAYS_ONE_FUNCTION = 0x290EC;
inline constexpr uint32_t ALWAYS_ZERO_FUNCTION = 0x2912C;
inline constexpr uint32_t STACK_ARGUMENT_CALL_FUNCTION = 0x291AC;

// The game's per-frame function.
inline constexpr uint32_t FRAME_FUNCTION = 0xA5428;

// The game's sound object (0 while it has none) and its routine that plays
// a sound by name hash: (object, hash, 0, 0).
inline constexpr uint32_t SOUND_OBJECT_POINTER = 0x238D40;
inline constexpr uint32_t PLAY_SOUND_FUNCTION = 0xA5160;

// The game's question for the action it offers, and where it finds the
// player: the word at PLAYER_POINTER, then the object at that + offset.
inline constexpr uint32_t ACTION_QUERY_FUNCTION = 0xFD418;
inline constexpr uint32_t PLAYER_POINTER = 0x238D20;
inline constexpr uint32_t PLAYER_OBJECT_OFFSET = 28;

// Watched functions without a screen layout; the action context is polled
// while the last two were seen lately.
inline constexpr uint32_t WATCHED_E4B00 = 0xE4B00;
inline constexpr uint32_t WATCHED_A9728 = 0xA9728;
inline constexpr uint32_t WATCHED_A974C = 0xA974C;
inline constexpr uint32_t ACTION_PANEL_FUNCTION = 0xCB910;
inline constexpr uint32_t ACTION_SCREEN_FUNCTION = 0x86D14;

// The watched functions in table order: the five without a layout, then
// the fifteen with a screen layout.
inline constexpr uint32_t WATCHED_FUNCTIONS[] = {
    WATCHED_E4B00, WATCHED_A9728, WATCHED_A974C, ACTION_PANEL_FUNCTION, ACTION_SCREEN_FUNCTION,
    0xDF6D4, 0xD3A38, 0x7B0B4, 0xF55BE, 0xAEE70, 0xBCED0, 0xF72EC, 0x9A76C, 0xA8838, 0xA08C8,
    0xA8A50, 0x9DB26, 0xAECE4, 0x99288, 0xA85A8,
};

inline constexpr uint32_t ACTION_FUNCTIONS[] = {0xC4DF8, 0xC4F68};
inline constexpr uint32_t QTE_FUNCTION = 0xA7934;

// The phone pages in table order, and the phone log.
inline constexpr uint32_t PHONE_PAGE_FUNCTIONS[] = {
    0xD8C28, 0xCECC4, 0xD4C24, 0xCEE08, 0xD7888, 0xD8384, 0xDAD20, 0xCE9B8, 0xD9CDC,
};
inline constexpr uint32_t PHONE_LOG_FUNCTION = 0xD3B38;

inline constexpr uint32_t TAKE_FUNCTIONS[] = {0xCB258, 0xDED7C, 0xC5CC4};
inline constexpr uint32_t DEAD_SCREEN_FUNCTION = 0xB04A4;
inline constexpr uint32_t RESULTS_SCREEN_FUNCTION = 0xB0B50;
// The game's test whether the results screen is ready for input: 0 when it
// is; called with r0 = 0.
inline constexpr uint32_t RESULTS_READY_FUNCTION = 0xDCA78;

// The menu screens in table order.
inline constexpr uint32_t MENU_SCREEN_FUNCTIONS[] = {
    0xD81CC, 0xD4558, 0xCE8B0, 0xD486C, 0xBCFB8, 0xCAF34, 0xD4A38, 0xD5F78, 0xA8710, 0xD1418, 0xD1390,
};

inline constexpr uint32_t SLIDERS_FUNCTION = 0x10AAEC;

// The merchant pages in table order, and the merchant's two close functions.
inline constexpr uint32_t MERCHANT_PAGE_FUNCTIONS[] = {
    0xD1644, 0xCEB10, 0xD17EC, 0xD60E4, 0xDA00C, 0xDA72A, 0xDA79C,
};
inline constexpr uint32_t MERCHANT_CLOSE_FUNCTIONS[] = {0xC60F0, 0xC6190};

inline constexpr uint32_t KEYPAD_FUNCTIONS[] = {0xD253C, 0xD22AC, 0xD2264};

inline constexpr uint32_t MEMO_FUNCTION = 0xB071C;
inline constexpr uint32_t CHAPTER_END_FUNCTION = 0xBD100;
inline constexpr uint32_t MESSAGE_FUNCTION = 0xA95DC;

// The game functions the list menus call: an object's rectangle relative
// to its parent, the save list's scroll, select a row, the list's answer
// for the chosen row, and the game's step after an accepted choice.
inline constexpr uint32_t OBJECT_RECT_FUNCTION = 0xF20F0;
inline constexpr uint32_t SAVE_LIST_SCROLL_FUNCTION = 0xA1684;
inline constexpr uint32_t MENU_SELECT_FUNCTION = 0xA674C;
inline constexpr uint32_t MENU_CHOICE_FUNCTION = 0xF5602;
inline constexpr uint32_t MENU_ACCEPTED_FUNCTION = 0xFB9AC;

// The game's save object; its word +0x2FC counts the unlocked story rows.
inline constexpr uint32_t SAVE_OBJECT_POINTER = 0x238D18;

}  // namespace zuk::run
