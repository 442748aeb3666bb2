// NSAutoreleasePool: made through the NSObject rows; it never pools
// anything.

#include "objc/host_methods.h"
#include "objc/inline_methods.h"

namespace zuk::run {

namespace {

constexpr InlineMethodRow NS_AUTORELEASE_POOL_METHODS[] = {
    {"NSAutoreleasePool", false, "drain", host_method_nil},
    {"NSAutoreleasePool", true, "addObject:", host_method_nil},
};

}  // namespace

std::span<const InlineMethodRow> ns_autorelease_pool_methods() { return NS_AUTORELEASE_POOL_METHODS; }

}  // namespace zuk::run
