/*
 * Builds one family's lookup from name to host function and serves calls through it.
 */
#include "core/os_function_table.h"

#include <fmt/format.h>

#include "common/fatal.h"

namespace zuk::run {

OsFunctionTable::OsFunctionTable(std::initializer_list<std::span<const OsFunctionRow>> groups, OsFunction after_each)
    : after_each_(after_each) {
  for (auto rows : groups) {
    for (const OsFunctionRow& row : rows) {
      // emplace leaves an existing entry alone and reports it, which catches a repeat within a
      // group or across groups.
      if (!functions_.emplace(row.name, row.serve).second) {
        fatal(fmt::format("OS function {} stands in its family's table twice", row.name));
      }
      // Map and list hold views only, so the rows' text must outlive the table.
      names_.push_back(row.name);
    }
  }
}

bool OsFunctionTable::serve(RuntimeState& state, Cpu& cpu, std::string_view name) const {
  OsFunction function = find(name);
  if (!function) return false;
  run(state, cpu, function);
  return true;
}

OsFunction OsFunctionTable::find(std::string_view name) const {
  auto found = functions_.find(name);
  return found == functions_.end() ? nullptr : found->second;
}

}  // namespace zuk::run
