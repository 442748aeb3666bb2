/*
 * Feeds a text draw of the game to observe_text_draw and checks the credit line it adds above the
 * game's own bottom line. The vertices are written to guest memory and announced through
 * note_hud_vertex_draw. The GL functions under the layer write each call as a string to gl_calls,
 * and answer queries from a few variables at namespace scope. The tests then compare those
 * strings, in order where the order matters. The credit's layout, the action labels and the
 * recorded vertex arrays are checked directly, without drawing.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfx/gl_calls.h"
#include "screen_harness.h"
#include "recording_gl.h"
#include "screens/credit.h"
#include "screens/hud.h"
#include "textures/textures_hooks.h"

namespace zuk::run {
namespace {

using test::gl_calls;

// The two texture ids differ so that the recorded binds can be told apart. The vertices take 100 *
// 8 = 800 bytes, well short of the 0x1000 between the two guest addresses.
constexpr GLuint FONT = 5;
constexpr GLuint FALLBACK = 77;
constexpr uint32_t LINE_VERTICES = 0x320000;
constexpr uint32_t COLOURS = 0x321000;

// What the recording GL answers.
GLint bound_texture = 0;
bool colour_array_on = false;
bool scissor_on = false;
float current_colour[4] = {1, 1, 1, 1};

void note(std::string line) { gl_calls.push_back(std::move(line)); }

// Rounds to three decimals, so that float error from scaling there and back does not show in the
// strings. A colour byte of 0x80 becomes 128 / 255 = 0.502.
std::string unit(float v) { return fmt::format("{}", std::round(double(v) * 1000) / 1000); }

// A layer over a recording record with no caches filled yet; vertices are
// noted in screen units of the draw's coordinates (x / 480 - 0.5).
Gles1OnGl2 credit_record() {
  Gles1OnGl2 record = test::recording_record();
  GlEntryPoints& gl = record.gl;
  gl.glGetIntegerv = [](GLenum p, GLint* v) {
    note(fmt::format("glGetIntegerv({:#x})", p));
    *v = p == GL_TEXTURE_BINDING_2D ? bound_texture : p == GL_UNPACK_ALIGNMENT ? 4 : p == GL_ACTIVE_TEXTURE ? GL_TEXTURE0 : 0;
  };
  gl.glIsEnabled = [](GLenum cap) -> GLboolean {
    note(fmt::format("glIsEnabled({:#x})", cap));
    return (cap == GL_COLOR_ARRAY && colour_array_on) || (cap == GL_SCISSOR_TEST && scissor_on);
  };
  // Gives the current colour for whatever is asked, which suits the one float query the credit
  // makes.
  gl.glGetFloatv = [](GLenum p, GLfloat* v) {
    note(fmt::format("glGetFloatv({:#x})", p));
    std::copy_n(current_colour, 4, v);
  };
  gl.glEnable = [](GLenum cap) { note(fmt::format("glEnable({:#x})", cap)); };
  gl.glDisable = [](GLenum cap) { note(fmt::format("glDisable({:#x})", cap)); };
  gl.glGenTextures = [](GLsizei, GLuint* ids) {
    note("glGenTextures");
    ids[0] = FALLBACK;
  };
  // The bind is only noted. bound_texture keeps the value the test gave it, so a later query does
  // not reflect this call.
  gl.glBindTexture = [](GLenum, GLuint id) { note(fmt::format("glBindTexture({})", id)); };
  gl.glTexParameteri = [](GLenum, GLenum p, GLint v) { note(fmt::format("glTexParameteri({:#x}, {:#x})", p, v)); };
  gl.glPixelStorei = [](GLenum p, GLint v) { note(fmt::format("glPixelStorei({:#x}, {})", p, v)); };
  gl.glTexImage2D = [](GLenum, GLint level, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void*) {
    note(fmt::format("glTexImage2D({}, {} x {})", level, w, h));
  };
  gl.glBegin = [](GLenum mode) { note(fmt::format("glBegin({:#x})", mode)); };
  gl.glEnd = [] { note("glEnd()"); };
  gl.glColor4f = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    note(fmt::format("glColor4f({}, {}, {}, {})", unit(r), unit(g), unit(b), unit(a)));
  };
  gl.glTexCoord2f = [](GLfloat s, GLfloat t) { note(fmt::format("tc({}, {})", unit(s), unit(t))); };
  // Undoes the mapping to -0.5 to 0.5, so that the expected strings can use the 480 x 320
  // coordinates of the layout.
  gl.glVertex3f = [](GLfloat x, GLfloat y, GLfloat z) {
    note(fmt::format("vertex({}, {}, {})", unit((x + 0.5f) * 480), unit((y + 0.5f) * 320), unit(z)));
  };
  return record;
}

// The game's bottom text line: `count` vertices of (x, y) floats, half on
// screen row `top`, half on row 319, x spread inside +-0.19.
void lay_line(const GuestMemory& memory, uint32_t count, float top, uint32_t at = LINE_VERTICES) {
  for (uint32_t k = 0; k < count; ++k) {
    const float x = -0.19f + 0.38f * float(k) / float(count);
    const float y = (k % 2 == 0 ? top : 319.0f) / 320.0f - 0.5f;
    memory.write_f32(at + 8 * k, x);
    memory.write_f32(at + 8 * k + 4, y);
  }
  note_hud_vertex_draw(2, GL_FLOAT, 0, true, memory.host(at));
}

// Stands in for the game's colour pointer call. buffer_bound is false, so `data` counts as an
// address in memory and not as an offset into a buffer.
void set_colour_array(const void* data, uint32_t type, uint32_t stride = 0) {
  std::lock_guard guard(last_color_pointer.mutex);
  last_color_pointer.size = 4;
  last_color_pointer.type = type;
  last_color_pointer.stride = stride;
  last_color_pointer.data = data;
  last_color_pointer.buffer_bound = false;
}

std::vector<uint32_t> indices_to(uint32_t count) {
  std::vector<uint32_t> indices;
  for (uint32_t k = 0; k < count; ++k) indices.push_back(k);
  return indices;
}

// Sets up a draw that meets all the conditions for the credit, so that a test needs to change only
// the one it is about.
class CreditLine : public testing::Test {
 protected:
  // Puts back every global a case may have changed. TextColour also calls it by hand between its
  // cases.
  void SetUp() override {
    known_texture_ids[SMALL_FONT_TEXTURE] = FONT;
    bound_texture = FONT;
    colour_array_on = false;
    scissor_on = false;
    std::copy_n(std::array<float, 4>{1, 1, 1, 1}.begin(), 4, current_colour);
    set_colour_array(nullptr, GL_UNSIGNED_BYTE);
    // An id other than 0 marks the fallback texture as already made, which keeps its upload out of
    // the recorded calls.
    fallback_glyph_texture = FALLBACK;
    lay_line(harness.memory(), 100, 297);
  }
  // The table of known ids outlives the fixture, so the font's id is cleared for the tests that
  // follow.
  void TearDown() override { known_texture_ids[SMALL_FONT_TEXTURE] = 0; }

  // The calls of one observed draw of the vertices 0 to count - 1.
  std::vector<std::string> observe(uint32_t count = 100) {
    // The GlesApi is new for each draw, but the record under it stays and keeps what the layer has
    // cached. A test that changes an answer of the GL between draws needs a new record too.
    GlesApi gles(record);
    gl_calls.clear();
    verdict = observe_text_draw(gles, GL_TRIANGLES, indices_to(count), 90);
    // The layer's own first look at the active unit, for its cache.
    std::erase(gl_calls, "glGetIntegerv(0x84e0)");
    return gl_calls;
  }

  // 0x7 is GL_QUADS, the mode in which the credit's glyphs are drawn.
  static bool drew_credit(const std::vector<std::string>& calls) {
    return std::find(calls.begin(), calls.end(), "glBegin(0x7)") != calls.end();
  }

  test::ScreenHarness harness;
  Gles1OnGl2 record = credit_record();
  DrawVerdict verdict;
};

TEST_F(CreditLine, OnlyTheGameBottomLine) {
  struct Case {
    std::string name;
    std::function<void(const GuestMemory&)> lay;
    uint32_t count;
    bool drawn;
  };
  // The limits are tested just past their edge: 99 positions are too few, and one x of 0.2 or NaN
  // rejects the line. In the last case 512 bytes remain below 4 GiB, room for 64 vertices of 8
  // bytes, so fewer than 100 positions are read.
  const std::vector<Case> cases = {
      {"a line of 100 positions", nullptr, 100, true},
      {"99 positions", nullptr, 99, false},
      {"lowest glyph edge at row 296.3", [](const GuestMemory& m) { lay_line(m, 100, 296.3f); }, 100, false},
      {"one vertex at x 0.2", [](const GuestMemory& m) { m.write_f32(LINE_VERTICES + 8 * 7, 0.2f); }, 100, false},
      {"a NaN x", [](const GuestMemory& m) { m.write_f32(LINE_VERTICES + 8 * 7, std::nanf("")); }, 100, false},
      {"a NaN y is left out of the rows",
       [](const GuestMemory& m) { m.write_f32(LINE_VERTICES + 8 * 7 + 4, std::nanf("")); }, 100, true},
      {"the array in a buffer", [](const GuestMemory&) { note_hud_vertex_draw(2, GL_FLOAT, 0, false, nullptr); }, 100,
       false},
      {"an unreadable type",
       [](const GuestMemory& m) { note_hud_vertex_draw(2, GL_UNSIGNED_BYTE, 0, true, m.host(LINE_VERTICES)); }, 100,
       false},
      // The last vertices would lie past 4 GiB: they are not read.
      {"an array running past the guest space",
       [](const GuestMemory& m) { lay_line(m, 60, 297, 0xFFFFFE00); }, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Laid again for each case, since the one before may have overwritten a vertex or announced
    // another array.
    lay_line(harness.memory(), 100, 297);
    if (c.lay) c.lay(harness.memory());
    EXPECT_EQ(drew_credit(observe(c.count)), c.drawn);
    // The game's own draw is reported as Unchanged whether or not the credit was added.
    EXPECT_EQ(verdict.kind, DrawVerdict::Kind::Unchanged);
  }
}

// The texture binding (0x8069) is asked first, and any texture but the small font ends the work
// there. This runs for the game's other draws as well, so further queries before that test would
// add to their cost.
TEST_F(CreditLine, OtherDrawsCostOneQuery) {
  bound_texture = 0;
  EXPECT_EQ(observe(), std::vector<std::string>{"glGetIntegerv(0x8069)"});
  EXPECT_EQ(verdict.kind, DrawVerdict::Kind::Unchanged);
  // Starts with empty caches, so the second draw has to ask for the binding again and sees 9.
  record = credit_record();
  bound_texture = 9;
  EXPECT_EQ(observe(), std::vector<std::string>{"glGetIntegerv(0x8069)"});
}

// The whole drawing of one line, the fallback texture already made: the
// glyph quads in the game's font, then the one the font lacks.
TEST_F(CreditLine, DrawsAboveTheLineAndPutsStateBack) {
  // With the scissor test on, both its disabling and its return to on must appear in the list.
  scissor_on = true;
  const float colour[4] = {0.5f, 0.25f, 1, 1};
  std::copy_n(colour, 4, current_colour);
  // 0x8076 is the colour array, 0xb00 the current colour and 0xc11 the scissor test. All the
  // queries come before the first change of state, so what they read is still the game's.
  std::vector<std::string> expected = {
      "glGetIntegerv(0x8069)", "glIsEnabled(0x8076)", "glGetFloatv(0xb00)", "glGetFloatv(0xb00)",
      "glIsEnabled(0xc11)", "glDisable(0xc11)", "glBindTexture(5)", "glColor4f(0.5, 0.25, 1, 1)", "glBegin(0x7)",
  };
  // The corners go top left, bottom left, bottom right, top right. Each texture coordinate
  // precedes its vertex because glVertex3f takes the one current at that moment.
  auto quad = [&](std::array<std::array<float, 4>, 4> corners) {
    for (auto [s, t, x, y] : corners) {
      expected.push_back(fmt::format("tc({}, {})", unit(s), unit(t)));
      expected.push_back(fmt::format("vertex({}, {}, 0.5)", unit(x), unit(y)));
    }
  };
  const std::vector<PlacedChar> placed = credit_line_layout(CREDIT_TEXT);
  // Glyphs the font lacks wait for a second batch, since a texture cannot be bound between glBegin
  // and glEnd.
  for (const PlacedChar& c : placed) {
    if (!c.cell) continue;
    // 4096 / 256 per texel across, 4096 * 11 / 32 per row down.
    const float l = float(c.cell->x) * 16, r = float(c.cell->x + c.cell->width) * 16;
    const float t = float(c.cell->row) * 1408, b = float(c.cell->row + 1) * 1408;
    const float x0 = c.x, x1 = c.x + float(c.cell->width);
    quad({{{l, t, x0, 286}, {l, b, x0, 297}, {r, b, x1, 297}, {r, t, x1, 286}}});
  }
  expected.insert(expected.end(), {"glEnd()", "glBindTexture(77)", "glColor4f(0.5, 0.25, 1, 1)", "glBegin(0x7)"});
  for (const PlacedChar& c : placed) {
    // The fallback quad is 8 x 12 units, starts one unit left of the pen and shows its whole
    // texture. The 32 x 48 texels of that texture give four per unit each way.
    if (!c.cell) quad({{{0, 0, c.x - 1, 286}, {0, 4096, c.x - 1, 298}, {4096, 4096, c.x + 7, 298}, {4096, 0, c.x + 7, 286}}});
  }
  // The font binding, the colour and the scissor test go back to what the game had, so its own
  // draw that follows is not affected.
  expected.insert(expected.end(), {"glEnd()", "glBindTexture(5)", "glColor4f(0.5, 0.25, 1, 1)", "glEnable(0xc11)"});
  EXPECT_EQ(observe(), expected);
  // The first glyph of our line: "R" at 203, as the layout centres 74 units.
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed[0].c, 'R');
  // (480 - 74) / 2 = 203.
  EXPECT_EQ(placed[0].x, 203);
}

TEST_F(CreditLine, TextColour) {
  struct Case {
    std::string name;
    std::function<void(const GuestMemory&)> lay;
    std::string colour;
  };
  const std::vector<Case> cases = {
      {"from the first vertex's bytes",
       [](const GuestMemory& m) {
         colour_array_on = true;
         // The word 0xFF0080FF lies in memory as the bytes FF 80 00 FF, that is red 1, green
         // 0.502, blue 0, alpha 1. The other vertices are all zero, so a colour read from any of
         // them would differ.
         for (uint32_t k = 0; k < 100; ++k) m.write_u32(COLOURS + 8 * k, k == 0 ? 0xFF0080FF : 0);
         set_colour_array(m.host(COLOURS), GL_UNSIGNED_BYTE, 8);
       },
       "glColor4f(1, 0.502, 0, 1)"},
      {"GL_FLOAT colours stay white",
       [](const GuestMemory& m) {
         colour_array_on = true;
         set_colour_array(m.host(COLOURS), GL_FLOAT);
       },
       "glColor4f(1, 1, 1, 1)"},
      {"a null colour pointer stays white",
       [](const GuestMemory&) {
         colour_array_on = true;
         set_colour_array(nullptr, GL_UNSIGNED_BYTE);
       },
       "glColor4f(1, 1, 1, 1)"},
      {"bytes past the guest space stay white",
       [](const GuestMemory& m) {
         colour_array_on = true;
         // Only two of the four colour bytes lie below 4 GiB here.
         set_colour_array(m.host(0xFFFFFFFE), GL_UNSIGNED_BYTE);
       },
       "glColor4f(1, 1, 1, 1)"},
      {"without a colour array, the current colour",
       [](const GuestMemory&) {
         current_colour[0] = 0.25f;
         current_colour[3] = 0.5f;
       },
       "glColor4f(0.25, 1, 1, 0.5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases change the colour globals, and the record may hold cached state from the case
    // before, so both are set anew.
    SetUp();
    record = credit_record();
    c.lay(harness.memory());
    const std::vector<std::string> calls = observe();
    const auto begin = std::find(calls.begin(), calls.end(), "glBegin(0x7)");
    ASSERT_NE(begin, calls.end());
    // The colour has to be set right before the first glBegin, the one for the font's glyphs.
    EXPECT_EQ(*(begin - 1), c.colour);
  }
}

// An id of 0 makes the first frame create the texture. The second frame finds the stored id, so
// the creating calls are expected once for two frames.
TEST_F(CreditLine, FallbackTextureMadeOnce) {
  fallback_glyph_texture = 0;
  std::vector<std::string> made;
  for (int frame = 0; frame < 2; ++frame) {
    for (const std::string& call : observe()) {
      if (call == "glGenTextures" || call.starts_with("glTexImage2D") || call.starts_with("glPixelStorei") ||
          call.starts_with("glTexParameteri")) {
        made.push_back(call);
      }
    }
  }
  // 0x8191 is GL_GENERATE_MIPMAP, which has to be set before glTexImage2D for that upload to fill
  // the smaller levels. The unpack alignment (0xcf5) is 1 during the upload and then returns to
  // the 4 the GL reported, so the game's later uploads are read as before.
  const std::vector<std::string> expected = {
      "glGenTextures",
      "glTexParameteri(0x2802, 0x812f)",
      "glTexParameteri(0x2803, 0x812f)",
      "glTexParameteri(0x8191, 0x1)",
      "glPixelStorei(0xcf5, 1)",
      "glTexImage2D(0, 32 x 48)",
      "glTexParameteri(0x2801, 0x2703)",
      "glTexParameteri(0x2800, 0x2601)",
      "glPixelStorei(0xcf5, 4)",
  };
  EXPECT_EQ(made, expected);
  EXPECT_EQ(fallback_glyph_texture.load(), FALLBACK);
}

TEST(CreditLayout, SpacesAndMissingGlyphs) {
  struct Case {
    std::string text;
    std::vector<std::pair<char, float>> placed;
  };
  // In "aa" each letter moves the pen by 6, and the last unit of the 12 is not counted: (480 - 11)
  // / 2 = 234.5 rounds to 235, and the second letter lands at 241. Spaces move the pen by 4 but
  // are not placed.
  const std::vector<Case> cases = {
      // Pen 16, total 15: the shift 232.5 rounds away from zero.
      {"a d", {{'a', 233}, {'d', 243}}},
      {"aa", {{'a', 235}, {'a', 241}}},
      {"l  t", {{'l', 233}, {'t', 243}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<char, float>> placed;
    for (const PlacedChar& p : credit_line_layout(c.text)) placed.emplace_back(p.c, p.x);
    EXPECT_EQ(placed, c.placed);
  }
  // Our wording uses the game's glyphs and exactly one character it lacks.
  std::string missing;
  for (char c : CREDIT_TEXT) {
    // The fallback texture holds one picture, used for every character without a cell. Wording
    // with a second such character would show the wrong glyph for one of them.
    if (c != ' ' && !glyph_cell_of(c) && missing.find(c) == std::string::npos) missing += c;
  }
  EXPECT_EQ(missing.size(), 1u);
}

TEST(ActionLabels, Table) {
  struct Case {
    uint32_t hash;
    std::optional<std::string> label;
    uint32_t column, row;
    uint8_t flag;
  };
  // 0x10DE1307 is one more than the hash of "Take" and finds nothing: only exact hashes match.
  const std::vector<Case> cases = {
      {0xC0043F28, "Struggle", 3, 1, 1}, {0x10DE1306, "Take", 2, 3, 0},   {0x6A4A0309, "Climb over", 1, 1, 0},
      {0x76C0B0F5, "Drop down", 4, 0, 0}, {0, std::nullopt, 0, 0, 0},     {0x10DE1307, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:#x}", c.hash));
    const std::optional<ActionLabel> label = action_label_of(c.hash);
    ASSERT_EQ(label.has_value(), c.label.has_value());
    if (!label) continue;
    EXPECT_EQ(label->label, *c.label);
    EXPECT_EQ(label->icon_column, c.column);
    EXPECT_EQ(label->icon_row, c.row);
    EXPECT_EQ(label->flag, c.flag);
  }
  // Lookup heeds case: the font has a lower-case y but no capital Y.
  ASSERT_TRUE(glyph_cell_of('y').has_value());
  EXPECT_EQ(glyph_cell_of('y')->x, 34u);
  EXPECT_EQ(glyph_cell_of('y')->row, 1u);
  EXPECT_FALSE(glyph_cell_of('Y').has_value());
}

TEST(HudArrays, RecordsAndPositions) {
  test::ScreenHarness harness;
  const GuestMemory& memory = harness.memory();
  // Stored as 0xFFFD, which comes back as -3 only if GL_SHORT is read as signed.
  memory.write_u16(LINE_VERTICES, uint16_t(-3));
  memory.write_u16(LINE_VERTICES + 2, 7);
  // With a stride of 12, vertex 1 starts at byte 12. In 16.16 fixed point 0x00018000 is 1.5 and
  // -0x10000 is -1. The array has three components, but a position keeps just x and y.
  memory.write_u32(LINE_VERTICES + 12, 0x00018000);
  memory.write_u32(LINE_VERTICES + 16, uint32_t(-0x10000));
  note_hud_vertex_draw(2, GL_SHORT, 12, true, memory.host(LINE_VERTICES));
  EXPECT_EQ(draw_vertex_positions(std::vector<uint32_t>{0}), (std::vector<std::pair<float, float>>{{-3, 7}}));
  note_hud_vertex_draw(3, GL_FIXED, 12, true, memory.host(LINE_VERTICES));
  EXPECT_EQ(draw_vertex_positions(std::vector<uint32_t>{1}), (std::vector<std::pair<float, float>>{{1.5f, -1}}));
  // An index whose bytes pass 4 GiB is left out.
  EXPECT_TRUE(draw_vertex_positions(std::vector<uint32_t>{0xFFFFFFFF}).empty());
  // With a buffer bound the pointer is an offset, here 64. It must be kept as given and marked as
  // Buffer, so that nothing reads it as an address.
  note_hud_pad_draw(2, GL_SHORT, 0, false, reinterpret_cast<const void*>(uintptr_t(64)));
  const ClientArrayRecord pad = copy_recorded(recorded_texcoord_array());
  EXPECT_EQ(pad.storage, ClientArrayRecord::Buffer);
  EXPECT_EQ(pad.address, reinterpret_cast<const void*>(uintptr_t(64)));
  EXPECT_EQ(pad.type, uint32_t(GL_SHORT));
}

}  // namespace
}  // namespace zuk::run
