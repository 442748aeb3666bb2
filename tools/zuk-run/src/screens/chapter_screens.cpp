/*
 * Follows the game's memo, chapter-end and message screens and carries out taps on them through
 * the game's own functions. The hook works out which screen a call belongs to, asks its page
 * object for the state, and then opens, closes or serves it. Opening must come first: it stores
 * the object, message page and generation that serving and drawing rely on.
 * chapter_screen_controls reads the same shared state to choose the buttons for whichever screen
 * is up.
 */
#include "screens/chapter_screens.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "audio/sound.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/game_screens.h"
#include "screens/native_calls.h"
#include "screens/screen_addresses.h"
#include "screens/screen_object.h"
#include "screens/screen_requests.h"

namespace zuk::run {

namespace {

// The message object's answer at +16 while its screen is up.
constexpr uint32_t MESSAGE_SHOWN_METHOD = 16;
constexpr uint32_t MESSAGE_SHOWN = 3;
constexpr uint32_t PAGE_DONE_METHOD = 40;

constexpr uint32_t MESSAGE_CONFIRM_FUNCTION = 0xA97BC;
// The zeroed block 0xA97BC gets on the guest stack.
constexpr uint32_t MESSAGE_BLOCK_BYTES = 32;
constexpr uint32_t CHAPTER_CONTINUE_FUNCTION = 0x95264;
constexpr uint32_t WORLD_POINTER = 0x238D20;
constexpr uint32_t MEMO_PREVIOUS_FUNCTION = 0xBFD28;
constexpr uint32_t MEMO_NEXT_FUNCTION = 0xBFD10;

constexpr uint32_t MESSAGE_PAGE_OFFSET = 152;

constexpr Rgb GREY = {0.745f, 0.753f, 0.753f};

enum class Chapter { Memo, ChapterEnd, Message };

// Ties one screen to its shared state. The two references point into the process-wide objects, so
// writes through a copy still reach them.
struct Followed {
  Chapter which;
  std::string_view name;
  ScreenPresence& presence;
  ChapterScreen& screen;
};

Followed followed(Chapter which) {
  NativeScreens& native = native_screens();
  ChapterScreenState& chapter = chapter_screens();
  switch (which) {
    case Chapter::Memo: return {which, "memo", native.memo, chapter.memo};
    case Chapter::ChapterEnd: return {which, "chapter end", native.chapter_end, chapter.chapter_end};
    case Chapter::Message: break;
  }
  return {which, "message", native.message, chapter.message};
}

// Tells only whether the act is present, so several confirms queued together count as one.
bool wants(const std::vector<ScreenRequest>& requests, MenuAct code) {
  return std::find(requests.begin(), requests.end(), ScreenRequest(ScreenRequest::Act{code})) != requests.end();
}

struct MemoPages {
  uint32_t current = 0;
  int32_t count = 0;
};

// A memo without a list has 0 pages. The count is read as signed 16-bit, so it can come out
// negative; the current page is unsigned and starts at 0.
MemoPages memo_pages(const GuestMemory& memory, uint32_t object) {
  const uint32_t list = memory.read_u32(object + 188);
  return {memory.read_u16(object + 192), list == 0 ? 0 : int16_t(memory.read_u16(list + 48))};
}

// Asks the page object's method at +40 to finish with 0.
void finish_page(const GuestMemory& memory, Cpu& cpu, uint32_t page_object) {
  const uint32_t args[] = {page_object, 0};
  call_guest_function(cpu, object_method(memory, page_object, PAGE_DONE_METHOD), args);
}

// The confirm of a message page: 0xA97BC gets a zeroed block below the
// caller's stack, which is given back whatever the call did.
void confirm_message(const GuestMemory& memory, Cpu& cpu, uint32_t object, uint32_t page_object) {
  // The sound is queued ahead of the guest call, so it is heard even if the guest stops inside it.
  queue_ui_sound("ui_select");
  const uint32_t sp = cpu.r[13];
  const uint32_t block = sp - MESSAGE_BLOCK_BYTES;
  // Lowered before the call so that the called function's own stack use falls below the block.
  cpu.r[13] = block;
  for (uint32_t offset = 0; offset < MESSAGE_BLOCK_BYTES; offset += 4) memory.write_u32(block + offset, 0);
  const uint32_t args[] = {object, block, page_object};
  call_guest_function(cpu, MESSAGE_CONFIRM_FUNCTION, args);
  cpu.r[13] = sp;
}

void message_up(const GuestMemory& memory, Cpu& cpu, uint32_t object, uint32_t page_object,
                const std::vector<ScreenRequest>& requests) {
  ChapterScreenState& chapter = chapter_screens();
  const uint32_t page = memory.read_u32(object + MESSAGE_PAGE_OFFSET);
  // The exchange notices the change and records it in one step. If the page word goes from 5 to 6
  // while a Go is waiting, that Go is dropped and the new generation applies to the next take.
  if (chapter.message_page.exchange(page) != page) {
    // Requests queued for the page before are void.
    chapter.message.generation.store(open_screen_generation());
    return;
  }
  if (wants(requests, MenuAct::Go)) confirm_message(memory, cpu, object, page_object);
}

// The second test follows a pointer at +148 and is reached only once the byte at +192 is set.
bool results_shown(const GuestMemory& memory, uint32_t object) {
  return memory.read_u8(object + 192) != 0 && memory.read_u32(memory.read_u32(object + 148) + 156) == 0;
}

void chapter_end_up(const GuestMemory& memory, Cpu& cpu, uint32_t object, uint32_t page_object,
                    const std::vector<ScreenRequest>& requests) {
  // The taps were already taken by the hook, so a Go made before the results are shown is lost,
  // not saved up.
  if (!results_shown(memory, object)) return;
  ChapterScreenState& chapter = chapter_screens();
  // Logged once per opening; open_screen clears both flags again.
  if (!chapter.results_ready.exchange(true)) input_log("chapter results ready");
  if (chapter.results_confirmed.load() || !wants(requests, MenuAct::Go)) return;
  // Set before the game is called, so the confirm happens once per opening even if the screen
  // stays up for more frames. It also takes the Continue button away.
  chapter.results_confirmed.store(true);
  queue_ui_sound("ui_select");
  // Zero means there is nothing to pass on and the page is just finished. Any other value goes to
  // the continue function as its third argument.
  const uint32_t how = memory.read_u32(object + 184);
  if (how == 0) {
    finish_page(memory, cpu, page_object);
    return;
  }
  // The second argument is the address object + 152, while the first is the value read at
  // WORLD_POINTER.
  const uint32_t args[] = {memory.read_u32(WORLD_POINTER), object + 152, how, 0};
  call_guest_function(cpu, CHAPTER_CONTINUE_FUNCTION, args);
}

// Turns the memo's pages; "ui_dud" at either end.
bool turn_memo_page(const GuestMemory& memory, Cpu& cpu, uint32_t object, bool forward) {
  // Read afresh for each turn, so two Next requests in one frame are each checked against the page
  // the game is then on.
  const MemoPages pages = memo_pages(memory, object);
  // Widened to 64 bits so that the comparison is signed. With a count of -1, page 0 gives 1 < -1,
  // which is false; in 32-bit unsigned arithmetic it would be true.
  const bool can = forward ? int64_t(pages.current) + 1 < pages.count : pages.current != 0;
  if (!can) {
    queue_ui_sound("ui_dud");
    return true;
  }
  const uint32_t pager[] = {object + 184};
  call_guest_function(cpu, forward ? MEMO_NEXT_FUNCTION : MEMO_PREVIOUS_FUNCTION, pager);
  // False is kept for a stopped guest and makes memo_up give up; running into either end answers
  // true, so later requests are still served.
  if (guest_stopped(cpu)) return false;
  queue_ui_sound("ui_highlight");
  return true;
}

// Unlike the other two screens, this one serves requests in their queued order, so Next, Next,
// Back turns two pages and then closes. Whatever follows a Back is dropped.
void memo_up(const GuestMemory& memory, Cpu& cpu, uint32_t object, uint32_t page_object,
             const std::vector<ScreenRequest>& requests) {
  for (const ScreenRequest& request : requests) {
    if (guest_stopped(cpu)) return;
    const auto* act = std::get_if<ScreenRequest::Act>(&request.value);
    if (!act) continue;
    if (act->code == MenuAct::Prev || act->code == MenuAct::Next) {
      if (!turn_memo_page(memory, cpu, object, act->code == MenuAct::Next)) return;
    } else if (act->code == MenuAct::Back) {
      finish_page(memory, cpu, page_object);
      if (!guest_stopped(cpu)) queue_ui_sound("ui_back");
      return;
    }
  }
}

void open_screen(const Followed& screen, uint32_t object, const GuestMemory& memory, uint64_t frame) {
  ChapterScreenState& chapter = chapter_screens();
  chapter.results_ready.store(false);
  chapter.results_confirmed.store(false);
  // Recorded at opening so that the first message_up does not take the page for a new one and
  // throw away its requests. Only the message screen uses the value.
  chapter.message_page.store(memory.read_u32(object + MESSAGE_PAGE_OFFSET));
  screen.screen.object.store(object);
  screen.screen.generation.store(open_screen_generation());
  screen.presence.seen.store(frame + 1);
  // Set last, so whoever sees the screen open finds its object and generation already stored.
  screen.presence.open.store(true);
  input_log(fmt::format("{} opens, frame {}", screen.name, frame));
}

// The address alone settles the memo and the chapter end. The message function needs a guest call
// to its page object first, and a stop in that call answers nothing.
std::optional<Chapter> chapter_at(const GuestMemory& memory, Cpu& cpu, uint32_t address) {
  if (address == MEMO_FUNCTION) return Chapter::Memo;
  if (address == CHAPTER_END_FUNCTION) return Chapter::ChapterEnd;
  if (address != MESSAGE_FUNCTION) return std::nullopt;
  const uint32_t page_object = cpu.r[1];
  const uint32_t self[] = {page_object};
  const uint32_t shown = call_guest_function(cpu, object_method(memory, page_object, MESSAGE_SHOWN_METHOD), self);
  if (guest_stopped(cpu)) return std::nullopt;
  const bool ours = native_screens().message.open.load() && cpu.r[0] == chapter_screens().message.object.load();
  // A message already being followed still counts after its method stops answering 3; otherwise
  // the hook would never see it close.
  if (shown == MESSAGE_SHOWN || ours) return Chapter::Message;
  return std::nullopt;
}

// The order is the priority: if more than one screen counts as up, the memo wins, then the chapter
// end.
std::optional<Chapter> chapter_up(uint64_t frame) {
  for (Chapter which : {Chapter::Memo, Chapter::ChapterEnd, Chapter::Message}) {
    if (presence_up(followed(which).presence, frame)) return which;
  }
  return std::nullopt;
}

RoundButton grey_button(std::string label, float x, float icon_column, float icon_row, float panel, uint8_t code) {
  return RoundButton{std::move(label), icon_column, icon_row, x, 250, GREY, panel, 16, code, false};
}

}  // namespace

// Allocated once and never freed, so the state stays valid while other static objects are
// destroyed at exit.
ChapterScreenState& chapter_screens() {
  static ChapterScreenState* chapter = new ChapterScreenState;
  return *chapter;
}

void chapter_screens_hook(RuntimeState& state, Cpu& cpu, uint32_t address, uint64_t frame) {
  if (address != MEMO_FUNCTION && address != CHAPTER_END_FUNCTION && address != MESSAGE_FUNCTION) return;
  // Made before the first guest call, so its scope covers all of them and each return below.
  KeptCallerRegisters kept(cpu);
  const GuestMemory& memory = state.core.memory;
  const uint32_t object = cpu.r[0];
  const uint32_t page_object = cpu.r[1];
  const std::optional<Chapter> which = chapter_at(memory, cpu, address);
  if (!which) return;
  const Followed screen = followed(*which);
  const std::optional<ScreenObjectState> answer = screen_object_state(memory, cpu, page_object);
  if (!answer) return;
  switch (*answer) {
    case ScreenObjectState::Opens: open_screen(screen, object, memory, frame); return;
    case ScreenObjectState::Closes:
      // The exchange makes closing happen once: a screen that was never opened here, or is already
      // closed, leaves no time and no log line.
      if (!screen.presence.open.exchange(false)) return;
      screen.presence.closed_at.store(frame + 1);
      input_log(fmt::format("{} closes, frame {}", screen.name, frame));
      return;
    case ScreenObjectState::Up: break;
  }
  // A screen first met while already up is ignored, because its object and generation were never
  // recorded.
  if (!screen.presence.open.load()) return;
  screen.presence.seen.store(frame + 1);
  const std::vector<ScreenRequest> requests = take_screen_taps(screen.screen.generation.load());
  switch (*which) {
    case Chapter::Message: message_up(memory, cpu, object, page_object, requests); return;
    case Chapter::ChapterEnd: chapter_end_up(memory, cpu, object, page_object, requests); return;
    case Chapter::Memo: memo_up(memory, cpu, object, page_object, requests); return;
  }
}

std::optional<ScreenControls> chapter_screen_controls(const RuntimeState& state, uint64_t frame) {
  const std::optional<Chapter> which = chapter_up(frame);
  if (!which) return std::nullopt;
  ScreenControls controls;
  controls.fade = true;
  const ChapterScreenState& chapter = chapter_screens();
  switch (*which) {
    case Chapter::Memo: {
      // Read from game memory at each call, so the buttons follow the page. Page 1 of 3 shows
      // Previous, Next and Close; a memo of one page shows Close alone.
      const MemoPages pages = memo_pages(state.core.memory, chapter.memo.object.load());
      if (pages.current != 0) controls.buttons.push_back(grey_button("Previous", 45, 1, 3, 55.2f, 3));
      if (int64_t(pages.current) + 1 < pages.count) controls.buttons.push_back(grey_button("Next", 381, 4, 3, 42, 4));
      controls.buttons.push_back(grey_button("Close", 435, 7, 2, 42, 0));
      controls.style = ScreenControlStyle::MemoPages;
      break;
    }
    case Chapter::ChapterEnd:
      // Before the results are ready and after they are confirmed the screen still gets its
      // controls, with the fade but no button.
      if (chapter.results_ready.load() && !chapter.results_confirmed.load()) {
        controls.buttons.push_back(grey_button("Continue", 435, 6, 1, 56.4f, 1));
      }
      break;
    case Chapter::Message:
      controls.buttons.push_back(grey_button("OK", 435, 6, 1, 42, 1));
      controls.back_confirms = true;
      break;
  }
  return controls;
}

}  // namespace zuk::run
