#pragma once

// What the GL import handler keeps for other host code: the GL error the
// ZUK_GLERR check took out of GL, and the game's last colour array.

#include <cstdint>
#include <mutex>
#include <span>

#include "screens/credit.h"

namespace zuk::run {

// 0 when empty; the game's next glGetError takes it.
struct PendingGlError {
  std::mutex mutex;
  uint32_t value = 0;
};
extern PendingGlError pending_gl_error;

struct LastColorPointer {
  std::mutex mutex;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t stride = 0;
  // A host pointer, or the offset into the buffer bound when declared.
  const void* data = nullptr;
  bool buffer_bound = false;
};
extern LastColorPointer last_color_pointer;

class GlesApi;

// The texture hooks and draw watches the handler calls, as one record so
// that a test can watch what they are given. Each starts as its owner's
// function.
struct GlCallHooks {
  void (*on_tex_image)(GlesApi& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width,
                       int32_t height, uint32_t data_length, const void* data);
  void (*apply_upscaled_textures)(GlesApi& gles);
  float (*tex_parameter_override)(GlesApi& gles, uint32_t pname, float value);
  void (*forget_deleted_textures)(const uint32_t* textures, uint32_t count);
  DrawVerdict (*observe_text_draw)(GlesApi& gles, uint32_t mode, std::span<const uint32_t> indices,
                                   float rotation_degrees);
  void (*note_hud_vertex_draw)(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);
  void (*note_hud_pad_draw)(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data);
};

// The owners' own hooks.
GlCallHooks default_gl_call_hooks();

// The hooks the handler calls; game thread only.
extern GlCallHooks gl_call_hooks;

}  // namespace zuk::run
