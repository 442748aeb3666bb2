#pragma once

// The runtime-wide state: one part per subsystem, each made and reported by
// its own subsystem. A subsystem writes only its own part; the others ask
// through its functions. Built once by start-up, published before guest code
// runs, never freed.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_state.h"
#include "core/guest_memory.h"
#include "core/os_function_table.h"
#include "gfx/gfx_state.h"
#include "objc/objc_state.h"
#include "system/system_state.h"
#include "textures/textures_state.h"
#include "uikit/uikit_state.h"

namespace zuk::run {

// Where an import stub leads: an OS function or a library export.
struct StubTarget {
  uint32_t value = 0;
  bool is_os_function = false;
};

// The calls of one OS-function name.
struct OsCallRecord {
  uint64_t count = 0;
  // How many names were recorded before this one.
  uint32_t order = 0;
  // lr of the first call.
  uint32_t first_caller = 0;
  // Whether a family served the first call.
  bool served = false;
};

// What an OS-function index leads to, found at its first call so that later
// calls skip the name lookups.
struct OsFunctionSlot {
  bool resolved = false;
  // Null when no family serves the name.
  OsFunction serve = nullptr;
  // The family's table, which runs the function.
  const OsFunctionTable* table = nullptr;
  // The name's record in os_calls, once it has one; records are never erased.
  OsCallRecord* record = nullptr;
};

struct UntranslatedCall {
  // How many addresses were counted before this one.
  uint32_t order = 0;
  uint64_t count = 0;
};

// The runtime core's own part. The frame options live here, beside the
// frame limit the debug console also sets.
struct CoreState {
  GuestMemory memory;
  // Index = stub index.
  std::vector<std::string> os_function_names;
  std::unordered_map<std::string, uint32_t> os_function_index;
  // Index = OS data slot.
  std::vector<std::string> os_data_names;
  std::unordered_map<std::string, uint32_t> os_data_index;
  std::unordered_map<uint32_t, StubTarget> stub_redirects;
  std::unordered_map<uint32_t, uint32_t> support_redirects;
  std::unordered_map<std::string, OsCallRecord> os_calls;
  // Index = stub index; grows to the name list at calls.
  std::vector<OsFunctionSlot> os_function_slots;
  // Keyed by the address with bit 0 cleared.
  std::unordered_map<uint32_t, UntranslatedCall> untranslated_calls;
  bool strict = false;
  // Set by a family's function that declines its call, for the dispatcher.
  bool os_call_declined = false;
  std::optional<uint64_t> frame_limit;
  std::optional<std::string> screenshot;
  std::vector<uint64_t> shot_frames;
};

struct RuntimeState {
  CoreState core;
  SystemState system;
  ObjcState objc;
  UikitState uikit;
  GfxState gfx;
  TextureState textures;
  AudioOutputState audio;
};

}  // namespace zuk::run
