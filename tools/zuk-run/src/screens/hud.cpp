#include "screens/hud.h"

namespace zuk::run {

namespace {

void record(RecordedArray& array, int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound,
            const void* data) {
  std::lock_guard guard(array.lock);
  array.record = {no_buffer_bound ? ClientArrayRecord::Client : ClientArrayRecord::Buffer, data, uint32_t(size),
                  type, uint32_t(stride)};
}

}  // namespace

RecordedArray& recorded_vertex_array() {
  static RecordedArray array;
  return array;
}

RecordedArray& recorded_texcoord_array() {
  static RecordedArray array;
  return array;
}

ClientArrayRecord copy_recorded(RecordedArray& array) {
  std::lock_guard guard(array.lock);
  return array.record;
}

void note_hud_vertex_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  record(recorded_vertex_array(), size, type, stride, no_buffer_bound, data);
}

void note_hud_pad_draw(int32_t size, uint32_t type, int32_t stride, bool no_buffer_bound, const void* data) {
  record(recorded_texcoord_array(), size, type, stride, no_buffer_bound, data);
}

DrawVerdict hud_observe_draw(uint32_t, uint32_t, std::span<const uint32_t>, float, GlesApi&) { return {}; }

}  // namespace zuk::run
