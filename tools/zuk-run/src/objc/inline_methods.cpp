/*
 * Answers a class, side and selector by scanning the inline tables one after another, row by row,
 * for an exact match. No superclass is walked here, so a row answers just for the class it names.
 */
#include "objc/inline_methods.h"

#include "objc/host_methods.h"

namespace zuk::run {

namespace {

// Decoding an interface file hands these their coder; they keep nothing
// from it.
constexpr InlineMethodRow INIT_WITH_CODER_METHODS[] = {
    {"UIColor", false, "initWithCoder:", host_method_self},
    {"UIResponder", false, "initWithCoder:", host_method_self},
};

}  // namespace

HostMethod find_row_method(std::span<const InlineMethodRow> rows, std::string_view class_name, bool class_side,
                           std::string_view selector) {
  for (const InlineMethodRow& row : rows) {
    if (row.class_side == class_side && row.class_name == class_name && row.selector == selector) return row.method;
  }
  return nullptr;
}

HostMethod find_inline_method(std::string_view class_name, bool class_side, std::string_view selector) {
  // Asked only when the method cache misses.
  for (auto rows : {ns_object_methods(), ns_autorelease_pool_methods(), ui_application_methods(), ns_string_methods(), ns_array_methods(),
                    ui_nib_decoder_methods(), ui_runtime_outlet_connection_methods(), std::span<const InlineMethodRow>(INIT_WITH_CODER_METHODS)}) {
    // The first table with a match wins, so a row repeated in a later table is not reached.
    if (HostMethod method = find_row_method(rows, class_name, class_side, selector)) return method;
  }
  return nullptr;
}

}  // namespace zuk::run
