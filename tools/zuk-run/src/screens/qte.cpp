/*
 * Reads the QTE manager from guest memory to tell whether a QTE is up and which direction it
 * wants, hands a requested direction to the game, and builds the on-screen prompt. The hook and
 * the prompt both go by wanted_qte_direction, so sending and drawing follow the same checks.
 * Between calls it keeps a locked cache of the list scan and the last direction seen;
 * reset_qte_records resets both.
 */
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "core/cpu.h"
#include "core/game_calls.h"
#include "core/record_reset.h"
#include "core/runtime_state.h"
#include "input/input.h"
#include "screens/action_hooks.h"
#include "screens/prompt_badges.h"
#include "screens/screen_records.h"
#include "screens/screen_addresses.h"
#include "screens/screen_tracking.h"

namespace zuk::run {

namespace {

// QTE manager fields.
constexpr uint32_t MANAGER_LIST_OWNER = 0x24;
constexpr uint32_t MANAGER_CURRENT = 0x60;
constexpr uint32_t MANAGER_RUNNING = 0x74;
constexpr uint32_t MANAGER_BLOCK_A = 0x78;
constexpr uint32_t MANAGER_BLOCK_B = 0x7C;
// An offset into the record MANAGER_CURRENT points to, not into the manager; the two OWNER offsets
// likewise apply to the address read at MANAGER_LIST_OWNER.
constexpr uint32_t CURRENT_WANTED_DIRECTION = 0x10;
constexpr uint32_t OWNER_LIST_ADDRESS = 0x14;
constexpr uint32_t OWNER_LIST_COUNT = 0x18;
constexpr uint32_t QTE_OBJECT_CLASS = 0x1217A8;

// x and y are the centre of the prompt's panel, which sits towards the screen edge its direction
// names.
struct QtePrompt {
  std::string_view key;
  float x, y;
  std::string_view arms;
};

// By direction - 5.
constexpr std::array<QtePrompt, 4> QTE_PROMPTS = {{
    {"W", 240, 78, "u"},
    {"S", 240, 242, "d"},
    {"A", 78, 160, "l"},
    {"D", 402, 160, "r"},
}};

constexpr Rgba PROMPT_PANEL = {0.03f, 0.07f, 0.07f, 0.6f};
constexpr Rgba PROMPT_ACCENT = {0.7f, 0.94f, 0.93f, 1.0f};

bool is_direction(uint32_t value) { return value >= QTE_UP && value <= QTE_RIGHT; }

// The previous presentation frame's wanted direction.
std::atomic<uint32_t> last_qte_direction{0};

}  // namespace

QteCache& qte_cache() {
  static QteCache cache;
  return cache;
}

void reset_qte_records() {
  rebuild_record(qte_cache());
  last_qte_direction.store(0);
}

// Null pointers and a manager that is not running answer false before the cache is touched, so the
// same owner coming back later still gets its earlier answer.
bool qte_is_up(RuntimeState& state) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t manager = memory.read_u32(QTE_MANAGER_POINTER);
  if (manager == 0) return false;
  const uint32_t owner = memory.read_u32(manager + MANAGER_LIST_OWNER);
  if (owner == 0 || memory.read_u32(manager + MANAGER_RUNNING) == 0) return false;
  QteCache& cache = qte_cache();
  std::lock_guard guard(cache.lock);
  // By design the answer follows the owner's address only: a list that
  // gains its QTE object after the first look keeps answering false.
  if (owner == cache.owner) return cache.answer;
  const uint32_t list = memory.read_u32(owner + OWNER_LIST_ADDRESS);
  const uint32_t count = memory.read_u32(owner + OWNER_LIST_COUNT);
  bool found = false;
  if (list != 0 && count != 0) {
    // The count comes from guest memory, so the cap bounds the scan whatever value is there.
    const uint32_t scanned = std::min(count, QTE_SCAN_LIMIT);
    for (uint32_t k = 0; k < scanned && !found; ++k) {
      const uint32_t element = memory.read_u32(list + 4 * k);
      found = element != 0 && memory.read_u32(element) == QTE_OBJECT_CLASS;
    }
  }
  cache.owner = owner;
  cache.answer = found;
  return found;
}

uint32_t wanted_qte_direction(const RuntimeState& state) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t manager = memory.read_u32(QTE_MANAGER_POINTER);
  if (manager == 0) return 0;
  const uint32_t current = memory.read_u32(manager + MANAGER_CURRENT);
  if (current == 0) return 0;
  // Either block byte being nonzero hides the wanted direction, which stops both the prompt and
  // the sending.
  if (memory.read_u8(manager + MANAGER_BLOCK_B) != 0 || memory.read_u8(manager + MANAGER_BLOCK_A) != 0) return 0;
  const uint32_t wanted = memory.read_u32(current + CURRENT_WANTED_DIRECTION);
  return is_direction(wanted) ? wanted : 0;
}

void qte_hook(RuntimeState& state, Cpu& cpu, uint32_t address) {
  if (address != QTE_FUNCTION) return;
  // The exchange consumes the request even when it is dropped below, so a stale press can't reach
  // a later QTE.
  const uint32_t sent = action_requests().qte_direction.exchange(0);
  if (sent == 0) return;
  // A direction the game does not ask for now is dropped.
  if (wanted_qte_direction(state) == 0) return;
  const uint32_t args[] = {state.core.memory.read_u32(QTE_INPUT_TARGET_POINTER), sent};
  call_guest_function(cpu, QTE_INPUT_FUNCTION, args);
  if (cpu.stop_kind != 0) return;
  input_log(fmt::format("qte: sent {}, wanted {}", sent, wanted_qte_direction(state)));
}

std::vector<OverlayCmd> qte_prompt_items(RuntimeState& state, uint64_t frame, bool glyphs) {
  // The exchange runs before any early return and yields the value stored by the previous call, so
  // a prompt appears one call after its direction is first wanted and stays one call after it
  // ends.
  const uint32_t shown = last_qte_direction.exchange(wanted_qte_direction(state));
  std::vector<OverlayCmd> list;
  if (!is_direction(shown) || presence_up(native_screens().dead, frame)) return list;
  // is_direction has passed, so the index is 0 to 3; direction 7 gives entry 2, the "A" prompt at
  // (78, 160).
  const QtePrompt& prompt = QTE_PROMPTS[shown - QTE_UP];
  const float x = prompt.x, y = prompt.y;
  list.push_back(FilledBox{x - 19, y - 19, 38, 38, PROMPT_PANEL});
  list.push_back(FilledBox{x - 19, y + 18, 38, 1, PROMPT_ACCENT});
  if (glyphs) {
    dpad_glyph_items(list, x, y, 30, prompt.arms, 0.8f);
  } else {
    key_cap_items(list, prompt.key, ScreenRect{x - 15, y - 15, 30, 30}, true);
  }
  return list;
}

}  // namespace zuk::run
