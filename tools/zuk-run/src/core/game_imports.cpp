#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/game.h"
#include "objc/objc.h"

namespace zuk::run {

namespace {

// Names that stand for functions even when the game reaches them through a
// data pointer; each is served by one of the OS-function families.
constexpr std::string_view HOST_FUNCTION_NAMES[] = {
    // C library and runtime
    "memcpy", "memmove", "memset", "bzero", "memcmp", "strlen", "wcslen", "wmemcpy", "strcmp", "strncmp", "strcpy",
    "strncpy", "strcat", "strchr", "strrchr", "strstr", "malloc", "_Znwm", "_Znam", "calloc", "free", "_ZdlPv",
    "_ZdaPv", "realloc", "__cxa_atexit", "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort",
    "_Unwind_SjLj_Register", "_Unwind_SjLj_Unregister", "pthread_once", "pthread_key_create", "pthread_getspecific",
    "pthread_setspecific", "pthread_mutex_init", "pthread_mutex_destroy", "pthread_mutex_lock",
    "pthread_mutex_unlock", "pthread_mutex_trylock", "pthread_cond_init", "pthread_cond_destroy",
    "pthread_cond_signal", "pthread_cond_broadcast", "pthread_mutexattr_init", "pthread_mutexattr_settype",
    "pthread_mutexattr_destroy", "strcasecmp", "strncasecmp", "tzset", "sigaction", "exit", "CFRunLoopGetCurrent",
    "CFRunLoopRunInMode", "CFRunLoopStop", "btowc", "wctob", "pthread_self", "atoi", "mach_timebase_info",
    "mach_absolute_time", "time", "getpid", "gettimeofday", "localtime_r", "gmtime_r", "qsort", "memchr", "__tolower",
    "__toupper", "getuid", "geteuid", "CFRelease", "CFRetain",
    // threads
    "pthread_create", "pthread_join", "pthread_exit", "pthread_detach", "pthread_kill", "pthread_sigmask",
    "pthread_attr_init", "pthread_attr_destroy", "pthread_attr_setdetachstate", "pthread_attr_setscope",
    "pthread_attr_setstacksize", "pthread_attr_getdetachstate", "pthread_getschedparam", "pthread_equal",
    "pthread_self", "pthread_key_create", "pthread_key_delete", "pthread_getspecific", "pthread_setspecific",
    "pthread_mutex_lock", "pthread_mutex_trylock", "pthread_mutex_unlock", "pthread_mutex_init",
    "pthread_mutex_destroy", "pthread_mutexattr_gettype", "pthread_cond_wait", "pthread_cond_timedwait",
    "pthread_cond_signal", "pthread_cond_broadcast", "pthread_cond_init", "pthread_cond_destroy", "semaphore_create",
    "semaphore_signal", "semaphore_wait", "usleep", "sched_yield", "setjmp", "_setjmp", "longjmp", "_longjmp",
    // CoreGraphics
    "CGColorSpaceCreateDeviceRGB", "CGColorSpaceRelease", "CGImageRelease", "CGContextRelease", "CGImageGetHeight",
    "CGImageGetWidth", "CGDataProviderRelease", "CGBitmapContextCreate", "CGBitmapContextCreateImage",
    // AudioQueue
    "AudioQueueNewOutput", "AudioQueueAllocateBuffer", "AudioQueueEnqueueBuffer", "AudioQueueFreeBuffer",
    "AudioQueueStart", "AudioQueueStop", "AudioQueuePause", "AudioQueueReset", "AudioQueueFlush", "AudioQueueDispose",
    "AudioQueueSetParameter", "AudioQueueGetParameter", "AudioQueueSetProperty", "AudioQueueGetProperty",
    "AudioQueueAddPropertyListener", "AudioQueueRemovePropertyListener", "AudioQueueGetCurrentTime",
    "AudioQueuePrime",
    // files
    "open", "close", "read", "write", "pread", "pwrite", "lseek", "stat", "lstat", "fstat", "access", "unlink",
    "remove", "mkdir", "rmdir", "rename", "fsync", "ftruncate", "fcntl", "flock", "fchmod", "utimes", "fsctl",
    "statfs", "getcwd", "__error", "fopen", "fclose", "fread", "fwrite", "fseek", "ftell", "rewind", "feof", "ferror",
    "clearerr", "fflush", "fileno", "fgets", "fgetc", "getc", "fputc", "putc", "fputs", "fprintf", "vfprintf",
    "printf", "vprintf", "puts", "putchar", "sprintf", "snprintf", "vsprintf", "vsnprintf", "strerror",
    "NSHomeDirectory", "NSTemporaryDirectory", "NSSearchPathForDirectoriesInDomains", "opendir", "readdir",
    "closedir", "getenv", "chdir",
    // AudioUnit and AudioSession
    "AudioComponentFindNext", "AudioComponentInstanceNew", "AudioComponentInstanceDispose", "AudioUnitInitialize",
    "AudioUnitUninitialize", "AudioUnitSetProperty", "AudioUnitGetProperty", "AudioOutputUnitStart",
    "AudioOutputUnitStop", "AudioSessionInitialize", "AudioSessionSetActive", "AudioSessionSetProperty",
    "AudioSessionGetProperty", "AudioSessionAddPropertyListener",
    // network and arrays
    "SCNetworkReachabilityCreateWithAddress", "SCNetworkReachabilityCreateWithName", "SCNetworkReachabilityGetFlags",
    "SCNetworkReachabilitySetCallback", "SCNetworkReachabilityScheduleWithRunLoop",
    "SCNetworkReachabilityUnscheduleFromRunLoop", "CFArrayCreateMutable", "CFArrayGetCount", "CFArrayGetValueAtIndex",
    "CFArrayAppendValue", "CFArrayRemoveAllValues", "select", "socket", "connect", "inet_pton", "inet_aton",
    // Objective-C runtime
    "objc_msgSend", "objc_msgSend_stret", "objc_msgSendSuper2", "objc_getProperty", "objc_setProperty",
    "objc_copyStruct", "objc_sync_enter", "objc_sync_exit", "objc_enumerationMutation",
    // application entry points
    "NSLog", "NSClassFromString", "UIApplicationMain",
};

constexpr std::string_view CLASS_PREFIX = "OBJC_CLASS_$_";
constexpr std::string_view METACLASS_PREFIX = "OBJC_METACLASS_$_";
constexpr std::string_view CONSTANT_STRING_REFERENCE = "__CFConstantStringClassReference";
constexpr std::string_view CONSTANT_STRING_CLASS = "__NSCFConstantString";

std::string_view stripped(std::string_view name) {
  if (name.starts_with('_')) name.remove_prefix(1);
  return name;
}

// Export name (unchanged) to value over all images; the first image wins.
std::unordered_map<std::string, uint32_t> export_map(std::span<const MachoImage* const> images) {
  std::unordered_map<std::string, uint32_t> exports;
  for (const MachoImage* image : images) {
    std::unordered_map<std::string, uint32_t> symbols;
    for (const ImageSymbol& symbol : image->code_symbols) {
      symbols.emplace(symbol.name, symbol.thumb ? symbol.addr | 1 : symbol.addr);
    }
    for (const ImageSymbol& symbol : image->data_symbols) symbols.emplace(symbol.name, symbol.addr);
    for (const ImageExport& exported : image->exports) {
      if (exports.contains(exported.name)) continue;
      auto own = symbols.find(exported.name);
      exports.emplace(exported.name, own != symbols.end() ? own->second : exported.addr);
    }
  }
  return exports;
}

uint32_t os_data_slot(CoreState& core, std::string_view name) {
  std::string key(name);
  if (auto found = core.os_data_index.find(key); found != core.os_data_index.end()) return found->second;
  const auto index = uint32_t(core.os_data_names.size());
  core.os_data_names.push_back(key);
  core.os_data_index.emplace(std::move(key), index);
  return index;
}

// A slot at the top of guest memory continues at guest 0, as the guest's own
// stores do.
void write_slot(const GuestMemory& memory, uint32_t slot, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) *memory.host(slot + i) = uint8_t(value >> (8 * i));
}

}  // namespace

bool is_compiler_support_routine(std::string_view name) {
  const auto routines = arithmetic_routine_names();
  return std::find(routines.begin(), routines.end(), name) != routines.end();
}

bool is_host_function_name(std::string_view name) {
  return std::find(std::begin(HOST_FUNCTION_NAMES), std::end(HOST_FUNCTION_NAMES), name) !=
         std::end(HOST_FUNCTION_NAMES);
}

ImportCounts bind_image_imports(std::span<const MachoImage* const> images, RuntimeState& state) {
  CoreState& core = state.core;
  const GuestMemory& memory = core.memory;
  ImportCounts counts;
  const auto exports = export_map(images);

  for (const MachoImage* image : images) {
    // A later symbol at the same address replaces the earlier entry.
    for (const ImageSymbol& symbol : image->code_symbols) {
      std::string_view name = stripped(symbol.name);
      if (is_compiler_support_routine(name)) core.support_redirects[symbol.addr & ~1u] = intern_os_function(state, name);
    }
  }

  for (const MachoImage* image : images) {
    std::unordered_set<std::string> stub_names;
    for (const ImageImport& row : image->imports) {
      if (row.kind != ImportKind::Stub) continue;
      stub_names.insert(row.name);
      auto stub = read_stub_row(row);
      if (!stub) continue;
      const auto& [address, name] = *stub;
      std::string_view plain = stripped(name);
      auto exported = exports.find(name);
      if (exported != exports.end() && !is_compiler_support_routine(plain)) {
        core.stub_redirects[address] = StubTarget{exported->second, false};
        ++counts.exports;
      } else {
        core.stub_redirects[address] = StubTarget{intern_os_function(state, plain), true};
        ++counts.os_functions;
      }
    }

    // bound_names is ordered by slot address.
    for (const auto& [slot, name] : image->bound_names) {
      std::string_view plain = stripped(name);
      uint32_t value = 0;
      auto exported = exports.find(name);
      if (exported != exports.end() && !is_compiler_support_routine(plain)) {
        value = exported->second;
        ++counts.exports;
      } else if (plain.starts_with(CLASS_PREFIX)) {
        value = class_for_name(state, plain.substr(CLASS_PREFIX.size()));
        ++counts.classes;
      } else if (plain.starts_with(METACLASS_PREFIX)) {
        value = memory.read_u32(class_for_name(state, plain.substr(METACLASS_PREFIX.size())));
        ++counts.classes;
      } else if (plain == CONSTANT_STRING_REFERENCE) {
        value = class_for_name(state, CONSTANT_STRING_CLASS);
        core.constant_string_class = value;
        ++counts.classes;
      } else if (stub_names.contains(name) || is_host_function_name(plain)) {
        value = os_function_stub(intern_os_function(state, plain));
        ++counts.os_functions;
      } else {
        value = OS_DATA_BASE + OS_DATA_SLOT_SIZE * os_data_slot(core, plain);
        ++counts.data;
      }
      auto addend = image->bound_addends.find(slot);
      write_slot(memory, slot, value + (addend != image->bound_addends.end() ? addend->second : 0));
    }
  }
  return counts;
}

std::string linked_line(const ImportCounts& counts, const RuntimeState& state) {
  return fmt::format("linked: {} to library exports, {} to OS functions, {} to Apple classes, {} to {} OS data symbols",
                     counts.exports, counts.os_functions, counts.classes, counts.data, state.core.os_data_names.size());
}

void bind_imports(const std::vector<LoadedImage>& images, RuntimeState& state) {
  std::vector<const MachoImage*> list;
  for (const LoadedImage& loaded : images) list.push_back(&loaded.image);
  const ImportCounts counts = bind_image_imports(list, state);
  fmt::print("{}\n", linked_line(counts, state));
}

}  // namespace zuk::run
