/*
 * Serves the EAGLContext calls around one window kept in the runtime state. The context
 * initialiser opens that window or reuses it, and renderbuffer storage goes from a layer handle to
 * its view's frame, rounds each side to whole points and multiplies by the render scale. Storage
 * is created only while a window exists, since the GL calls work on that window's state.
 */
#include "uikit/eagl_context.h"

#include <cmath>

#include <fmt/format.h>

#include "common/saturating_cast.h"
#include "core/runtime_state.h"
#include "core/settings.h"
#include "gfx/gfx.h"
#include "gles/gles.h"
#include "objc/host_call.h"
#include "objc/objc_impl.h"
#include "system/os.h"
#include "uikit/uikit_methods.h"

namespace zuk::run {

namespace {

constexpr uint32_t EAGL_API_OPENGLES1 = 1;
constexpr GLenum GL_RGBA8_OES = 0x8058;

}  // namespace

GfxWindow* open_game_window(RuntimeState& state) {
  auto opened = open_window(interface_rotation(interface_orientation_setting(state.objc.bundle_archive)));
  if (!opened) {
    append_exit_note(state, fmt::format("could not open the window: {}", opened.error().message));
    return nullptr;
  }
  // Moved into the state first, so the pointer returned is to the stored window and not to the
  // local result, which ends with this call.
  store_window(state, std::move(*opened));
  return window_of(state);
}

float interface_rotation(std::string_view orientation) {
  return orientation == "UIInterfaceOrientationLandscapeLeft" ? -90.0f : 90.0f;
}

// For example 320.5 gives 321 and -2.5 gives -3.
int32_t frame_extent(float points) { return saturating_cast<int32_t>(std::round(double(points))); }

// The product is formed in 64 bits so it cannot overflow before saturating: 2147483647 times 2 is
// 4294967294, which comes back as 2147483647.
int32_t storage_extent(int32_t extent, int32_t scale) { return saturating_cast<int32_t>(double(int64_t(extent) * scale)); }

uint32_t create_gl_window(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t api = call_argument(cpu, call, 0);
  // Checked before the window is touched, so a refused API never opens one.
  if (api != EAGL_API_OPENGLES1) {
    append_exit_note(state, fmt::format("EAGLContext initWithAPI:{} refused (only OpenGL ES 1)", api));
    return 0;
  }
  if (window_of(state)) return call.receiver;
  return open_game_window(state) ? call.receiver : 0;
}

uint32_t set_current_context(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  state.uikit.current_context = call_argument(cpu, call, 0);
  return 1;
}

uint32_t current_context(RuntimeState& state, Cpu&, const HostCall&) { return state.uikit.current_context; }

uint32_t renderbuffer_storage(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t target = call_argument(cpu, call, 0);
  // A layer or view without a record leaves both sides 0, and the call still answers YES.
  const LayerRecord* layer = record_of(state.uikit.layers, call_argument(cpu, call, 1));
  const uint32_t view = layer ? layer->view : 0;
  int32_t width = 0;
  int32_t height = 0;
  if (const ViewRecord* record = record_of(state.uikit.views, view)) {
    width = frame_extent(record->frame.width);
    height = frame_extent(record->frame.height);
  }
  if (GfxWindow* window = window_of(state)) {
    // With no scale set the storage matches the points; at scale 2 a 320 x 480 view gets 640 x
    // 960, while the note below still says 320 x 480.
    const int32_t scale = render_scale().value_or(1);
    GlesApi gles = make_gles(window->gles_state, window->sdl.window);
    gles.glRenderbufferStorageOES(target, GL_RGBA8_OES, storage_extent(width, scale), storage_extent(height, scale));
  }
  append_exit_note(state, fmt::format("renderbuffer {} x {} for the layer of {}", width, height,
                                      class_name_of_object(state, view)));
  return 1;
}

}  // namespace zuk::run
