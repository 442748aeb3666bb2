// Method lookup, message sending, +initialize and the missing-method report.

#include "objc/objc_send.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/fatal.h"
#include "core/game_calls.h"
#include "core/runtime_state.h"
#include "objc/host_methods.h"
#include "objc/inline_methods.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"

namespace zuk::run {

namespace {

using namespace objc_abi;

// The class whose name a miss is filed under: the first host class from
// the lookup class up, else the lookup class itself.
struct MissClass {
  // Printed in the brackets of the report key, as `UIView` in `-[UIView foo]`.
  std::string name;
  // Picks `+` or `-` for the key, and tells record_miss whether the receiver is itself the class.
  bool class_side = false;
};

// Filing under a host class gathers the misses of different game subclasses in one record: if two
// game classes inherit from UIView and neither answers `foo`, both count under `-[UIView foo]`.
MissClass miss_class(const RuntimeState& state, uint32_t lookup_class) {
  const GuestMemory& memory = state.core.memory;
  uint32_t cls = lookup_class;
  for (uint32_t level = 0; level <= MAX_CLASS_LEVELS && cls != 0; ++level) {
    if (auto host = state.objc.host_classes.find(cls); host != state.objc.host_classes.end()) {
      return {host->second.first, host->second.second};
    }
    cls = superclass_of(memory, cls);
  }
  if (lookup_class == 0) return {"nil", false};
  return {class_name_of(state, lookup_class), is_metaclass(memory, lookup_class)};
}

void record_miss(RuntimeState& state, const Cpu& cpu, uint32_t lookup_class, uint32_t receiver,
                 const std::string& selector) {
  const MissClass filed = miss_class(state, lookup_class);
  std::string key = fmt::format("{}[{} {}]", filed.class_side ? '+' : '-', filed.name, selector);
  // A class-side receiver is already a class; otherwise its first word, the isa, names the class.
  // This is the real receiver's class, which may be a game subclass of the class in the key.
  const uint32_t receiver_class = filed.class_side ? receiver : state.core.memory.read_u32(receiver);
  std::string receiver_text = class_name_of(state, receiver_class);
  ObjcState& objc = state.objc;
  // The names are worked out before the lock is taken, so the watchdog's report waits only for the
  // table update.
  std::lock_guard lock(objc.report_lock);
  auto [record, added] = objc.missing_methods.try_emplace(std::move(key));
  // Receiver, order and caller describe the first miss only; later ones just raise the count.
  if (added) {
    record->second.receiver = std::move(receiver_text);
    // The new record is already counted in the size, so the first one gets 0.
    record->second.order = uint32_t(objc.missing_methods.size() - 1);
    record->second.first_lr = cpu.r[14];
  }
  ++record->second.sends;
}

// The structure-returning send leaves its structure and registers alone.
uint32_t answer_miss(RuntimeState& state, Cpu& cpu, uint32_t lookup_class, const HostCall& call) {
  const std::string name = selector_name(state, call.selector);
  record_miss(state, cpu, lookup_class, call.receiver, name);
  if (call.first_register == 3) return 0;
  // r1 is the upper half of a 64-bit result, so a caller expecting one reads 0 there.
  cpu.r[1] = 0;
  // An unanswered init keeps the object that alloc made.
  return name.size() >= 4 && name.starts_with("init") ? call.receiver : 0;
}

// Game methods are matched by selector address, so the selector must be canonical; host methods
// are matched by name. At each level the game's table comes first, so a game category on a host
// class replaces the host version.
MethodLookup uncached_lookup(RuntimeState& state, uint32_t cls, uint32_t selector) {
  const ObjcState& objc = state.objc;
  const GuestMemory& memory = state.core.memory;
  const std::string name = selector_name(state, selector);
  for (uint32_t level = 0; level < MAX_CLASS_LEVELS && cls != 0; ++level) {
    if (auto methods = objc.game_methods.find(cls); methods != objc.game_methods.end()) {
      if (auto imp = methods->second.find(selector); imp != methods->second.end()) {
        return {MethodLookup::Kind::Game, imp->second, nullptr};
      }
    }
    if (auto host = objc.host_classes.find(cls); host != objc.host_classes.end()) {
      const auto& [class_name, class_side] = host->second;
      HostMethod method = find_inline_method(class_name, class_side, name);
      if (!method) method = lookup_uikit_method(class_name, class_side, name);
      if (method) return {MethodLookup::Kind::Host, 0, method};
    }
    cls = superclass_of(memory, cls);
  }
  return {};
}

}  // namespace

// The cache is never invalidated, and add_game_methods doesn't touch it: a method must be
// registered before its class and selector are first looked up, or the earlier answer, even a
// miss, stays.
MethodLookup lookup_method(RuntimeState& state, uint32_t cls, uint32_t selector) {
  auto& cache = state.objc.method_cache;
  const uint64_t key = method_cache_key(cls, selector);
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  const MethodLookup result = uncached_lookup(state, cls, selector);
  cache.emplace(key, result);
  return result;
}

void objc_send(RuntimeState& state, Cpu& cpu, SendKind kind) {
  const GuestMemory& memory = state.core.memory;
  uint32_t receiver = 0, selector = 0, first_register = 2, lookup_class = 0;
  switch (kind) {
    case SendKind::Plain:
      receiver = cpu.r[0];
      selector = cpu.r[1];
      if (receiver == 0) {
        // r0 is already 0; clearing r1 makes a 64-bit answer 0 as well.
        cpu.r[1] = 0;
        return;
      }
      break;
    case SendKind::Stret:
      receiver = cpu.r[1];
      selector = cpu.r[2];
      first_register = 3;
      // The structure keeps what it held.
      if (receiver == 0) return;
      break;
    case SendKind::Super: {
      const uint32_t record = cpu.r[0];
      receiver = memory.read_u32(record);
      // The second word is the class whose code makes the super call, not the receiver's class.
      // Starting from the receiver's class could find the calling method again and recurse.
      lookup_class = superclass_of(memory, memory.read_u32(record + 4));
      cpu.r[0] = receiver;
      selector = cpu.r[1];
      break;
    }
  }
  if (kind != SendKind::Super) {
    lookup_class = memory.read_u32(receiver);
    // When the isa is a metaclass the receiver is a class and is initialised itself; otherwise its
    // isa is.
    send_initialize(state, cpu, is_metaclass(memory, lookup_class) ? receiver : lookup_class);
    if (cpu.stop_kind != STOP_NONE) return;
  }

  const MethodLookup method = lookup_method(state, lookup_class, selector);
  switch (method.kind) {
    case MethodLookup::Kind::Game:
      // The arguments are still in their registers, because send_message restored them after any
      // +initialize. The game's method leaves its own result.
      enter_guest(cpu, method.imp);
      return;
    case MethodLookup::Kind::Host: {
      const uint32_t result = method.host(state, cpu, HostCall{receiver, selector, first_register});
      if (kind != SendKind::Stret) cpu.r[0] = result;
      return;
    }
    case MethodLookup::Kind::None:
      break;
  }
  const uint32_t answer = answer_miss(state, cpu, lookup_class, HostCall{receiver, selector, first_register});
  if (kind != SendKind::Stret) cpu.r[0] = answer;
}

// The lookup class is read from the receiver's isa, so the receiver must not be 0, and a super
// send is filed from the receiver's own class upwards.
uint32_t answer_missing_method(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return answer_miss(state, cpu, state.core.memory.read_u32(call.receiver), call);
}

void send_initialize(RuntimeState& state, Cpu& cpu, uint32_t cls) {
  ObjcState& objc = state.objc;
  const GuestMemory& memory = state.core.memory;
  // Every class is marked before anything is sent, superclasses are sent
  // first; the chain is bounded, so a cyclic one ends.
  std::vector<uint32_t> chain;
  // A class already marked ends the walk. With C under B under A and A marked, the chain is C, B,
  // and B is sent first. Marking beforehand also stops the recursion, since each send below comes
  // back here through objc_send.
  while (cls != 0 && chain.size() < MAX_CLASS_LEVELS && objc.initialized.insert(cls).second) {
    chain.push_back(cls);
    cls = superclass_of(memory, cls);
    if (is_metaclass(memory, cls)) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend() && cpu.stop_kind == STOP_NONE; ++it) {
    send_message(state, cpu, *it, "initialize");
  }
}

// The restore also covers r1, so only the low word of a 64-bit result reaches the caller.
uint32_t send_message(RuntimeState& state, Cpu& cpu, uint32_t receiver, std::string_view selector,
                      std::initializer_list<uint32_t> args) {
  if (args.size() > 2) fatal("send: too many arguments");
  const uint32_t saved[] = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[14]};
  cpu.r[0] = receiver;
  // Gives the canonical address that the game's method tables are keyed by.
  cpu.r[1] = register_selector(state, selector);
  uint32_t slot = 2;
  for (uint32_t word : args) cpu.r[slot++] = word;
  objc_send(state, cpu, SendKind::Plain);
  const uint32_t result = cpu.r[0];
  for (int i = 0; i < 4; ++i) cpu.r[i] = saved[i];
  cpu.r[12] = saved[4];
  cpu.r[14] = saved[5];
  return result;
}

void report_missing_methods(const RuntimeState& state) {
  const ObjcState& objc = state.objc;
  // Held to the end, as the sorted list points into the map's records.
  std::lock_guard lock(objc.report_lock);
  fmt::print("\nObjective-C: {} game classes, {} Apple classes made natively\n", objc.game_class_count,
             objc.host_classes.size() / 2);
  for (const std::string& line : objc.log_lines) fmt::print("  {}\n", line);
  std::vector<std::pair<const std::string*, const MissingMethodRecord*>> records;
  for (const auto& [key, record] : objc.missing_methods) records.emplace_back(&key, &record);
  // The map has no order of its own; the order numbers are unique and restore first use.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  fmt::print("Methods with no native version yet: {} (first-use order):\n", records.size());
  for (const auto& [key, record] : records) {
    fmt::print("  {:>3} {:>8} calls  first from {:#x}  {}  (receiver {})\n", record->order, record->sends,
               record->first_lr, *key, record->receiver);
  }
}

}  // namespace zuk::run
