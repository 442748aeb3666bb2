/*
 * Builds Objective-C class records in guest memory and keeps the matching host-side tables, so
 * that guest code can follow isa and superclass words as on a real runtime. A class is made when
 * its name is first asked for, superclass first, and is found by name from then on. String and
 * array objects are guest instances of such classes, with their values held on the host under the
 * guest address. Message sends enter through a function table and all end in objc_send. Changes
 * made here to the class records for the report and to the log lines happen under report_lock.
 */
#include "objc/objc.h"

#include <cstring>

#include <fmt/format.h>

#include "common/fatal.h"
#include "core/game.h"
#include "core/os_function_table.h"
#include "core/runtime_state.h"
#include "objc/ns_object.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"

namespace zuk::run {

namespace {

// One superclass with its direct subclasses; the empty superclass marks the root. A superclass
// named here also needs its own entry among the classes of some row, or class_for_name would put
// it directly under NSObject.
struct HostClassRow {
  std::string_view superclass;
  std::initializer_list<std::string_view> classes;
};

// Being a host class fixes only the superclass; what a class answers is up
// to method lookup.
const HostClassRow HOST_CLASSES[] = {
    {"", {"NSObject"}},
    {"NSObject",
     {"NSData", "NSDate", "NSNull", "NSLock", "UIFont", "NSArray", "NSValue", "NSCoder", "NSTimer", "NSError",
      "UIImage", "UIColor", "UITouch", "UIEvent", "CALayer", "GKScore", "GKMatch", "NSString", "NSBundle", "NSLocale",
      "NSThread", "UIScreen", "UIDevice", "GKPlayer", "NSRunLoop", "NSScanner", "GKSession", "NSCalendar",
      "NSTimeZone", "NSIndexPath", "NSCondition", "NSException", "NSPredicate", "NSOperation", "UIResponder",
      "EAGLContext", "CAAnimation", "GKVoiceChat", "NSDictionary", "NSURLRequest", "NSInvocation", "NSFileHandle",
      "NSEnumerator", "UIPasteboard", "GKMatchmaker", "NSFileManager", "NSProcessInfo", "CADisplayLink",
      "AVAudioPlayer", "GKAchievement", "GKLeaderboard", "NSUserDefaults", "NSNotification", "NSCharacterSet",
      "UIAcceleration", "EAGLSharegroup", "AVAudioSession", "GKMatchRequest", "NSDateFormatter", "NSURLConnection",
      "NSRecursiveLock", "UIAccelerometer", "UIBarButtonItem", "NSDateComponents", "NSSortDescriptor",
      "NSOperationQueue", "NSAutoreleasePool", "NSMethodSignature", "UIGestureRecognizer", "UILocalNotification",
      "NSNotificationCenter", "CAMediaTimingFunction", "MPMoviePlayerController", "UIRuntimeEventConnection",
      "UIRuntimeOutletConnection", "NSPropertyListSerialization", "NSSet", "NSURL", "UINib"}},
    {"UIResponder", {"UIView", "UIApplication", "UIViewController"}},
    {"UIView",
     {"UILabel", "UIWindow", "UIControl", "UIWebView", "UIToolbar", "UIImageView", "UIAlertView", "UIScrollView",
      "UIPickerView", "UIActionSheet", "UIProgressView", "UITableViewCell", "UINavigationBar",
      "UIActivityIndicatorView"}},
    {"UIControl", {"UIButton", "UISwitch", "UISlider", "UITextField", "UIPageControl", "UISegmentedControl"}},
    {"UIScrollView", {"UITextView", "UITableView"}},
    {"UIViewController",
     {"UITabBarController", "UITableViewController", "UINavigationController", "UIImagePickerController",
      "GKMatchmakerViewController", "MPMoviePlayerViewController", "GKLeaderboardViewController",
      "GKAchievementViewController"}},
    {"NSValue", {"NSNumber"}},
    {"CALayer", {"CAEAGLLayer"}},
    {"NSSet", {"NSMutableSet"}},
    {"NSData", {"NSMutableData"}},
    {"GKPlayer", {"GKLocalPlayer"}},
    {"NSArray", {"NSMutableArray"}},
    {"NSDictionary", {"NSMutableDictionary"}},
    {"CAAnimation", {"CABasicAnimation"}},
    {"NSCoder", {"UINibDecoder", "NSKeyedArchiver", "NSKeyedUnarchiver"}},
    {"NSString", {"NSMutableString", "__NSCFConstantString"}},
};

// Flag 1 marks a metaclass. The instances of a metaclass are class records of five 32-bit words,
// hence 20; those of a class have their own fields from byte 4, after the isa word.
void fill_ro(const GuestMemory& memory, uint32_t ro, bool metaclass, uint32_t name) {
  memory.write_u32(ro + objc_abi::CLASS_RO_FLAGS, metaclass ? 1 : 0);
  memory.write_u32(ro + objc_abi::CLASS_RO_INSTANCE_START, metaclass ? 20 : 4);
  memory.write_u32(ro + objc_abi::CLASS_RO_INSTANCE_SIZE, metaclass ? 20 : 16);
  memory.write_u32(ro + objc_abi::CLASS_RO_NAME, name);
}

// An object of the host class holding the value.
uint32_t new_host_object(RuntimeState& state, std::string_view class_name, HostValue value) {
  const uint32_t object = allocate_instance(state, class_for_name(state, class_name));
  // The guest address is the key to the value, so the instance has to be allocated first.
  state.objc.host_objects.insert(object, std::move(value));
  return object;
}

// The three entry points differ only in the kind they pass on, which tells objc_send how the
// arguments lie. A stret send has the result address ahead of the receiver, and a super send
// passes a structure with the receiver and the class whose superclass begins the lookup.
void objc_msgSend(RuntimeState& state, Cpu& cpu) { objc_send(state, cpu, SendKind::Plain); }
void objc_msgSend_stret(RuntimeState& state, Cpu& cpu) { objc_send(state, cpu, SendKind::Stret); }
void objc_msgSendSuper2(RuntimeState& state, Cpu& cpu) { objc_send(state, cpu, SendKind::Super); }

constexpr OsFunctionRow MESSAGE_FUNCTIONS[] = {
    {"objc_msgSend", objc_msgSend},
    {"objc_msgSend_stret", objc_msgSend_stret},
    {"objc_msgSendSuper2", objc_msgSendSuper2},
};

}  // namespace

// Hands out the runtime area from the bottom up and takes nothing back. The top is rounded up to a
// multiple of 8: from 0x1000, a size of 20 moves it to 0x1018.
uint32_t area_alloc(ObjcState& objc, uint32_t size) {
  const uint32_t address = objc.area_top;
  // The sum is 64 bits wide so that a large size cannot wrap round and pass the check. Counting
  // the 7 rounding bytes keeps the new top below OS_DATA_BASE.
  if (uint64_t(address) + size + 7 >= OS_DATA_BASE) fatal("ObjC runtime area full");
  objc.area_top = uint32_t((uint64_t(address) + size + 7) & ~uint64_t(7));
  return address;
}

// Works for a metaclass as well, which gives the same name as its class.
std::string class_name_of(const RuntimeState& state, uint32_t cls) {
  if (cls == 0) return "nil";
  const GuestMemory& memory = state.core.memory;
  return read_guest_cstring(state, memory.read_u32(class_ro(memory, cls) + objc_abi::CLASS_RO_NAME));
}

// The first word of an object is its isa. For a class passed as the object that is the metaclass,
// so the class's own name comes out.
std::string class_name_of_object(const RuntimeState& state, uint32_t object) {
  return class_name_of(state, object == 0 ? 0 : state.core.memory.read_u32(object));
}

// A selector is the address of its name, so one that is not in the table can still be read as a C
// string.
std::string selector_name(const RuntimeState& state, uint32_t selector) {
  const auto& names = state.objc.selector_names;
  if (auto found = names.find(selector); found != names.end()) return found->second;
  return read_guest_cstring(state, selector);
}

// A class counts as part of its own chain. The level limit ends the walk even if the superclass
// words in guest memory form a loop.
bool class_chain_holds(const GuestMemory& memory, uint32_t cls, uint32_t target) {
  for (uint32_t level = 0; level < MAX_CLASS_LEVELS && cls != 0; ++level) {
    if (cls == target) return true;
    cls = superclass_of(memory, cls);
  }
  return false;
}

ObjcState new_objc_state() { return {}; }

std::optional<std::string_view> superclass_of_host_class(std::string_view name) {
  for (const HostClassRow& row : HOST_CLASSES) {
    for (std::string_view host : row.classes) {
      // The view points into a string literal, so it stays valid for the whole run.
      if (host == name) return row.superclass;
    }
  }
  return std::nullopt;
}

// Asking for UIButton first makes NSObject, UIResponder, UIView and UIControl, in that order,
// unless they exist already.
uint32_t class_for_name(RuntimeState& state, std::string_view name) {
  ObjcState& objc = state.objc;
  const GuestMemory& memory = state.core.memory;
  if (auto found = objc.classes_by_name.find(std::string(name)); found != objc.classes_by_name.end()) {
    return found->second;
  }
  auto super_name = superclass_of_host_class(name);
  // A name the table does not know becomes a direct subclass of NSObject.
  if (!super_name) super_name = "NSObject";
  const bool root = super_name->empty();
  // This has to come before the allocations below: the recursion takes its own records from the
  // same area, which would otherwise land between the ones of this class.
  const uint32_t superclass = root ? 0 : class_for_name(state, *super_name);

  // The five blocks follow one another, from cls up to name_at. The clearing below relies on that
  // order, as it wipes everything between the two.
  const uint32_t cls = area_alloc(objc, GUEST_CLASS_SIZE);
  const uint32_t meta = area_alloc(objc, GUEST_CLASS_SIZE);
  const uint32_t cls_ro = area_alloc(objc, GUEST_CLASS_RO_SIZE);
  const uint32_t meta_ro = area_alloc(objc, GUEST_CLASS_RO_SIZE);
  const uint32_t name_at = area_alloc(objc, uint32_t(name.size()) + 1);
  // The area is zero in a fresh run; a record is cleared all the same, so
  // nothing but its own fields shows through.
  std::memset(memory.host(cls), 0, name_at - cls);
  std::memcpy(memory.host(name_at), name.data(), name.size());
  *memory.host(name_at + uint32_t(name.size())) = 0;

  memory.write_u32(cls + objc_abi::CLASS_ISA, meta);
  memory.write_u32(cls + objc_abi::CLASS_SUPERCLASS, superclass);
  memory.write_u32(cls + objc_abi::CLASS_DATA, cls_ro);
  // The root metaclass is its own isa and has the root class as superclass.
  const uint32_t root_meta = root ? meta : memory.read_u32(class_for_name(state, "NSObject"));
  // While the root itself is being made its name is not in the table yet, so looking it up here
  // would recurse without end. For other classes NSObject exists by now, as each superclass chain
  // leads to it.
  memory.write_u32(meta + objc_abi::CLASS_ISA, root_meta);
  // The word at the superclass is its metaclass, so metaclasses form a chain parallel to the
  // classes and class methods are inherited along it.
  memory.write_u32(meta + objc_abi::CLASS_SUPERCLASS, root ? cls : memory.read_u32(superclass));
  memory.write_u32(meta + objc_abi::CLASS_DATA, meta_ro);
  fill_ro(memory, cls_ro, false, name_at);
  fill_ro(memory, meta_ro, true, name_at);

  {
    std::lock_guard lock(objc.report_lock);
    // Class and metaclass are both entered under the one name; the flag tells them apart.
    objc.host_classes[cls] = {std::string(name), false};
    objc.host_classes[meta] = {std::string(name), true};
  }
  // Entered last, so a lookup by name finds only a finished record.
  objc.classes_by_name[std::string(name)] = cls;
  return cls;
}

uint32_t class_named(RuntimeState& state, std::string_view name) {
  const auto& classes = state.objc.classes_by_name;
  if (auto found = classes.find(std::string(name)); found != classes.end()) return found->second;
  return class_for_name(state, name);
}

// Making this class also makes NSString and NSObject. A repeated call gives the same class.
uint32_t bind_constant_string_class(RuntimeState& state) {
  state.objc.constant_string_class = class_for_name(state, "__NSCFConstantString");
  return state.objc.constant_string_class;
}

uint32_t new_string_object(RuntimeState& state, std::string text) {
  return new_host_object(state, "NSString", HostString{std::move(text)});
}

uint32_t new_array_object(RuntimeState& state, std::vector<uint32_t> objects) {
  return new_host_object(state, "NSArray", HostArray{std::move(objects)});
}

void set_bundle_archive(RuntimeState& state, std::filesystem::path archive) {
  state.objc.bundle_archive = std::move(archive);
}

void append_objc_log(RuntimeState& state, std::string line) {
  // The exit report may run on the watchdog thread while the game still adds lines.
  std::lock_guard lock(state.objc.report_lock);
  state.objc.log_lines.push_back(std::move(line));
}

const OsFunctionTable& objc_functions() {
  // Built on the first call and kept for the rest of the run, so the reference handed out stays
  // valid.
  static const OsFunctionTable table({MESSAGE_FUNCTIONS, objc_runtime_functions(), ui_application_functions()});
  return table;
}

bool handle_objc_call(RuntimeState& state, Cpu& cpu, std::string_view name) {
  return objc_functions().serve(state, cpu, name);
}

}  // namespace zuk::run
