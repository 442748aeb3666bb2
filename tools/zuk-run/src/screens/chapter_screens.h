#pragma once

// The memo reader, the chapter end screen and the message screen: one hook
// follows the three screens through their objects' state methods and
// carries out the requests queued for them; their controls are round
// buttons only.
//
// Contract: game thread. The presences are NativeScreens::memo,
// chapter_end and message; the other fields are atomics because the input
// side reads them between guest calls.

#include <atomic>
#include <cstdint>

namespace zuk::run {

struct ChapterScreen {
  // r0 of the open call.
  std::atomic<uint32_t> object{0};
  std::atomic<uint32_t> generation{0};
};

struct ChapterScreenState {
  ChapterScreen memo;
  ChapterScreen chapter_end;
  ChapterScreen message;
  // Shared by the three; reset when one of them opens.
  std::atomic<bool> results_ready{false};
  std::atomic<bool> results_confirmed{false};
  // The message object's page value last seen.
  std::atomic<uint32_t> message_page{0};
};

ChapterScreenState& chapter_screens();

}  // namespace zuk::run
