#pragma once

// Notifications: the observer list and synchronous delivery.

#include <cstdint>
#include <string_view>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// Sends each observer of the name and object its selector with a new
// notification in r2, in the order they were added. Receivers are collected
// before the first delivery, so changes a receiver makes count from the next
// post; when nobody observes, no object is made.
void post_notification(RuntimeState& state, Cpu& cpu, std::string_view name, uint32_t object);

}  // namespace zuk::run
