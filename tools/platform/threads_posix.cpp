#include "platform/threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/files.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZUK_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUK_FIBER_ASAN 1
#endif
#endif

#if defined(ZUK_FIBER_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace zuk::platform {

struct HostFiber::Context {
  ucontext_t registers{};
  // Both 0 for a thread's own fiber.
  StackRange stack;
  // The whole mapping, guard included.
  void* mapping = nullptr;
  size_t mapping_size = 0;
  FiberEntry entry = nullptr;
  void* argument = nullptr;
  // The address sanitizer's view: the fake stack kept while another fiber
  // runs, and the bounds of the stack it is told of on a switch here.
  void* fake_stack = nullptr;
  const void* asan_bottom = nullptr;
  size_t asan_size = 0;
};

namespace {

using Context = HostFiber::Context;

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* run_thread(void* data) {
  const ThreadStart start = *static_cast<ThreadStart*>(data);
  delete static_cast<ThreadStart*>(data);
  start.body(start.argument);
  return nullptr;
}

// Below every fiber stack; as large as the span in which a fault still
// counts as overflowing a stack, so that a big frame cannot step over it
// onto the mapping below. Reserved only, it costs no memory.
constexpr size_t FIBER_GUARD_SIZE = STACK_GUARD_SPAN;

// The two sides of the switch in progress on this thread, for the side that
// resumes: a new fiber finds its own record here.
thread_local Context* switch_from = nullptr;
thread_local Context* switch_to = nullptr;

size_t page_size() {
  static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
  return size;
}

void start_switch(Context& leaving, const Context& target) {
#if defined(ZUK_FIBER_ASAN)
  __sanitizer_start_switch_fiber(&leaving.fake_stack, target.asan_bottom, target.asan_size);
#else
  (void)leaving;
  (void)target;
#endif
}

// On the resumed side of every switch.
void finish_switch(Context& resumed, Context& left) {
#if defined(ZUK_FIBER_ASAN)
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(resumed.fake_stack, &bottom, &size);
  // A thread's own fiber learns its bounds when it is first left.
  if (left.asan_size == 0) {
    left.asan_bottom = bottom;
    left.asan_size = size;
  }
#else
  (void)left;
#endif
  resumed.fake_stack = nullptr;
  set_running_stack(resumed.stack.high != 0 ? &resumed.stack : nullptr);
}

// The first code of every new fiber.
void fiber_start() noexcept {
  Context& self = *switch_to;
  finish_switch(self, *switch_from);
  self.entry(self.argument);
  write_standard_error("a fiber's routine returned\n");
  std::abort();
}

}  // namespace

Status start_detached_thread(void (*body)(void* argument), void* argument) {
  auto* start = new ThreadStart{body, argument};
  pthread_t thread;
  if (int error_number = ::pthread_create(&thread, nullptr, run_thread, start); error_number != 0) {
    delete start;
    return Error{system_error_text(error_number)};
  }
  ::pthread_detach(thread);
  return Status::success();
}

void lower_current_thread_priority() {
  constexpr int BELOW_NORMAL_NICENESS = 10;
  constexpr int LOWEST_PRIORITY_NICENESS = 19;
  // Linux keeps a niceness per thread, addressed by the thread's id.
  const id_t thread = id_t(::gettid());
  errno = 0;
  const int ours = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, thread, std::min(ours + BELOW_NORMAL_NICENESS, LOWEST_PRIORITY_NICENESS));
}

HostFiber::HostFiber(std::unique_ptr<Context> context) : context_(std::move(context)) {}

HostFiber::~HostFiber() {
  if (!context_->mapping) return;
#if defined(ZUK_FIBER_ASAN)
  // Frames that never returned leave their guards marked; a later mapping at
  // the same addresses must not inherit them.
  __asan_unpoison_memory_region(reinterpret_cast<void*>(context_->stack.low),
                                context_->stack.high - context_->stack.low);
#endif
  ::munmap(context_->mapping, context_->mapping_size);
}

StackRange HostFiber::stack() const { return context_->stack; }

std::unique_ptr<HostFiber> HostFiber::of_calling_thread() {
  return std::unique_ptr<HostFiber>(new HostFiber(std::make_unique<Context>()));
}

Result<std::unique_ptr<HostFiber>> HostFiber::create(size_t reserved, FiberEntry entry, void* argument) {
  const size_t page = page_size();
  const size_t stack_size = (reserved + page - 1) / page * page;
  const size_t total = stack_size + FIBER_GUARD_SIZE;
  void* mapping = ::mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) return Error{system_error_text(errno)};
  auto* low = static_cast<char*>(mapping) + FIBER_GUARD_SIZE;
  if (::mprotect(low, stack_size, PROT_READ | PROT_WRITE) != 0) {
    const int error_number = errno;
    ::munmap(mapping, total);
    return Error{system_error_text(error_number)};
  }
  auto context = std::make_unique<Context>();
  context->mapping = mapping;
  context->mapping_size = total;
  context->stack = {reinterpret_cast<uintptr_t>(low), reinterpret_cast<uintptr_t>(low) + stack_size};
  context->entry = entry;
  context->argument = argument;
  context->asan_bottom = low;
  context->asan_size = stack_size;
  if (::getcontext(&context->registers) != 0) {
    const int error_number = errno;
    ::munmap(mapping, total);
    return Error{system_error_text(error_number)};
  }
  context->registers.uc_stack.ss_sp = low;
  context->registers.uc_stack.ss_size = stack_size;
  context->registers.uc_link = nullptr;
  ::makecontext(&context->registers, fiber_start, 0);
  return std::unique_ptr<HostFiber>(new HostFiber(std::move(context)));
}

void switch_fiber(HostFiber& from, HostFiber& to) {
  Context& leaving = *from.context_;
  Context& target = *to.context_;
  if (&leaving == &target) return;
  switch_from = &leaving;
  switch_to = &target;
  start_switch(leaving, target);
  ::swapcontext(&leaving.registers, &target.registers);
  // Resumed by some later switch, whose sides are in the two cells now.
  finish_switch(leaving, *switch_from);
}

}  // namespace zuk::platform
