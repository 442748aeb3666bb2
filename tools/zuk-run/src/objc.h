#pragma once

// The Objective-C runtime: what start-up needs so far.

namespace zuk::run {

// Selector, class and method tables, host objects, the class-area pointer.
// TODO: empty until the Objective-C runtime exists.
struct ObjcState {};

inline ObjcState new_objc_state() { return {}; }

}  // namespace zuk::run
