#pragma once

// The host-method lookup chain that lookup_method asks at a host class's
// level after its own matches: UIKit, then Foundation, then the audio
// player, then touches. Each link answers its rows or hands the question on
// unchanged; the last answers none. Beside them the trivial host methods
// that many rows share.

#include <string_view>

#include "objc/objc_state.h"

namespace zuk::run {

// The last link: the touch, event, set and enumerator rows, instance side
// only (uikit/uikit_methods.cpp).
HostMethod lookup_touch_method(std::string_view class_name, bool class_side, std::string_view selector);

// The instance side of AVAudioPlayer (audio/av_audio_player.cpp), else
// the touch link.
HostMethod lookup_audio_player_method(std::string_view class_name, bool class_side, std::string_view selector);

// The Foundation rows of objc/foundation.h, else the audio player's link.
HostMethod lookup_foundation_method(std::string_view class_name, bool class_side, std::string_view selector);

// The first link: the UIKit host classes and the Foundation values they
// keep (uikit/uikit_methods.cpp).
HostMethod lookup_uikit_method(std::string_view class_name, bool class_side, std::string_view selector);

// Does nothing and answers 0 in r0 and r1, so a double result is 0.0 too.
uint32_t host_method_nil(RuntimeState& state, Cpu& cpu, const HostCall& call);
// Answers the receiver.
uint32_t host_method_self(RuntimeState& state, Cpu& cpu, const HostCall& call);
// Answers 1 (YES).
uint32_t host_method_yes(RuntimeState& state, Cpu& cpu, const HostCall& call);
// Answers the float 1.0, its bits in r0.
uint32_t host_method_one_float(RuntimeState& state, Cpu& cpu, const HostCall& call);

}  // namespace zuk::run
