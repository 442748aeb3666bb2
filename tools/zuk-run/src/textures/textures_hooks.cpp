#include "textures/textures_hooks.h"

namespace zuk::run {

std::atomic<uint32_t> key_icon_texture{0};

void on_tex_image(GlesApi& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width,
                  int32_t height, uint32_t data_length, const void* data) {
  (void)gles;
  (void)target;
  (void)level;
  (void)format;
  (void)type;
  (void)width;
  (void)height;
  (void)data_length;
  (void)data;
}

void apply_upscaled_textures(GlesApi& gles) { (void)gles; }

float tex_parameter_override(uint32_t pname, float value) {
  (void)pname;
  return value;
}

void forget_deleted_textures(const uint32_t* textures, uint32_t count) {
  (void)textures;
  (void)count;
}

}  // namespace zuk::run
