/*
 * Takes the command source out of the arguments into a write-once cell; an unset cell and a run
 * without the option both read back as nothing.
 */
#include "ctl.h"

#include "once_cell.h"
#include "options.h"

namespace zuk::run {

namespace {

constexpr std::string_view CONTROL_PREFIX = "--control=";

OnceCell<std::optional<std::string>> control_source;

}  // namespace

void read_control_option(std::vector<std::string>& args) {
  control_source.set(first_with_prefix(args, CONTROL_PREFIX));
  remove_arguments(args, {}, {CONTROL_PREFIX});
}

std::optional<std::string> control_source_setting() {
  const auto* source = control_source.get();
  return source ? *source : std::nullopt;
}

}  // namespace zuk::run
