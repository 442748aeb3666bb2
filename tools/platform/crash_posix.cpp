// Crash reports, the table of host modules and thread sampling: the parts of
// the platform layer that run inside signal handlers.

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <link.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/crash.h"
#include "platform/files.h"
#include "platform/process.h"

namespace zuk::platform {

namespace {

thread_local StackRange thread_stack;
// A fiber's stack while one runs; null on the thread's own. One word, so a
// handler never sees half of a change.
constinit thread_local std::atomic<const StackRange*> fiber_stack{nullptr};

StackRange stack_in_use() noexcept {
  const StackRange* fiber = fiber_stack.load(std::memory_order_relaxed);
  return fiber ? *fiber : thread_stack;
}

StackRange query_thread_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* low = nullptr;
  size_t size = 0;
  StackRange range;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    range.low = reinterpret_cast<uintptr_t>(low);
    range.high = range.low + size;
  }
  pthread_attr_destroy(&attr);
  return range;
}

uintptr_t context_instruction(const void* context) {
#if defined(__x86_64__)
  return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return 0;
#endif
}

uintptr_t context_stack_pointer(const void* context) {
#if defined(__x86_64__)
  return uintptr_t(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#else
  (void)context;
  return 0;
#endif
}

// ---- Crash handler ----

constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL};
// Room for the handler and what it calls; a stack overflow leaves no other.
constexpr size_t ALTERNATE_STACK_SIZE = 256 * 1024;

std::atomic<CrashHandler> crash_handler{nullptr};

void on_fault_signal(int signal, siginfo_t* info, void* context) noexcept {
  const int saved_errno = errno;
  const StackRange stack = stack_in_use();
  const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
  const uint32_t code = crash_exception_code(signal, info->si_code, fault, stack);
  if (CrashHandler handler = crash_handler.load(std::memory_order_acquire); handler && code != 0) {
    CrashInfo crash;
    crash.exception_code = code;
    crash.address = context_instruction(context);
    // Only an access fault names a data address.
    crash.data_address = signal == SIGILL ? 0 : fault;
    crash.stack = stack;
    handler(crash);
  }
  errno = saved_errno;
  // The action is the default again (SA_RESETHAND): a sent signal arrives
  // once the handler returns, a fault comes back at its instruction.
  ::raise(signal);
}

// ---- Host modules ----

constexpr size_t MAX_MODULES = 512;
constexpr size_t MODULE_NAME_SIZE = 256;

struct ModuleRow {
  std::array<char, MODULE_NAME_SIZE> name{};
  uintptr_t base = 0;
  uintptr_t end = 0;
};

struct ModuleTable {
  std::array<ModuleRow, MAX_MODULES> rows;
  size_t count = 0;
};

// Two tables: a handler reads the published one while a refresh fills the other.
std::array<ModuleTable, 2> module_tables;
std::atomic<ModuleTable*> published_modules{nullptr};
std::atomic<uintptr_t> executable_module_base{0};
std::mutex refresh_lock;

void copy_file_name(std::array<char, MODULE_NAME_SIZE>& out, const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  size_t length = std::min(std::strlen(name), out.size() - 1);
  std::memcpy(out.data(), name, length);
  out[length] = 0;
}

struct RefreshContext {
  ModuleTable* table = nullptr;
  const char* executable = nullptr;
  bool first = true;
};

int add_module(dl_phdr_info* info, size_t, void* data) {
  auto* context = static_cast<RefreshContext*>(data);
  ModuleTable& table = *context->table;
  const bool is_executable = context->first;
  context->first = false;
  if (table.count == table.rows.size()) return 1;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    low = std::min<uintptr_t>(low, header.p_vaddr);
    high = std::max<uintptr_t>(high, header.p_vaddr + header.p_memsz);
  }
  if (low >= high) return 0;
  ModuleRow& row = table.rows[table.count++];
  row.base = info->dlpi_addr + low;
  row.end = info->dlpi_addr + high;
  // The loader names the executable with an empty text.
  const char* path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "";
  if (is_executable && !*path) path = context->executable;
  copy_file_name(row.name, path);
  if (is_executable) executable_module_base.store(row.base, std::memory_order_release);
  return 0;
}

// ---- Thread sampling ----

// Ignored by default, so a stray one does no harm.
constexpr int SAMPLE_SIGNAL = SIGURG;
constexpr long SAMPLE_WAIT_NANOS = 250'000'000;

std::once_flag sampling_ready;
sem_t sample_answered;
std::atomic<uint64_t> sample_request{0};
std::atomic<uint64_t> sample_answer_id{0};
std::atomic<uintptr_t> sample_instruction{0};
std::atomic<uintptr_t> sample_stack_pointer{0};
std::atomic<uintptr_t> sample_stack_high{0};
std::mutex sampler_lock;

void on_sample_signal(int, siginfo_t*, void* context) noexcept {
  const int saved_errno = errno;
  const uintptr_t stack_pointer = context_stack_pointer(context);
  const StackRange stack = stack_in_use();
  sample_instruction.store(context_instruction(context), std::memory_order_relaxed);
  sample_stack_pointer.store(stack_pointer, std::memory_order_relaxed);
  // In the middle of a fiber switch sp may still be on the other stack; its
  // top is then unknown.
  const bool inside = stack_pointer >= stack.low && stack_pointer < stack.high;
  sample_stack_high.store(inside ? stack.high : 0, std::memory_order_relaxed);
  sample_answer_id.store(sample_request.load(std::memory_order_acquire), std::memory_order_release);
  ::sem_post(&sample_answered);
  errno = saved_errno;
}

void install_sample_handler() {
  ::sem_init(&sample_answered, 0, 0);
  struct sigaction action {};
  action.sa_sigaction = on_sample_signal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SAMPLE_SIGNAL, &action, nullptr);
}

}  // namespace

uint32_t crash_exception_code(int signal, int code, uintptr_t data_address, StackRange stack) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      if (stack.low != 0 && data_address < stack.low && stack.low - data_address <= STACK_GUARD_SPAN) {
        return EXCEPTION_STACK_OVERFLOW;
      }
      return EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:
      return code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    default:
      return 0;
  }
}

Status install_crash_handler(CrashHandler handler) {
  current_thread_stack();
  refresh_host_modules();
  void* area = ::mmap(nullptr, ALTERNATE_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return Error{system_error_text(errno)};
  stack_t alternate{};
  alternate.ss_sp = area;
  alternate.ss_size = ALTERNATE_STACK_SIZE;
  if (::sigaltstack(&alternate, nullptr) != 0) return Error{system_error_text(errno)};
  crash_handler.store(handler, std::memory_order_release);
  struct sigaction action {};
  action.sa_sigaction = on_fault_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : FAULT_SIGNALS) {
    if (::sigaction(signal, &action, nullptr) != 0) return Error{system_error_text(errno)};
  }
  return Status::success();
}

void write_standard_error(std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(size_t(n));
  }
}

StackRange current_thread_stack() {
  if (thread_stack.high == 0) thread_stack = query_thread_stack();
  return thread_stack;
}

void set_running_stack(const StackRange* range) noexcept {
  fiber_stack.store(range, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

StackRange running_stack() noexcept { return stack_in_use(); }

std::optional<HostModule> find_host_module(uintptr_t address) noexcept {
  const ModuleTable* table = published_modules.load(std::memory_order_acquire);
  if (!table) return std::nullopt;
  for (size_t i = 0; i < table->count; ++i) {
    const ModuleRow& row = table->rows[i];
    if (address >= row.base && address < row.end) return HostModule{row.name.data(), row.base};
  }
  return std::nullopt;
}

void refresh_host_modules() {
  std::lock_guard lock(refresh_lock);
  ModuleTable* table = published_modules.load(std::memory_order_relaxed) == &module_tables[0] ? &module_tables[1]
                                                                                               : &module_tables[0];
  table->count = 0;
  auto executable = executable_path();
  const std::string executable_text = executable ? executable->string() : std::string();
  RefreshContext context{table, executable_text.c_str(), true};
  ::dl_iterate_phdr(add_module, &context);
  published_modules.store(table, std::memory_order_release);
}

uintptr_t executable_base() noexcept { return executable_module_base.load(std::memory_order_acquire); }

SampledThread sampled_current_thread() {
  std::call_once(sampling_ready, install_sample_handler);
  current_thread_stack();
  return SampledThread{uint64_t(pthread_self())};
}

std::optional<ThreadSample> sample_thread(SampledThread thread) {
  std::call_once(sampling_ready, install_sample_handler);
  std::lock_guard lock(sampler_lock);
  const uint64_t id = sample_request.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (::pthread_kill(pthread_t(thread.id), SAMPLE_SIGNAL) != 0) return std::nullopt;
  timespec deadline{};
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_nsec += SAMPLE_WAIT_NANOS;
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  // A late answer to an earlier request is passed over.
  while (true) {
    if (::sem_timedwait(&sample_answered, &deadline) != 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (sample_answer_id.load(std::memory_order_acquire) != id) continue;
    ThreadSample sample;
    sample.instruction = sample_instruction.load(std::memory_order_relaxed);
    sample.stack_pointer = sample_stack_pointer.load(std::memory_order_relaxed);
    sample.stack_high = sample_stack_high.load(std::memory_order_relaxed);
    return sample;
  }
}

__attribute__((no_sanitize("address"))) uint64_t read_foreign_stack_word(uintptr_t address) noexcept {
  return *reinterpret_cast<const volatile uint64_t*>(address);
}

}  // namespace zuk::platform
