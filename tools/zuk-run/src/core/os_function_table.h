#pragma once

// One OS-function family's names and their host functions.
//
// Every family serves its names through one table; the dispatcher asks the
// families in its fixed order, and import binding learns from the same
// tables which names have a host version.

#include <initializer_list>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Cpu;

namespace zuk::run {

struct RuntimeState;

// One name of a family: reads its arguments from the record and leaves its
// result there.
using OsFunction = void (*)(RuntimeState& state, Cpu& cpu);

struct OsFunctionRow {
  std::string_view name;
  OsFunction serve;
};

class OsFunctionTable {
 public:
  // The rows of all groups; a name may stand in one row only, else the
  // program stops naming it. `after_each`, when given, runs after every
  // function the table serves (a family's own bookkeeping).
  explicit OsFunctionTable(std::initializer_list<std::span<const OsFunctionRow>> groups = {},
                           OsFunction after_each = nullptr);

  // Serves the name (the imported symbol less its first underscore) on the
  // calling record; false, touching nothing, for a name not in the table.
  bool serve(RuntimeState& state, Cpu& cpu, std::string_view name) const;

  // The host function of the name; null for a name not in the table.
  OsFunction find(std::string_view name) const;

  // Runs a function that find() gave, as serve() does.
  void run(RuntimeState& state, Cpu& cpu, OsFunction function) const {
    function(state, cpu);
    if (after_each_) after_each_(state, cpu);
  }

  // The names in row order.
  std::span<const std::string_view> names() const { return names_; }

  // What run() does after the function; null when nothing.
  OsFunction after_each() const { return after_each_; }

 private:
  std::unordered_map<std::string_view, OsFunction> functions_;
  std::vector<std::string_view> names_;
  OsFunction after_each_ = nullptr;
};

}  // namespace zuk::run
