#pragma once

// The Objective-C runtime's part of the runtime state.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/guest_map.h"

namespace zuk::run {

// TODO: holds only the classes until selectors, methods and host objects
// exist.
struct ObjcState {
  // Printed with the exit report.
  std::vector<std::string> log_lines;
  // Every class and metaclass made by class_for_name: its name and whether
  // it is the metaclass.
  std::unordered_map<uint32_t, std::pair<std::string, bool>> host_classes;
  std::unordered_map<std::string, uint32_t> classes_by_name;
  uint32_t area_top = OBJC_AREA_BASE;
  uint32_t game_class_count = 0;
};

}  // namespace zuk::run
