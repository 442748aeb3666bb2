#pragma once

// Host threads of the runtime, and the fibers that guest threads run on.
//
// A fiber is a stack of its own on the thread that made it. Control passes
// between the fibers of one thread only through switch_fiber: each switch
// saves where the running fiber is and resumes the other, so there is never
// parallelism between them. While a fiber runs, crash reports and thread
// samples of its thread see the fiber's stack, not the thread's.

#include <cstddef>
#include <memory>

#include "common/result.h"
#include "platform/crash.h"

namespace zuk::platform {

// Starts a thread that runs body(argument) and is never joined. The error is
// the system's text alone.
Status start_detached_thread(void (*body)(void* argument), void* argument);

// The calling thread gives way to the process's other threads from now on:
// it runs below normal priority (here a niceness 10 above its own, as for
// below-normal children). Only speed depends on it, so a refusal is ignored.
void lower_current_thread_priority();

// The routine a fiber starts in; it must never return.
using FiberEntry = void (*)(void* argument) noexcept;

// The host stack that guest threads get: reserved, committed page by page.
inline constexpr size_t FIBER_STACK_RESERVED = size_t(64) << 20;

class HostFiber {
 public:
  // The calling thread as a fiber, to switch away from and back to; it owns
  // no stack.
  static std::unique_ptr<HostFiber> of_calling_thread();

  // A fiber that runs entry(argument) on a new stack of `reserved` bytes,
  // with an inaccessible guard region below it, when first switched to. The
  // error is the system's text.
  static Result<std::unique_ptr<HostFiber>> create(size_t reserved, FiberEntry entry, void* argument);

  // The stack is unmapped: the fiber must not be running, nor be resumed
  // later.
  ~HostFiber();

  HostFiber(const HostFiber&) = delete;
  HostFiber& operator=(const HostFiber&) = delete;

  // The fiber's own stack; both 0 for a thread's fiber.
  StackRange stack() const;

  struct Context;

 private:
  explicit HostFiber(std::unique_ptr<Context> context);

  friend void switch_fiber(HostFiber& from, HostFiber& to);

  std::unique_ptr<Context> context_;
};

// Saves the state of `from`, which must be the fiber running now, and
// resumes `to`; returns when another switch resumes `from`.
void switch_fiber(HostFiber& from, HostFiber& to);

}  // namespace zuk::platform
