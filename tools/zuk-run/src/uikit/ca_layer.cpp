// -[CALayer ...]: the layer a view was registered with; CAEAGLLayer reaches
// these rows through its superclass.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "uikit/ui_view.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

// Null for a handle without a record; the getters below turn that into 0 and the setters into no
// effect.
LayerRecord* layer_record(RuntimeState& state, uint32_t layer) { return record_of(state.uikit.layers, layer); }

// The size of the layer's view.
uint32_t layer_bounds(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // Only width and height are filled in, so the view's origin never reaches the layer's bounds: a
  // 320 x 480 view at (10, 20) still answers just 320 x 480. If the layer or its view has no
  // record, the rect goes out as constructed.
  GuestRect rect;
  if (const LayerRecord* record = layer_record(state, call.receiver)) {
    if (const ViewRecord* view = record_of(state.uikit.views, record->view)) {
      rect.width = view->frame.width;
      rect.height = view->frame.height;
    }
  }
  return answer_rect(state, cpu, call, rect);
}

// The delegate is the handle of the view itself, the same link layer_bounds follows to find the
// size.
uint32_t layer_delegate(RuntimeState& state, Cpu&, const HostCall& call) {
  const LayerRecord* record = layer_record(state, call.receiver);
  return record ? record->view : 0;
}

uint32_t is_opaque(RuntimeState& state, Cpu&, const HostCall& call) {
  const LayerRecord* record = layer_record(state, call.receiver);
  return record ? record->opaque : 0;
}

uint32_t set_opaque(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (LayerRecord* record = layer_record(state, call.receiver)) {
    record->opaque = flag_argument(cpu, call, 0);
  }
  return 0;
}

uint32_t drawable_properties(RuntimeState& state, Cpu&, const HostCall& call) {
  const LayerRecord* record = layer_record(state, call.receiver);
  return record ? record->drawable_properties : 0;
}

uint32_t set_drawable_properties(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (LayerRecord* record = layer_record(state, call.receiver)) {
    // The argument is kept as a plain 32-bit value that the getter hands back unchanged; neither
    // method looks inside the object.
    record->drawable_properties = call_argument(cpu, call, 0);
  }
  return 0;
}

// Selector text includes its colons, and a setter's value is argument 0, counted after the
// receiver and selector. Rows naming a host_method_ handler leave LayerRecord alone here.
constexpr InlineMethodRow CA_LAYER_METHODS[] = {
    {"CALayer", INSTANCE_SIDE, "bounds", layer_bounds},
    {"CALayer", INSTANCE_SIDE, "delegate", layer_delegate},
    {"CALayer", INSTANCE_SIDE, "isOpaque", is_opaque},
    {"CALayer", INSTANCE_SIDE, "setOpaque:", set_opaque},
    {"CALayer", INSTANCE_SIDE, "drawableProperties", drawable_properties},
    {"CALayer", INSTANCE_SIDE, "setDrawableProperties:", set_drawable_properties},
    {"CALayer", INSTANCE_SIDE, "contentsScale", host_method_one_float},
    {"CALayer", INSTANCE_SIDE, "setContentsScale:", host_method_nil},
    {"CALayer", INSTANCE_SIDE, "setMasksToBounds:", host_method_nil},
    {"CALayer", INSTANCE_SIDE, "setNeedsDisplay", host_method_nil},
};

}  // namespace

std::span<const InlineMethodRow> ca_layer_methods() { return CA_LAYER_METHODS; }

}  // namespace zuk::run
