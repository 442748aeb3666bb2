/*
 * Follows the game's texture uploads, hashes each level-0 image and swaps in a better one where
 * one is configured. A replacement file is uploaded at once; an enlargement runs as a job whose
 * result waits in a list until the next draw. Two collections in the shared state tie this
 * together: pending_uploads maps a texture to the hash its job was started for, and enlarged_ids
 * names the textures that hold a swapped image. A new upload or a deletion removes the texture
 * from both, which is what makes a late result drop out. The helpers that take the state expect
 * its lock to be held.
 */
#include "textures/textures_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/fatal.h"
#include "common/text.h"
#include "common/text_ops.h"
#include "core/settings.h"
#include "gles/gles.h"
#include "platform/files.h"
#include "textures/texture_hash.h"
#include "textures/textures_png.h"
#include "textures/textures_sharp.h"
#include "textures/textures_upscale.h"

namespace zuk::run {

std::array<std::atomic<uint32_t>, KNOWN_TEXTURE_COUNT> known_texture_ids{};
// Bound to an element of the array, so both names reach the same atomic.
std::atomic<uint32_t>& key_icon_texture = known_texture_ids[HUD_ICONS_TEXTURE];

namespace {

constexpr GLenum TEXTURE_2D = 0x0DE1;
constexpr GLenum TEXTURE_BINDING_2D = 0x8069;
constexpr GLenum UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GENERATE_MIPMAP = 0x8191;
constexpr GLenum MIN_FILTER = 0x2801;
constexpr GLenum MAG_FILTER = 0x2800;
constexpr GLenum LEVEL_WIDTH = 0x1000;
constexpr GLenum LEVEL_HEIGHT = 0x1001;
constexpr GLint LINEAR = 0x2601;
constexpr GLint LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum RGBA = 0x1908;
constexpr GLenum UNSIGNED_BYTE = 0x1401;

uint32_t bound_texture(const GlEntryPoints& gl) {
  GLint id = 0;
  gl.glGetIntegerv(TEXTURE_BINDING_2D, &id);
  return uint32_t(id);
}

// Zeroes a cell only if it still holds this id, in one atomic step. A failed exchange overwrites
// the expected value, so it is set anew for each cell.
void clear_known_cells(uint32_t id) {
  for (std::atomic<uint32_t>& cell : known_texture_ids) {
    uint32_t expected = id;
    cell.compare_exchange_strong(expected, 0);
  }
}

// The upload's bytes when they lie inside guest memory, whose host bytes the
// import handler gives the layer; a range past its end is not read.
std::optional<std::span<const uint8_t>> guest_upload_bytes(const Gles1OnGl2& record, const void* data,
                                                           uint64_t length) {
  const std::span<const uint8_t> memory = record.client_memory;
  // Compared as integers, because the pointer need not point into the memory at all.
  const auto at = reinterpret_cast<uintptr_t>(data);
  const auto begin = reinterpret_cast<uintptr_t>(memory.data());
  if (memory.empty() || at < begin) return std::nullopt;
  const uint64_t offset = uint64_t(at - begin);
  // Tests against the remainder: in 1000 bytes an offset of 900 allows a length of 100 but not
  // 101.
  if (offset > memory.size() || length > memory.size() - offset) return std::nullopt;
  return memory.subspan(size_t(offset), size_t(length));
}

// Level 0 of the bound texture as RGBA8, when GL holds it at the size the
// game's call gave: a failed upload leaves an older image of another size,
// which would not fit the buffer.
std::optional<std::vector<uint8_t>> read_back_level0(const GlEntryPoints& gl, uint32_t width, uint32_t height) {
  // Starting at -1 makes a query that writes nothing count as a mismatch.
  GLint held_width = -1;
  GLint held_height = -1;
  gl.glGetTexLevelParameteriv(TEXTURE_2D, 0, LEVEL_WIDTH, &held_width);
  gl.glGetTexLevelParameteriv(TEXTURE_2D, 0, LEVEL_HEIGHT, &held_height);
  if (held_width < 0 || held_height < 0 || uint32_t(held_width) != width || uint32_t(held_height) != height) {
    return std::nullopt;
  }
  std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
  // The game's own alignment goes back: its later reads rely on it.
  GLint alignment = 4;
  gl.glGetIntegerv(PACK_ALIGNMENT, &alignment);
  // The buffer has no row padding. Under an alignment of 8, a 3-pixel row of 12 bytes would be
  // written as 16 and run past the end.
  gl.glPixelStorei(PACK_ALIGNMENT, 1);
  gl.glGetTexImage(TEXTURE_2D, 0, RGBA, UNSIGNED_BYTE, pixels.data());
  gl.glPixelStorei(PACK_ALIGNMENT, alignment);
  return pixels;
}

bool is_pvrtc_format(uint32_t format) { return format >= 0x8C00 && format <= 0x8C03; }

void dump_upload(const GlEntryPoints& gl, TextureState& state, TextureHash hash, uint32_t format, uint32_t width,
                 uint32_t height) {
  // An empty compressed image has nothing to show.
  if (width == 0 || height == 0 || state.dumped.contains(hash)) return;
  auto pixels = read_back_level0(gl, width, height);
  if (!pixels) return;
  // Marked after the read-back, so a failed one is tried again at the next upload of this image,
  // but before the write, so a failed write is not repeated.
  state.dumped.insert(hash);
  bleed_alpha(width, height, *pixels);
  const std::string name =
      fmt::format("{:016x}_{}x{}{}.png", hash, width, height, is_pvrtc_format(format) ? "_pvrtc" : "");
  // A dump that can't be written is only missing.
  (void)platform::write_whole_file(*state.dump_dir / name, encode_png(width, height, *pixels));
}

// The min filter samples mipmaps, so the bound texture must have a full set of them.
void set_smooth_filters(const GlEntryPoints& gl) {
  gl.glTexParameteri(TEXTURE_2D, MIN_FILTER, LINEAR_MIPMAP_LINEAR);
  gl.glTexParameteri(TEXTURE_2D, MAG_FILTER, LINEAR);
}

// Uploads `image` with mipmaps GL builds during the upload.
void upload_enlarged(GlesApi& gles, const RgbaImage& image) {
  const GlEntryPoints& gl = gles.state.gl;
  // Must be set before the upload, since GL builds the mipmaps when level 0 arrives.
  gl.glTexParameteri(TEXTURE_2D, GENERATE_MIPMAP, 1);
  // The rows are tightly packed. The alignment stays at 1 afterwards; callers save and restore the
  // game's value.
  gles.glPixelStorei(UNPACK_ALIGNMENT, 1);
  gles.glTexImage2D(TEXTURE_2D, 0, GLint(RGBA), GLsizei(image.width), GLsizei(image.height), 0, RGBA, UNSIGNED_BYTE,
                    image.pixels.data());
  set_smooth_filters(gl);
}

void print_file_failure(const std::filesystem::path& path, const std::string& message) {
  fmt::print("textures: {}: {}\n", path.string(), message);
  std::fflush(stdout);
}

// Any failure leaves the game's image in the texture.
void apply_replacement(GlesApi& gles, TextureState& state, uint32_t id, const std::filesystem::path& path) {
  auto file = platform::read_whole_file(path);
  if (!file) return print_file_failure(path, file.error().message);
  auto image = decode_png(*file);
  if (!image) return print_file_failure(path, image.error().message);
  // Lowercased so the suffixes below match in any letter case.
  const std::string lower = ascii_lower(utf8_lossy(path.string()));
  if (lower.ends_with(".font.png")) {
    apply_font_alpha_curve(image->pixels);
  } else if (lower.ends_with(".sharp.png")) {
    *image = upscale_sharp(image->width, image->height, image->pixels);
  }
  // The import handler keeps the game's unpack alignment for the range
  // checks of its later uploads, so GL must hold it again afterwards.
  GLint alignment = 4;
  gles.state.gl.glGetIntegerv(UNPACK_ALIGNMENT, &alignment);
  upload_enlarged(gles, *image);
  gles.glPixelStorei(UNPACK_ALIGNMENT, alignment);
  // From here on tex_parameter_override answers the game's filter calls for this texture with the
  // smooth ones.
  state.enlarged_ids.insert(id);
}

void start_enlargement(const GlEntryPoints& gl, TextureState& state, uint32_t id, TextureHash hash, TextureKind kind,
                       uint32_t width, uint32_t height) {
  // Reading back from GL gives RGBA8 whatever format the game uploaded, compressed ones included.
  auto pixels = read_back_level0(gl, width, height);
  if (!pixels) return;
  // Has to come before the job is started, which moves the pixels away.
  esrgan_queue_texture(hash, kind, width, height, *pixels);
  // Replaces any hash noted earlier for this texture, so only a result made from this image will
  // be accepted.
  state.pending_uploads[id] = hash;
  Status started = start_upscale_job(UpscaleJob{std::move(*pixels), hash, width, height, id, kind});
  if (!started) fatal("failed to spawn thread");
}

}  // namespace

void on_tex_image(GlesApi& gles, uint32_t target, int32_t level, uint32_t format, uint32_t type, int32_t width_arg,
                  int32_t height_arg, uint32_t data_length, const void* data) {
  const GlEntryPoints& gl = gles.state.gl;
  const auto width = uint32_t(width_arg);
  const auto height = uint32_t(height_arg);
  if (texture_log_setting()) {
    fmt::print("texlog upload tex={} level={} fmt={:#x} {}x{}\n", bound_texture(gl), level, format, width, height);
  }
  TextureStateCell& cell = texture_state_cell();
  // Held to the end of the call, as the helpers below read and change the state without locking.
  std::lock_guard lock(cell.mutex);
  if (!cell.state || target != TEXTURE_2D || level != 0) return;
  TextureState& state = *cell.state;
  const uint32_t id = bound_texture(gl);
  // The old image is gone whatever was uploaded, so the texture is forgotten before the checks
  // that may return early.
  clear_known_cells(id);
  state.pending_uploads.erase(id);
  // Undoes what upload_enlarged set. Otherwise GL would go on building mipmaps for the game's own
  // images, and with that off, a min filter that needs mipmaps would leave the texture incomplete.
  if (state.enlarged_ids.erase(id) != 0) {
    gl.glTexParameteri(TEXTURE_2D, GENERATE_MIPMAP, 0);
    gl.glTexParameteri(TEXTURE_2D, MIN_FILTER, LINEAR);
  }
  // Compressed uploads bring their length; for others it is computed, such as 4 * 64 * 32 = 8192
  // for RGBA bytes at 64 x 32. A pairing without a pixel size gives 0 and is not hashed.
  const uint64_t length = data_length != 0 ? data_length : upload_length(type, format, width, height);
  if (data == nullptr || length == 0) return;
  auto bytes = guest_upload_bytes(gles.state, data, length);
  if (!bytes) {
    fmt::print("textures: an upload of {} bytes passes the end of guest memory; it is not hashed\n", length);
    std::fflush(stdout);
    return;
  }
  const TextureHash hash = texture_hash(format, width, height, *bytes);
  if (texture_log_setting()) fmt::print("texlog hash tex={} {:016x}\n", id, hash);
  // Comes before any replacement, because it reads level 0 back and must find the game's image
  // there.
  if (state.dump_dir) dump_upload(gl, state, hash, format, width, height);
  // A replacement file wins over the kind table, so no enlargement starts for an image that has
  // one.
  if (auto replacement = state.replacements.find(hash); replacement != state.replacements.end()) {
    apply_replacement(gles, state, id, replacement->second);
  } else if (auto kind = state.kinds.find(hash); kind != state.kinds.end()) {
    start_enlargement(gl, state, id, hash, kind->second, width, height);
  }
  const auto& known = texture_facts().known_hashes;
  for (size_t k = 0; k < known.size(); ++k) {
    // The hash is of the game's upload, so the cell names this texture even when it now shows a
    // replacement.
    if (known[k] == hash) known_texture_ids[k].store(id);
  }
}

void apply_upscaled_textures(GlesApi& gles) {
  // Clears the flag before taking the list: a result added after the swap is picked up at a later
  // draw, provided the flag is raised after the adding.
  if (!results_pending().exchange(false)) return;
  std::vector<UpscaleResult> results;
  {
    UpscaleResults& list = upscale_results();
    std::lock_guard lock(list.mutex);
    // Takes the whole list in one step, so its lock is not held during the uploads.
    results.swap(list.list);
  }
  TextureStateCell& cell = texture_state_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.state) return;
  TextureState& state = *cell.state;
  const GlEntryPoints& gl = gles.state.gl;
  for (UpscaleResult& result : results) {
    // Otherwise the texture was uploaded again, deleted or replaced since
    // the job started.
    auto pending = state.pending_uploads.find(result.texture_id);
    // The id alone isn't enough: if texture 7 got image A and then B, A's result finds B's hash
    // here and is dropped, while B's entry stays.
    if (pending == state.pending_uploads.end() || pending->second != result.hash) continue;
    state.pending_uploads.erase(pending);
    GLint binding = 0;
    GLint alignment = 4;
    // A draw is about to follow, so the game's binding and alignment are noted here and put back
    // after the upload.
    gl.glGetIntegerv(TEXTURE_BINDING_2D, &binding);
    gl.glGetIntegerv(UNPACK_ALIGNMENT, &alignment);
    gles.glBindTexture(TEXTURE_2D, result.texture_id);
    upload_enlarged(gles, RgbaImage{result.width, result.height, std::move(result.pixels)});
    gles.glBindTexture(TEXTURE_2D, uint32_t(binding));
    gles.glPixelStorei(UNPACK_ALIGNMENT, alignment);
    // Needed so that the game's later filter calls keep the mipmapped filter and its next upload
    // resets the texture.
    state.enlarged_ids.insert(result.texture_id);
  }
}

float tex_parameter_override(GlesApi& gles, uint32_t pname, float value) {
  const GlEntryPoints& gl = gles.state.gl;
  if (texture_log_setting()) {
    fmt::print("texlog param tex={} pname={:#x} value={}\n", bound_texture(gl), pname, float32_display(value));
  }
  if (pname != MAG_FILTER && pname != MIN_FILTER) return value;
  TextureStateCell& cell = texture_state_cell();
  std::lock_guard lock(cell.mutex);
  // The empty test comes first and spares the GL query for the bound texture while nothing is
  // swapped.
  if (!cell.state || cell.state->enlarged_ids.empty() || !cell.state->enlarged_ids.contains(bound_texture(gl))) {
    return value;
  }
  // Both constants are small whole numbers that a float holds exactly.
  return pname == MAG_FILTER ? float(LINEAR) : float(LINEAR_MIPMAP_LINEAR);
}

void forget_deleted_textures(const uint32_t* textures, uint32_t count) {
  // A null pointer gives an empty span even with a count above 0.
  const std::span<const uint32_t> ids(textures, textures == nullptr ? 0 : count);
  // The cells are atomics, so this needs no lock.
  for (uint32_t id : ids) clear_known_cells(id);
  TextureStateCell& cell = texture_state_cell();
  std::lock_guard lock(cell.mutex);
  if (!cell.state) return;
  for (uint32_t id : ids) {
    cell.state->enlarged_ids.erase(id);
    // GL may hand the same id out again, and a result still on its way must not land in the new
    // texture.
    cell.state->pending_uploads.erase(id);
  }
}

void apply_font_alpha_curve(std::span<uint8_t> pixels) {
  // Starts at 3 and steps by 4 to touch the alpha of RGBA8 pixels alone.
  for (size_t at = 3; at < pixels.size(); at += 4) {
    const float a = float(pixels[at]) / 255.0f;
    const float t = std::clamp((a - 0.35f) / 0.3f, 0.0f, 1.0f);
    // The smooth step t * t * (3 - 2t), scaled to 255: alpha 102 is 0.4, so t is about 0.167 and
    // the result 19, while alpha 153 is 0.6 and gives 236.
    const float curved = std::round((3.0f - 2.0f * t) * 255.0f * t * t);
    pixels[at] = uint8_t(std::clamp(curved, 0.0f, 255.0f));
  }
}

}  // namespace zuk::run
