// Loading an interface file: the open file's readers, making its objects
// and wiring its outlets.
//
// Makes nest as host calls (an object's initWithCoder: makes the objects it
// refers to), and guest code runs inside them, so nothing here holds a
// reference into the context across a send: the context is looked up again
// after each.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "common/text.h"
#include "common/text_ops.h"
#include "core/cpu.h"
#include "core/game.h"
#include "core/runtime_state.h"
#include "objc/nib.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "system/fs.h"

namespace zuk::run {

namespace {

using namespace objc_abi;

// A crafted file could chain makes deep enough to exhaust the host stack.
constexpr uint32_t MAX_NESTED_MAKES = 1000;

// The pointer leads into the open file and dies when the context is replaced or reset, so it must
// not be kept across a send.
const NibObject* nib_object(const RuntimeState& state, uint32_t index) {
  const auto& nib = state.objc.nib;
  if (!nib || index >= nib->objects.size()) return nullptr;
  return &nib->objects[index];
}

// With a repeated key the earliest entry wins; array members, which share one key, are gathered by
// nib_empty_key_integers instead.
const NibValue* first_value(const NibObject& object, std::string_view key) {
  for (const NibEntry& entry : object.entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// A missing object, a missing key and a value that is no reference all give nothing, so callers
// cannot tell them apart.
std::optional<uint32_t> reference_for_key(const RuntimeState& state, uint32_t index, std::string_view key) {
  const NibObject* object = nib_object(state, index);
  if (!object) return std::nullopt;
  const NibValue* value = first_value(*object, key);
  if (!value) return std::nullopt;
  if (auto* ref = std::get_if<NibObjectRef>(value)) return ref->index;
  return std::nullopt;
}

// "UIClassName" refers to a string object of the file, whose text names the class to make.
uint32_t make_custom_object(RuntimeState& state, Cpu& cpu, uint32_t index) {
  const uint32_t cls = class_named(state, nib_text_for_key(state, index, "UIClassName"));
  const uint32_t object = send_message(state, cpu, cls, "alloc");
  // Recorded before init, so a reference back to this index during init finds the allocated object
  // rather than making a second one. What init returns replaces it when instantiate_nib records
  // the result.
  set_nib_object(state, index, object);
  return send_message(state, cpu, object, "init");
}

uint32_t make_coded_object(RuntimeState& state, Cpu& cpu, uint32_t index, std::string_view class_name) {
  const uint32_t object = send_message(state, cpu, class_named(state, class_name), "alloc");
  set_nib_object(state, index, object);
  // The alloc may have run guest code that closed the file, and then there is no decoder to pass
  // on.
  if (!state.objc.nib) return object;
  NibContext& nib = *state.objc.nib;
  // Decoder methods read from the current object, and makes nest. If object 3 refers to object 7
  // while decoding, the current object goes 3, 7, 3; without the restore the rest of 3 would be
  // read from 7's entries.
  const uint32_t outer = nib.current_object;
  nib.current_object = index;
  const uint32_t result = send_message(state, cpu, object, "initWithCoder:", {nib.decoder});
  if (state.objc.nib) state.objc.nib->current_object = outer;
  return result;
}

uint32_t make_array(RuntimeState& state, Cpu& cpu, uint32_t index, const std::vector<uint32_t>& members) {
  const uint32_t array = allocate_instance(state, class_for_name(state, "NSArray"));
  state.objc.host_objects.insert(array, HostArray{});
  // Members that refer back to the array get it.
  set_nib_object(state, index, array);
  // Gathered in a local list because making a member can insert into the host-object table. Until
  // the second insert, a member that looks into the array sees it empty.
  std::vector<uint32_t> objects;
  objects.reserve(members.size());
  for (uint32_t member : members) objects.push_back(instantiate_nib(state, cpu, member));
  state.objc.host_objects.insert(array, HostArray{std::move(objects)});
  return array;
}

// The index must be one of the open file's objects, which instantiate_nib has checked; the lookup
// is dereferenced at once.
uint32_t make_object(RuntimeState& state, Cpu& cpu, uint32_t index) {
  // Copied: the sends below may run guest code that changes the context.
  const NibObject object = *nib_object(state, index);
  const std::string& name = object.class_name;
  if (name == "NSArray" || name == "NSMutableArray") {
    return make_array(state, cpu, index, nib_empty_key_integers(object.entries));
  }
  if (name == "NSString" || name == "NSMutableString") return new_string_object(state, nib_object_text(state, index));
  if (name == "UIProxyObject") {
    // The file's owner exists before the load and is handed in, so its proxy stands for that
    // object. Any other proxy becomes nil.
    auto identifier = reference_for_key(state, index, "UIProxiedObjectIdentifier");
    if (identifier && nib_object_text(state, *identifier) == "IBFilesOwner") return state.objc.nib->owner;
    return 0;
  }
  if (name == "UICustomObject") return make_custom_object(state, cpu, index);
  if (name == "UIClassSwapper") {
    // A swapper names the class to make in "UIClassName" and the archived one in
    // "UIOriginalClassName". The latter decides between init, for a custom object, and
    // initWithCoder:.
    if (nib_text_for_key(state, index, "UIOriginalClassName") == "UICustomObject") {
      return make_custom_object(state, cpu, index);
    }
    return make_coded_object(state, cpu, index, nib_text_for_key(state, index, "UIClassName"));
  }
  return make_coded_object(state, cpu, index, name);
}

// The ivar of the source's own classes named `label` or "_" + label: the
// address of its offset word, or 0. Host classes have none.
uint32_t outlet_ivar_offset_word(const RuntimeState& state, uint32_t cls, const std::string& label) {
  const GuestMemory& memory = state.core.memory;
  const std::string underscored = "_" + label;
  // The level limit ends the walk even if the superclass links form a loop. The source's own class
  // is searched first, so its ivar wins over an inherited one of the same name.
  for (uint32_t level = 0; level < MAX_CLASS_LEVELS && cls != 0; ++level, cls = superclass_of(memory, cls)) {
    if (state.objc.host_classes.contains(cls)) continue;
    const uint32_t list = memory.read_u32(class_ro(memory, cls) + CLASS_RO_IVARS);
    if (list == 0) continue;
    const uint32_t entry_size = memory.read_u32(list + IVAR_LIST_ENTRY_SIZE);
    const uint32_t count = memory.read_u32(list + IVAR_LIST_COUNT);
    // Smaller entries overlap; a list ends at the top of guest memory.
    if (entry_size < IVAR_RECORD_SIZE) continue;
    for (uint64_t i = 0; i < count; ++i) {
      // Computed in 64 bits, as count and entry size come from guest memory and their product can
      // pass 32 bits. The break below then also cuts short an absurd count.
      const uint64_t entry = uint64_t(list) + IVAR_LIST_HEADER_SIZE + i * entry_size;
      if (entry + IVAR_RECORD_SIZE > GUEST_MEMORY_SIZE) break;
      const std::string name = read_guest_cstring(state, memory.read_u32(uint32_t(entry) + IVAR_NAME));
      if (name == label || name == underscored) return memory.read_u32(uint32_t(entry) + IVAR_OFFSET);
    }
  }
  return 0;
}

// A setter is preferred, as it lets the class react; the ivar is written directly only when no
// setter is found. An outlet with neither is logged and the load goes on.
void wire_outlet(RuntimeState& state, Cpu& cpu, const HostOutletConnection& connection) {
  const GuestMemory& memory = state.core.memory;
  const std::string& label = connection.label;
  std::string setter = "set" + label + ":";
  // The label "window" gives "setwindow:", and raising the letter at index 3 makes it
  // "setWindow:". Labels that start with an underscore or a capital stay as they are.
  if (setter[3] >= 'a' && setter[3] <= 'z') setter[3] = char(setter[3] - 'a' + 'A');
  const uint32_t selector = register_selector(state, setter);
  std::string way;
  // The first word of an object is its class, which is where the lookup starts.
  if (lookup_method(state, memory.read_u32(connection.source), selector).kind != MethodLookup::Kind::None) {
    send_message(state, cpu, connection.source, setter, {connection.destination});
    way = "setter";
  } else if (uint32_t offset_word = outlet_ivar_offset_word(state, memory.read_u32(connection.source), label)) {
    // The offset word holds the ivar's distance from the start of the object. The pointer is
    // stored without any message to the destination.
    memory.write_u32(connection.source + memory.read_u32(offset_word), connection.destination);
    way = "ivar";
  } else {
    way = "NOT FOUND";
  }
  append_objc_log(state, fmt::format("nib outlet {}.{} = {} ({})", class_name_of_object(state, connection.source),
                                     label, class_name_of_object(state, connection.destination), way));
}

void wire_outlets(RuntimeState& state, Cpu& cpu, uint32_t connections) {
  const auto* array = state.objc.host_objects.find_as<HostArray>(connections);
  if (!array) return;
  // Copied because setters run guest code, which may change the host-object table and leave the
  // array pointer dangling.
  const std::vector<uint32_t> members = array->objects;
  for (uint32_t member : members) {
    // A setter may have stopped the CPU; no further message is sent then.
    if (cpu.stop_kind != STOP_NONE) return;
    const auto* connection = state.objc.host_objects.find_as<HostOutletConnection>(member);
    // Only the source and the label are required. A nil destination is still wired and sets the
    // outlet to nil.
    if (!connection || connection->source == 0 || connection->label.empty()) continue;
    // The copy keeps label and objects valid while the sends change the table.
    wire_outlet(state, cpu, HostOutletConnection(*connection));
  }
}

}  // namespace

std::optional<NibValue> nib_value_for_key(const RuntimeState& state, uint32_t index, std::string_view key) {
  const NibObject* object = nib_object(state, index);
  if (!object) return std::nullopt;
  if (const NibValue* value = first_value(*object, key)) return *value;
  return std::nullopt;
}

std::optional<std::vector<float>> nib_floats_for_key(const RuntimeState& state, std::string_view key, uint32_t n) {
  if (!state.objc.nib) return std::nullopt;
  const auto value = nib_value_for_key(state, state.objc.nib->current_object, key);
  const auto* data = value ? std::get_if<NibData>(&*value) : nullptr;
  // Four floats need 1 + 16 bytes, so 16 are refused and 17 pass; bytes beyond them are ignored.
  if (!data || data->bytes.size() <= 4 * size_t(n)) return std::nullopt;
  // Byte 0 tells the kind of geometry; the floats follow it.
  std::vector<float> floats(n);
  // The floats start at an odd offset, so they are copied bytewise instead of being read through a
  // float pointer.
  for (uint32_t k = 0; k < n; ++k) std::memcpy(&floats[k], data->bytes.data() + 1 + 4 * k, 4);
  return floats;
}

std::string nib_object_text(const RuntimeState& state, uint32_t index) {
  const auto value = nib_value_for_key(state, index, "NS.bytes");
  const auto* data = value ? std::get_if<NibData>(&*value) : nullptr;
  if (!data) return {};
  return utf8_lossy(as_text(data->bytes));
}

std::string nib_text_for_key(const RuntimeState& state, uint32_t index, std::string_view key) {
  auto reference = reference_for_key(state, index, key);
  return reference ? nib_object_text(state, *reference) : std::string();
}

void set_nib_object(RuntimeState& state, uint32_t index, uint32_t object) {
  auto& nib = state.objc.nib;
  if (!nib || index >= nib->made.size()) return;
  // The flag is kept apart from the object because 0 is a valid result: a proxy that became nil
  // counts as made and is not made again.
  nib->made[index] = {1, object};
}

uint32_t instantiate_nib(RuntimeState& state, Cpu& cpu, uint32_t index) {
  if (!nib_object(state, index)) return 0;
  NibContext& nib = *state.objc.nib;
  if (nib.made[index].made != 0) return nib.made[index].object;
  // Past the nesting limit or after a stop the answer is nil, and it is not recorded as made.
  if (nib.depth >= MAX_NESTED_MAKES || cpu.stop_kind != STOP_NONE) return 0;
  if (std::getenv("ZUK_NIB_LOG")) {
    fmt::print("nib object {}: {}\n", index, nib.objects[index].class_name);
    std::fflush(stdout);
  }
  ++nib.depth;
  const uint32_t object = make_object(state, cpu, index);
  // Guest code may have closed the file meanwhile, so the context is looked up again rather than
  // reached through the reference above.
  if (state.objc.nib) --state.objc.nib->depth;
  // Replaces the early record with the final result, since an init may return another object than
  // the one allocated.
  set_nib_object(state, index, object);
  return object;
}

Status decode_nib(RuntimeState& state, Cpu& cpu, std::string_view name, uint32_t owner) {
  auto bytes = read_bundle_file(state.objc.bundle_archive, fmt::format("{}.nib", name));
  if (!bytes) return bytes.error();
  // Reading and parsing finish before the context is touched, so a failure leaves the runtime's
  // open file as it was.
  auto objects = parse_nib_file(name, *bytes);
  if (!objects) return objects.error();

  const uint32_t decoder = allocate_instance(state, class_for_name(state, "UINibDecoder"));
  // Taken before the objects are moved away; the log line at the end still needs it.
  const size_t count = objects->size();
  NibContext context;
  context.objects = std::move(*objects);
  context.made.resize(count);
  context.owner = owner;
  context.decoder = decoder;
  state.objc.nib = std::move(context);

  // The objects are made before the connections are wired. Both lists go through the same table of
  // made objects, so a connection's ends are the very objects made here.
  if (auto all = reference_for_key(state, 0, "UINibObjectsKey")) instantiate_nib(state, cpu, *all);
  if (auto connections = reference_for_key(state, 0, "UINibConnectionsKey")) {
    wire_outlets(state, cpu, instantiate_nib(state, cpu, *connections));
  }
  append_objc_log(state, fmt::format("loaded {}.nib: {} archived objects", name, count));
  state.objc.nib.reset();
  return Status::success();
}

}  // namespace zuk::run
