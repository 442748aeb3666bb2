#include "screens/credit.h"

namespace zuk::run {

DrawVerdict observe_text_draw(GlesApi& gles, uint32_t mode, std::span<const uint32_t> indices,
                              float rotation_degrees) {
  (void)gles;
  (void)mode;
  (void)indices;
  (void)rotation_degrees;
  return {};
}

void note_hud_vertex_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  (void)size;
  (void)type;
  (void)stride;
  (void)no_buffer_bound;
  (void)data;
}

void note_hud_pad_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  (void)size;
  (void)type;
  (void)stride;
  (void)no_buffer_bound;
  (void)data;
}

}  // namespace zuk::run
