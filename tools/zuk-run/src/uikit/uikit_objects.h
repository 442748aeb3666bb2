#pragma once

// Objects the UIKit and Foundation host classes make for the game: the one
// shared object of a class, and new objects holding host contents.

#include <cstdint>
#include <string_view>

#include "objc/objc_state.h"

namespace zuk::run {

struct RuntimeState;

// The one object of the class, made on first request (zero-filled, at
// least 4 bytes, its first word the class) and kept for the run.
uint32_t singleton_object(RuntimeState& state, std::string_view class_name);

// A new object of the class holding `contents`, which replace any value
// the table held for that address.
uint32_t new_collection_object(RuntimeState& state, std::string_view class_name, HostValue contents);

}  // namespace zuk::run
