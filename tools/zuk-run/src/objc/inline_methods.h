#pragma once

// The host methods lookup_method matches itself at a host class's level,
// before the lookup chain: one table of rows, each host class's rows in the
// file of its name.

#include <span>
#include <string_view>

#include "objc/objc_state.h"

namespace zuk::run {

// The side a row answers on.
inline constexpr bool CLASS_SIDE = true;
inline constexpr bool INSTANCE_SIDE = false;

struct InlineMethodRow {
  std::string_view class_name;
  bool class_side = false;
  std::string_view selector;
  HostMethod method = nullptr;
};

std::span<const InlineMethodRow> ns_object_methods();
std::span<const InlineMethodRow> ns_autorelease_pool_methods();
std::span<const InlineMethodRow> ui_application_methods();
std::span<const InlineMethodRow> ns_string_methods();
std::span<const InlineMethodRow> ns_array_methods();
std::span<const InlineMethodRow> ui_nib_decoder_methods();
std::span<const InlineMethodRow> ui_runtime_outlet_connection_methods();

// The method of the first row for exactly that class, side and selector;
// null for none.
HostMethod find_row_method(std::span<const InlineMethodRow> rows, std::string_view class_name, bool class_side,
                           std::string_view selector);

// The row's method for exactly that class, side and selector; null for
// none.
HostMethod find_inline_method(std::string_view class_name, bool class_side, std::string_view selector);

}  // namespace zuk::run
