// -[UIView ...] and -[UIWindow ...]: geometry, the view tree, the key window
// and drawing on demand.

#include "uikit/ui_view.h"

#include <algorithm>
#include <bit>

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "objc/nib.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

// The drawRect: rectangle: the whole portrait screen.
constexpr float SCREEN_WIDTH = 320.0f;
constexpr float SCREEN_HEIGHT = 480.0f;
// How far `window` walks up the view tree, and up each class chain.
constexpr uint32_t MOST_WINDOW_STEPS = 64;

// Null when the view has no record, which each caller here tests for. A hit points at the stored
// record itself, so writing through it changes the view.
ViewRecord* view_record(RuntimeState& state, uint32_t view) { return record_of(state.uikit.views, view); }

// The argument word holds the float's bits, so they are reinterpreted and not converted:
// 0x3F800000 reads as 1.0. `k` counts words after the receiver and the selector, so a rectangle
// takes up four of them.
float float_argument(const Cpu& cpu, const HostCall& call, uint32_t k) {
  return std::bit_cast<float>(call_argument(cpu, call, k));
}

// Words 0 to 3 are x, y, width and height, so this fits only methods whose first argument is the
// rectangle.
GuestRect rect_argument(const Cpu& cpu, const HostCall& call) {
  return {float_argument(cpu, call, 0), float_argument(cpu, call, 1), float_argument(cpu, call, 2),
          float_argument(cpu, call, 3)};
}

// Erases every entry equal to `view` and keeps the order of the rest; a view that is not in the
// list changes nothing.
void remove_from(std::vector<uint32_t>& views, uint32_t view) { std::erase(views, view); }

// The frame starts as the zero rectangle until setFrame:, setBounds: or setCenter: changes it.
uint32_t view_init(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  register_view(state, cpu, call.receiver, {});
  return call.receiver;
}

uint32_t view_init_with_frame(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  register_view(state, cpu, call.receiver, rect_argument(cpu, call));
  return call.receiver;
}

// The file gives a size and a centre, from which the frame is worked out: bounds of 100 by 50 with
// the centre at (160, 240) give the frame {110, 215, 100, 50}. Without a centre the origin is (0,
// 0); without bounds the size is zero and the centre itself becomes the origin. The origin in the
// bounds is not used.
uint32_t view_init_with_coder(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto bounds = nib_floats_for_key(state, "UIBounds", 4);
  const float width = bounds ? (*bounds)[2] : 0.0f;
  const float height = bounds ? (*bounds)[3] : 0.0f;
  GuestRect frame{0, 0, width, height};
  if (const auto center = nib_floats_for_key(state, "UICenter", 2)) {
    frame.x = (*center)[0] - width * 0.5f;
    frame.y = (*center)[1] - height * 0.5f;
  }
  // This comes before the subviews are attached: registering writes a fresh record with an empty
  // list, and attach_subview adds a child only to a parent that has a record.
  register_view(state, cpu, call.receiver, frame);
  if (!state.objc.nib) return call.receiver;
  // Making the subviews moves the file's current object on.
  const uint32_t index = state.objc.nib->current_object;
  // Only a reference to an object that turns out as a host array gives subviews; for any other
  // value the list stays empty.
  if (const auto subviews = nib_value_for_key(state, index, "UISubviews")) {
    if (const auto* ref = std::get_if<NibObjectRef>(&*subviews)) {
      const uint32_t array = instantiate_nib(state, cpu, ref->index);
      if (const auto* members = state.objc.host_objects.find_as<HostArray>(array)) {
        // A copy: attaching runs no guest code, but the table may grow.
        const std::vector<uint32_t> views = members->objects;
        // Attaching in the array's order leaves its last member last in the list, which is the
        // front.
        for (uint32_t view : views) attach_subview(state, call.receiver, view);
      }
    }
  }
  // Making the subviews ran in between, so the nib is tested again before the next read. `index`
  // still names this view's own object.
  if (!state.objc.nib) return call.receiver;
  // A missing key, or a value that is not a boolean, leaves the flag as register_view set it. The
  // record is looked up here and not kept from before, because the subviews' registration adds to
  // the same table.
  if (const auto hidden = nib_value_for_key(state, index, "UIHidden")) {
    const auto* flag = std::get_if<NibBool>(&*hidden);
    if (flag && flag->value) {
      if (ViewRecord* record = view_record(state, call.receiver)) record->hidden = 1;
    }
  }
  return call.receiver;
}

// A view without a record answers the zero rectangle, so the caller's structure is still filled
// in.
uint32_t frame(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return answer_rect(state, cpu, call, record ? record->frame : GuestRect{});
}

// Bounds are not stored: the size is the frame's and the origin is always (0, 0).
uint32_t bounds(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return answer_rect(state, cpu, call, record ? GuestRect{0, 0, record->frame.width, record->frame.height} : GuestRect{});
}

// Worked out from the frame on each call: {10, 20, 100, 50} has its centre at (60, 45).
uint32_t center(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  if (!record) return answer_point(state, cpu, call, 0, 0);
  const GuestRect& f = record->frame;
  return answer_point(state, cpu, call, f.x + f.width * 0.5f, f.y + f.height * 0.5f);
}

uint32_t set_view_frame(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (ViewRecord* record = view_record(state, call.receiver)) record->frame = rect_argument(cpu, call);
  return 0;
}

// The centre stays; the origin of the argument is not used.
uint32_t set_bounds(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  ViewRecord* record = view_record(state, call.receiver);
  if (!record) return 0;
  const float width = float_argument(cpu, call, 2);
  const float height = float_argument(cpu, call, 3);
  GuestRect& f = record->frame;
  // The origin has to be moved while f.width and f.height still hold the old size, since the old
  // centre comes from them. Going from {0, 0, 100, 100} to 50 by 20 gives x = 0 + 50 - 25 = 25 and
  // y = 0 + 50 - 10 = 40, so the centre stays at (50, 50).
  f.x = f.x + f.width * 0.5f - width * 0.5f;
  f.y = f.y + f.height * 0.5f - height * 0.5f;
  f.width = width;
  f.height = height;
  return 0;
}

// The inverse of `center`: the size stays and the origin moves. A 100 by 50 view centred on (160,
// 240) gets the origin (110, 215).
uint32_t set_center(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  ViewRecord* record = view_record(state, call.receiver);
  if (!record) return 0;
  GuestRect& f = record->frame;
  f.x = float_argument(cpu, call, 0) - f.width * 0.5f;
  f.y = float_argument(cpu, call, 1) - f.height * 0.5f;
  return 0;
}

// The layer that register_view made with the record, or nil for a view without one.
uint32_t layer(RuntimeState& state, Cpu&, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return record ? record->layer : 0;
}

uint32_t superview(RuntimeState& state, Cpu&, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return record ? record->superview : 0;
}

// Makes an array object on each call, with the frontmost view last; it is empty for a view without
// a record.
uint32_t subviews(RuntimeState& state, Cpu&, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return new_array_object(state, record ? record->subviews : std::vector<uint32_t>{});
}

// The walk starts at the receiver, so a window answers itself. An object's first word is its
// class, and the test goes along the class chain, so a game's subclass of UIWindow counts as well.
// The step limit ends the walk even if the superviews form a ring; then, as for a view that is in
// no window, the answer is nil.
uint32_t view_window(RuntimeState& state, Cpu&, const HostCall& call) {
  const GuestMemory& memory = state.core.memory;
  const uint32_t window_class = class_for_name(state, "UIWindow");
  uint32_t view = call.receiver;
  for (uint32_t step = 0; step < MOST_WINDOW_STEPS && view != 0; ++step) {
    if (class_chain_holds(memory, memory.read_u32(view), window_class)) return view;
    const ViewRecord* record = view_record(state, view);
    view = record ? record->superview : 0;
  }
  return 0;
}

uint32_t add_subview(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  attach_subview(state, call.receiver, call_argument(cpu, call, 0));
  return 0;
}

uint32_t remove_from_superview(RuntimeState& state, Cpu&, const HostCall& call) {
  ViewRecord* record = view_record(state, call.receiver);
  if (!record) return 0;
  // The parent is found through record->superview, so its list is cleaned before that field is
  // cleared. Both sides have to change, or the view tree would disagree with itself.
  if (ViewRecord* parent = view_record(state, record->superview)) remove_from(parent->subviews, call.receiver);
  record->superview = 0;
  return 0;
}

uint32_t is_hidden(RuntimeState& state, Cpu&, const HostCall& call) {
  const ViewRecord* record = view_record(state, call.receiver);
  return record ? record->hidden : 0;
}

uint32_t set_hidden(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (ViewRecord* record = view_record(state, call.receiver)) {
    record->hidden = flag_argument(cpu, call, 0);
  }
  return 0;
}

// drawRect: runs before this returns, with the whole screen as its
// rectangle: the origin in r2 and r3, the size in the two words below sp.
uint32_t set_needs_display(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t draw_rect = register_selector(state, "drawRect:");
  const uint32_t cls = state.core.memory.read_u32(call.receiver);
  // With no drawRect: to be found for the class there is nothing to run, and no register or stack
  // word is touched.
  if (lookup_method(state, cls, draw_rect).kind == MethodLookup::Kind::None) return 0;
  // The ARM calling convention lets a called function change r0 to r3, r12 and lr, and the lines
  // below change sp. All are put back afterwards, so the code that sent setNeedsDisplay goes on as
  // if no guest method had run.
  const uint32_t saved[] = {cpu.r[0], cpu.r[1], cpu.r[2], cpu.r[3], cpu.r[12], cpu.r[13], cpu.r[14]};
  cpu.r[0] = call.receiver;
  cpu.r[1] = draw_rect;
  cpu.r[2] = std::bit_cast<uint32_t>(0.0f);
  cpu.r[3] = std::bit_cast<uint32_t>(0.0f);
  // The receiver, the selector, x and y fill r0 to r3, so the width and height go on the stack,
  // width at the lower address. sp is lowered first, so that the words lie inside the live stack
  // while drawRect: runs.
  cpu.r[13] -= 8;
  state.core.memory.write_u32(cpu.r[13], std::bit_cast<uint32_t>(SCREEN_WIDTH));
  state.core.memory.write_u32(cpu.r[13] + 4, std::bit_cast<uint32_t>(SCREEN_HEIGHT));
  objc_send(state, cpu, SendKind::Plain);
  for (int i = 0; i < 4; ++i) cpu.r[i] = saved[i];
  cpu.r[12] = saved[4];
  // sp comes from the saved copy, which also drops the two argument words.
  cpu.r[13] = saved[5];
  cpu.r[14] = saved[6];
  return 0;
}

// Serves both makeKeyWindow and makeKeyAndVisible, so either one also clears the hidden flag. The
// window becomes the key window even when it has no record.
uint32_t make_key_window(RuntimeState& state, Cpu&, const HostCall& call) {
  state.uikit.key_window = call.receiver;
  if (ViewRecord* record = view_record(state, call.receiver)) record->hidden = 0;
  return 0;
}

// A class, side and selector may appear only once among all the tables that uikit_index joins: a
// second row for the same method stops the program when the index is built. The rows with
// host_method_nil leave the view's record as it is, so setAlpha: or setTransform: has no effect on
// geometry or drawing here.
constexpr InlineMethodRow UI_VIEW_METHODS[] = {
    {"UIView", INSTANCE_SIDE, "init", view_init},
    {"UIView", INSTANCE_SIDE, "initWithFrame:", view_init_with_frame},
    {"UIView", INSTANCE_SIDE, "initWithCoder:", view_init_with_coder},
    {"UIView", INSTANCE_SIDE, "frame", frame},
    {"UIView", INSTANCE_SIDE, "bounds", bounds},
    {"UIView", INSTANCE_SIDE, "center", center},
    {"UIView", INSTANCE_SIDE, "setFrame:", set_view_frame},
    {"UIView", INSTANCE_SIDE, "setBounds:", set_bounds},
    {"UIView", INSTANCE_SIDE, "setCenter:", set_center},
    {"UIView", INSTANCE_SIDE, "layer", layer},
    {"UIView", INSTANCE_SIDE, "superview", superview},
    {"UIView", INSTANCE_SIDE, "subviews", subviews},
    {"UIView", INSTANCE_SIDE, "window", view_window},
    {"UIView", INSTANCE_SIDE, "addSubview:", add_subview},
    {"UIView", INSTANCE_SIDE, "removeFromSuperview", remove_from_superview},
    {"UIView", INSTANCE_SIDE, "isHidden", is_hidden},
    {"UIView", INSTANCE_SIDE, "setHidden:", set_hidden},
    {"UIView", INSTANCE_SIDE, "setNeedsDisplay", set_needs_display},
    {"UIView", INSTANCE_SIDE, "setTag:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setAlpha:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setOpaque:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setTransform:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setNeedsLayout", host_method_nil},
    {"UIView", INSTANCE_SIDE, "layoutSubviews", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setContentMode:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "autoresizingMask", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setAutoresizingMask:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setAutoresizesSubviews:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setClipsToBounds:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setExclusiveTouch:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setMultipleTouchEnabled:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setUserInteractionEnabled:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setClearsContextBeforeDrawing:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "setBackgroundColor:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "bringSubviewToFront:", host_method_nil},
    {"UIView", INSTANCE_SIDE, "sendSubviewToBack:", host_method_nil},
    {"UIWindow", INSTANCE_SIDE, "makeKeyAndVisible", make_key_window},
    {"UIWindow", INSTANCE_SIDE, "makeKeyWindow", make_key_window},
};

}  // namespace

std::span<const InlineMethodRow> ui_view_methods() { return UI_VIEW_METHODS; }

void register_view(RuntimeState& state, Cpu& cpu, uint32_t view, GuestRect frame) {
  const GuestMemory& memory = state.core.memory;
  // The message goes to the view's class, read from the object's first word, so a game class that
  // overrides layerClass picks the kind of layer. That may run guest code, which is why both
  // records are written only after it has returned.
  uint32_t layer_class = send_message(state, cpu, memory.read_u32(view), "layerClass");
  if (layer_class == 0) layer_class = class_for_name(state, "CALayer");
  const uint32_t layer = allocate_instance(state, layer_class);
  // The two records point at each other: the layer's names the view, and the view's names the
  // layer.
  state.uikit.layers[layer] = LayerRecord{view, 0, 0};
  state.uikit.views[view] = ViewRecord{{}, frame, layer, 0, 0};
}

// The old parent's list is cleaned before `superview` is overwritten, because the old parent is
// known only from that field. Attaching a registered view again to the same parent therefore just
// moves it: [a, b] becomes [b, a] when a is attached. If the parent has no record, the child still
// notes it as its superview, but no list gains an entry.
void attach_subview(RuntimeState& state, uint32_t parent, uint32_t child) {
  if (child == 0 || state.uikit.views.empty()) return;
  if (ViewRecord* record = view_record(state, child)) {
    if (ViewRecord* old_parent = view_record(state, record->superview)) remove_from(old_parent->subviews, child);
    record->superview = parent;
  }
  if (ViewRecord* record = view_record(state, parent)) record->subviews.push_back(child);
}

// A structure-returning send passes the result's address in r0, the receiver in r1 and the
// selector in r2, so its arguments start at r3; that is how first_register tells the two kinds of
// send apart. The rectangle takes 16 bytes: x, y, width and height as 32-bit floats.
uint32_t answer_rect(RuntimeState& state, Cpu& cpu, const HostCall& call, GuestRect rect) {
  if (call.first_register != 3) return 0;
  const GuestMemory& memory = state.core.memory;
  const uint32_t at = cpu.r[0];
  memory.write_u32(at, std::bit_cast<uint32_t>(rect.x));
  memory.write_u32(at + 4, std::bit_cast<uint32_t>(rect.y));
  memory.write_u32(at + 8, std::bit_cast<uint32_t>(rect.width));
  memory.write_u32(at + 12, std::bit_cast<uint32_t>(rect.height));
  return 0;
}

// The point takes eight bytes, more than the four that the ARM convention returns in a register,
// so it too goes through the address in r0.
uint32_t answer_point(RuntimeState& state, Cpu& cpu, const HostCall& call, float x, float y) {
  if (call.first_register != 3) return 0;
  const GuestMemory& memory = state.core.memory;
  memory.write_u32(cpu.r[0], std::bit_cast<uint32_t>(x));
  memory.write_u32(cpu.r[0] + 4, std::bit_cast<uint32_t>(y));
  return 0;
}

}  // namespace zuk::run
