// Draws with fixed-point arrays: the float copies give the pixels of the
// same scene declared in floats, in every arrangement of client memory and
// buffers, and GL's arrays are the game's again afterwards. Reads past a
// buffer or past the client memory stop the draw before reading.

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gl_harness.h"

namespace zuk::run::test {
namespace {

// Builds one small scene of ten vertices twice, in 16.16 fixed point and in floats, draws it
// through GlesApi and compares the frames read back. fresh_scene gives a case its cleared frame
// and client memory range, a declaring function then sets pointers and buffers, draw issues one of
// three draws, and read_frame fetches the pixels. The checks after a draw ask the driver itself,
// through state.gl, which pointers, bindings and client-active unit it holds. Order matters in the
// declaring functions, because a pointer call takes its meaning from the buffer bound at that
// moment. The death test expects draws with bad ranges to end the process, and the last test calls
// read_vertex_xy on plain memory without GL.
constexpr int VERTICES = 10;
// x, y and one unused component per vertex: a stride of 12 bytes.
constexpr float POSITIONS[VERTICES][3] = {
    {-1, -1, 0},     {1, -1, 0},   {1, 1, 0},      {-0.75f, -0.75f, 0}, {0.75f, -0.5f, 0},
    {0, 0.875f, 0},  {0.5f, 0, 0}, {-0.5f, 0.75f, 0}, {-1, 1, 0},       {0.875f, 0.25f, 0},
};
// The draws use vertices 3 to 5 or 7, 3 and 9, which have strong colours; the others are grey, so
// a copy shifted by a vertex or more changes the pixels.
constexpr float COLOURS[VERTICES][4] = {
    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
    {0, 0, 1, 1},          {0.5f, 0.5f, 0.5f, 1}, {1, 1, 0, 1},          {0.5f, 0.5f, 0.5f, 1}, {0, 1, 1, 1},
};
constexpr GLsizei POSITION_STRIDE = 12;
// The lowest index is 3 and the highest 9, out of order, so the converted range has to come from a
// scan of the list and not from its first and last entries.
constexpr uint16_t INDICES[3] = {7, 3, 9};

// The game's client memory: every client array and index list lies here.
struct ClientMemory {
  GLfixed fixed_positions[VERTICES][3];
  GLfixed fixed_colours[VERTICES][4];
  float float_positions[VERTICES][3];
  float float_colours[VERTICES][4];
  // Texture coordinates of units 0 and 1 (s, t), each unit its own.
  GLfixed fixed_texcoords[2][VERTICES][2];
  float float_texcoords[2][VERTICES][2];
  // Stays the last member: the members before it take 880 bytes, the indices end at 886, and
  // padding makes the struct 888 bytes. The death test on the index list depends on this layout.
  uint16_t indices[3];
};

// The s of a vertex on a unit: 0.25 or 0.75, in patterns that differ
// between the units, so that each unit's texels show.
float texcoord_s(int unit, int vertex) {
  // On unit 0 the vertices 3, 4, 5, 7, 9 give left, right, right, right, left; on unit 1 they give
  // left, right, left, left, right. A unit that got the other's coordinates would therefore show
  // other texels.
  const bool right = unit == 0 ? vertex % 3 != 0 : vertex % 5 == 4;
  return right ? 0.75f : 0.25f;
}

ClientMemory& client_memory() {
  // Filled once on the first call and then kept at one address, which matters because the tests
  // compare the pointers GL reports with addresses inside this object.
  static ClientMemory memory = [] {
    ClientMemory m{};
    for (int i = 0; i < VERTICES; ++i) {
      for (int k = 0; k < 3; ++k) {
        // 16.16 fixed point: -0.75 becomes -49152. All positions are multiples of 1/8 and so
        // convert exactly both ways, which is what lets the tests demand identical pixels instead
        // of close ones.
        m.fixed_positions[i][k] = GLfixed(POSITIONS[i][k] * 65536);
        m.float_positions[i][k] = POSITIONS[i][k];
      }
      for (int k = 0; k < 4; ++k) {
        m.fixed_colours[i][k] = GLfixed(COLOURS[i][k] * 65536);
        m.float_colours[i][k] = COLOURS[i][k];
      }
      for (int unit = 0; unit < 2; ++unit) {
        const float st[2] = {texcoord_s(unit, i), 0.5f};
        for (int k = 0; k < 2; ++k) {
          m.fixed_texcoords[unit][i][k] = GLfixed(st[k] * 65536);
          m.float_texcoords[unit][i][k] = st[k];
        }
      }
    }
    std::memcpy(m.indices, INDICES, sizeof INDICES);
    return m;
  }();
  return memory;
}

// The last draws a host-owned index list, which lies outside the client
// memory.
enum class Draw { ArraysFromThree, ElementsSevenThreeNine, HostListSevenThreeNine };

void draw(GlesApi& gles, Draw kind) {
  switch (kind) {
    case Draw::ArraysFromThree: return gles.glDrawArrays(GL_TRIANGLES, 3, 3);
    case Draw::ElementsSevenThreeNine:
      // The index pointer counts as client memory only while no buffer is bound to
      // GL_ELEMENT_ARRAY_BUFFER; with one bound, GL would take it as an offset.
      return gles.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, client_memory().indices);
    case Draw::HostListSevenThreeNine: return gles.draw_host_indices(GL_TRIANGLES, INDICES);
  }
}

const char* draw_name(Draw kind) {
  switch (kind) {
    case Draw::ArraysFromThree: return "arrays";
    case Draw::ElementsSevenThreeNine: return "elements";
    case Draw::HostListSevenThreeNine: return "host list";
  }
  return "";
}

// Leaves the new buffer bound to GL_ARRAY_BUFFER, and callers rely on that: the pointer call that
// follows attaches its array to this buffer. GL copies the data, so the source may go away
// afterwards.
GLuint buffer_with(GlesApi& gles, const void* data, GLsizeiptr size) {
  GLuint buffer = 0;
  gles.glGenBuffers(1, &buffer);
  gles.glBindBuffer(GL_ARRAY_BUFFER, buffer);
  gles.glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
  return buffer;
}

// Vertex and colour arrays are enabled here without pointers. A caller has to declare both before
// drawing, or disable the colour array if it has no colours to give.
GlesApi fresh_scene() {
  GlesApi gles = real_gles();
  // The range covers the whole struct, so a read that leaves one member but ends in another still
  // counts as inside. The death test narrows the range where it needs a tighter end.
  gles.state.client_memory = std::span(reinterpret_cast<const uint8_t*>(&client_memory()), sizeof(ClientMemory));
  // With a buffer still bound, the client pointers declared next would be taken as offsets into
  // it.
  gles.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gles.glClear(GL_COLOR_BUFFER_BIT);
  gles.glEnableClientState(GL_VERTEX_ARRAY);
  gles.glEnableClientState(GL_COLOR_ARRAY);
  return gles;
}

// Goes through the same layer, draw call and vertices as the fixed-point scenes, so the number
// format and the place of the data are all that differ.
std::vector<uint8_t> float_reference(Draw kind) {
  GlesApi gles = fresh_scene();
  gles.glVertexPointer(2, GL_FLOAT, POSITION_STRIDE, client_memory().float_positions);
  gles.glColorPointer(4, GL_FLOAT, 0, client_memory().float_colours);
  draw(gles, kind);
  return read_frame(gles);
}

// What GL reports of one array after the draw.
struct ArrayState {
  void* pointer = nullptr;
  GLint type = 0;
  GLint stride = 0;
  GLint buffer = 0;
  // Compares all four fields, so a single EXPECT_EQ covers pointer, type, stride and buffer.
  bool operator==(const ArrayState&) const = default;
};

// Asks the driver through state.gl and not the layer's own functions, so the answer is what GL
// really holds. For texture coordinates the result belongs to the client-active unit, which the
// caller must select first.
ArrayState array_state(GlesApi& gles, GLenum pointer, GLenum type, GLenum stride, GLenum buffer) {
  ArrayState state;
  gles.state.gl.glGetPointerv(pointer, &state.pointer);
  gles.state.gl.glGetIntegerv(type, &state.type);
  gles.state.gl.glGetIntegerv(stride, &state.stride);
  gles.state.gl.glGetIntegerv(buffer, &state.buffer);
  return state;
}

// While a buffer is bound, GL reads the pointer argument as a byte offset into it; this makes such
// a pointer.
void* offset(uintptr_t bytes) { return reinterpret_cast<void*>(bytes); }

struct Arrangement {
  const char* name;
  // Declares the fixed-point scene; returns what GL must report afterwards
  // for the vertex and colour arrays and GL_ARRAY_BUFFER.
  std::tuple<ArrayState, ArrayState, GLint> (*declare)(GlesApi&);
};

// The pixel test picks entry 2 by its position to write an image, so reordering the table changes
// which arrangement is pictured.
const Arrangement ARRANGEMENTS[] = {
    {"client arrays, no buffer bound",
     [](GlesApi& g) {
       g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
       g.glColorPointer(4, GL_FIXED, 0, client_memory().fixed_colours);
       // GL must report the game's own pointer and stride, not the address of a converted copy.
       // The type is GL_FLOAT although the game declared GL_FIXED.
       return std::tuple{ArrayState{client_memory().fixed_positions, GL_FLOAT, POSITION_STRIDE, 0},
                         ArrayState{client_memory().fixed_colours, GL_FLOAT, 0, 0}, GLint(0)};
     }},
    {"one converted row in the bound buffer",
     [](GlesApi& g) {
       // Must come before buffer_with: once the vertex buffer is bound, this client pointer would
       // be read as an offset into it.
       g.glColorPointer(4, GL_FLOAT, 0, client_memory().float_colours);
       const GLuint vertices = buffer_with(g, client_memory().fixed_positions, sizeof(ClientMemory::fixed_positions));
       g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, offset(0));
       return std::tuple{ArrayState{offset(0), GL_FLOAT, POSITION_STRIDE, GLint(vertices)},
                         ArrayState{client_memory().float_colours, GL_FLOAT, 0, 0}, GLint(vertices)};
     }},
    {"converted rows in two buffers",
     [](GlesApi& g) {
       // The vertex array keeps this buffer when the colour buffer is bound later, because GL
       // records the binding at the pointer call. Hence two different buffers in the expected
       // states, while GL_ARRAY_BUFFER ends as the second.
       const GLuint vertices = buffer_with(g, client_memory().fixed_positions, sizeof(ClientMemory::fixed_positions));
       g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, offset(0));
       // The colours lie 16 bytes into their buffer.
       std::vector<uint8_t> colours(16 + sizeof(ClientMemory::fixed_colours), 0xEE);
       // The 16 bytes in front hold filler, so a conversion that forgot the array's offset would
       // read it as colour and the pixels would differ.
       std::memcpy(colours.data() + 16, client_memory().fixed_colours, sizeof(ClientMemory::fixed_colours));
       const GLuint colour_buffer = buffer_with(g, colours.data(), GLsizeiptr(colours.size()));
       g.glColorPointer(4, GL_FIXED, 0, offset(16));
       return std::tuple{ArrayState{offset(0), GL_FLOAT, POSITION_STRIDE, GLint(vertices)},
                         ArrayState{offset(16), GL_FLOAT, 0, GLint(colour_buffer)}, GLint(colour_buffer)};
     }},
    {"a converted client row while a buffer is bound",
     [](GlesApi& g) {
       // Declared while no buffer is bound, so the array stays in client memory although a colour
       // buffer is bound by the time of the draw. Judging the pointer by the current binding
       // instead of the array's own would read the wrong place.
       g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
       const GLuint colour_buffer = buffer_with(g, client_memory().fixed_colours, sizeof(ClientMemory::fixed_colours));
       g.glColorPointer(4, GL_FIXED, 0, offset(0));
       return std::tuple{ArrayState{client_memory().fixed_positions, GL_FLOAT, POSITION_STRIDE, 0},
                         ArrayState{offset(0), GL_FLOAT, 0, GLint(colour_buffer)}, GLint(colour_buffer)};
     }},
};

TEST(GlesDraws, FixedAndFloatCopiesOfOneSceneGiveTheSamePixels) {
  for (Draw kind : {Draw::ArraysFromThree, Draw::ElementsSevenThreeNine, Draw::HostListSevenThreeNine}) {
    const std::vector<uint8_t> reference = float_reference(kind);
    // The scene covers a good part of the frame, in more than one colour.
    size_t lit = 0;
    // Addition binds tighter than the comparison, so each pixel adds 0 or 1, with alpha left out.
    // Without this floor an empty reference would match an equally empty frame and the test would
    // pass on nothing.
    for (size_t i = 0; i < reference.size(); i += 4) lit += reference[i] + reference[i + 1] + reference[i + 2] > 0;
    EXPECT_GT(lit, size_t(FRAME_SIZE * FRAME_SIZE / 8));
    for (const Arrangement& arrangement : ARRANGEMENTS) {
      SCOPED_TRACE(fmt::format("{}, {}", arrangement.name, draw_name(kind)));
      // A new scene for each arrangement keeps pointers and bindings of the previous one from
      // standing in for a declaration that is missing.
      GlesApi gles = fresh_scene();
      const auto [vertex, colour, bound] = arrangement.declare(gles);
      draw(gles, kind);
      const std::vector<uint8_t> pixels = read_frame(gles);
      EXPECT_TRUE(pixels == reference);
      // The lambdas capture nothing and decay to function pointers, so comparing pointers
      // identifies the table entry. One of the twelve combinations is written as an image.
      if (kind == Draw::ElementsSevenThreeNine && arrangement.declare == ARRANGEMENTS[2].declare) {
        write_png("fixed_elements_two_buffers.png", pixels, FRAME_SIZE, FRAME_SIZE);
      }
      EXPECT_EQ(array_state(gles, GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
                            GL_VERTEX_ARRAY_BUFFER_BINDING),
                vertex);
      EXPECT_EQ(array_state(gles, GL_COLOR_ARRAY_POINTER, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE,
                            GL_COLOR_ARRAY_BUFFER_BINDING),
                colour);
      // Starts at -1 because 0 is a valid expected answer; a query that wrote nothing must not
      // pass for "no buffer bound".
      GLint array_buffer = -1;
      gles.state.gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
      EXPECT_EQ(array_buffer, bound);
      EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
    }
  }
}

TEST(GlesDraws, OnlyTheVerticesADrawUsesAreConverted) {
  GlesApi gles = fresh_scene();
  // This scene declares no colours yet, so their array must be off before the first draw.
  gles.glDisableClientState(GL_COLOR_ARRAY);
  gles.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
  gles.glDrawArrays(GL_TRIANGLE_STRIP, 2, 4);
  // Vertices 2 to 5 and nothing below them.
  const std::vector<float>& copy = gles.state.conversion_buffers[3];
  // Four vertices of two components each. The declared size of 2 leaves the unused third component
  // out of the copy, though the stride still steps over it.
  ASSERT_EQ(copy.size(), 8u);
  EXPECT_EQ(copy[0], POSITIONS[2][0]);
  EXPECT_EQ(copy[1], POSITIONS[2][1]);
  // The copy starts at vertex 2, so the y of vertex 5 lies at (5 - 2) * 2 + 1 = 7.
  EXPECT_EQ(copy[7], POSITIONS[5][1]);

  // The name copy is a reference to the layer's vector, so the checks below see what this draw
  // wrote. The whole span from lowest to highest index is converted, including vertices the list
  // skips; the y of vertex 9 lies at (9 - 3) * 2 + 1 = 13.
  gles.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, client_memory().indices);
  // Vertices 3 to 9: seven of them.
  ASSERT_EQ(copy.size(), 2u * 7);
  EXPECT_EQ(copy[0], POSITIONS[3][0]);
  EXPECT_EQ(copy[13], POSITIONS[9][1]);

  // A fixed colour array that is not enabled keeps its pointer and copy.
  gles.glColorPointer(4, GL_FIXED, 0, client_memory().fixed_colours);
  gles.glDrawArrays(GL_TRIANGLES, 3, 3);
  // Entry 0 is the colour copy, as entry 3 is the one for vertices. It was never filled in this
  // scene, so empty means the draw left the disabled array alone.
  EXPECT_TRUE(gles.state.conversion_buffers[0].empty());
  void* pointer = nullptr;
  gles.state.gl.glGetPointerv(GL_COLOR_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, client_memory().fixed_colours);
}

// Two textured units: unit 0 replaces the colour by a 2 x 1 texture of
// white and grey, unit 1 modulates that by one of red and green, so every
// pair of texels shows as a colour of its own. The vertices are floats in
// client memory; the arrangement declares the texture coordinates.
GlesApi textured_scene() {
  GlesApi gles = fresh_scene();
  // Unit 0 replaces the vertex colour anyway, and the texture tests declare no colour pointer.
  gles.glDisableClientState(GL_COLOR_ARRAY);
  gles.glVertexPointer(2, GL_FLOAT, POSITION_STRIDE, client_memory().float_positions);
  const uint8_t texels[2][8] = {{255, 255, 255, 255, 128, 128, 128, 255}, {255, 0, 0, 255, 0, 255, 0, 255}};
  GLuint textures[2] = {};
  gles.glGenTextures(2, textures);
  for (int unit = 0; unit < 2; ++unit) {
    gles.glActiveTexture(GL_TEXTURE0 + unit);
    gles.glEnable(GL_TEXTURE_2D);
    gles.glBindTexture(GL_TEXTURE_2D, textures[unit]);
    gles.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels[unit]);
    // The default minification filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete and not applied. Nearest filtering also keeps the texels unblended, which the
    // exact colour counts in the test depend on.
    gles.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gles.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // White or grey from unit 0 is multiplied by red or green from unit 1: grey 128 times red 255
    // gives (128, 0, 0).
    gles.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, unit == 0 ? GL_REPLACE : GL_MODULATE);
    gles.glClientActiveTexture(GL_TEXTURE0 + unit);
    gles.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  gles.glActiveTexture(GL_TEXTURE0);
  // Back to unit 0, because the loop leaves unit 1 selected and some arrangements expect unit 0
  // unless they choose another.
  gles.glClientActiveTexture(GL_TEXTURE0);
  return gles;
}

// Leaves the given unit client-active, so the last call in an arrangement decides which unit GL
// must report afterwards. The zero stride means packed pairs, 8 bytes per vertex.
void texcoords_on(GlesApi& gles, int unit, GLenum type, const void* pointer) {
  gles.glClientActiveTexture(GL_TEXTURE0 + unit);
  gles.glTexCoordPointer(2, type, 0, pointer);
}

// The fixed texture coordinates of a unit in a buffer of their own, 8 bytes
// in; the buffer is left bound.
GLuint texcoords_in_buffer(GlesApi& gles, int unit) {
  std::vector<uint8_t> bytes(8 + sizeof(ClientMemory::fixed_texcoords[0]), 0xEE);
  std::memcpy(bytes.data() + 8, client_memory().fixed_texcoords[unit], sizeof(ClientMemory::fixed_texcoords[0]));
  const GLuint buffer = buffer_with(gles, bytes.data(), GLsizeiptr(bytes.size()));
  // Has to run while the new buffer is still bound, since that binding is what makes the 8 an
  // offset into it.
  texcoords_on(gles, unit, GL_FIXED, offset(8));
  return buffer;
}

// What GL must report afterwards for each unit's texture coordinates, the
// client-active unit and GL_ARRAY_BUFFER.
struct TexcoordsAfter {
  std::array<ArrayState, 2> units;
  // The defaults describe an arrangement that ends on unit 0 with no buffer bound; the entries
  // spell out the later fields only where they need to.
  GLint client_unit = GL_TEXTURE0;
  GLint array_buffer = 0;
};

struct TexcoordArrangement {
  const char* name;
  // Units whose texture coordinates are fixed point.
  std::array<bool, 2> fixed;
  TexcoordsAfter (*declare)(GlesApi&);
};

// The type is GL_FLOAT even when the pointer leads to fixed-point data, since that is the type GL
// holds for both.
ArrayState client_texcoords(const void* pointer) {
  return ArrayState{const_cast<void*>(pointer), GL_FLOAT, 0, 0};
}

// Entry 1 is picked by position for the written image, so the order of the table matters.
const TexcoordArrangement TEXCOORD_ARRANGEMENTS[] = {
    {"unit 1 fixed while unit 0 is client-active", {false, true},
     [](GlesApi& g) {
       // Unit 1 goes first so that unit 0 ends up client-active. A conversion that looked only at
       // the client-active unit would miss the fixed array.
       texcoords_on(g, 1, GL_FIXED, client_memory().fixed_texcoords[1]);
       texcoords_on(g, 0, GL_FLOAT, client_memory().float_texcoords[0]);
       return TexcoordsAfter{{client_texcoords(client_memory().float_texcoords[0]),
                              client_texcoords(client_memory().fixed_texcoords[1])}};
     }},
    {"unit 1 fixed and left client-active", {false, true},
     [](GlesApi& g) {
       texcoords_on(g, 0, GL_FLOAT, client_memory().float_texcoords[0]);
       texcoords_on(g, 1, GL_FIXED, client_memory().fixed_texcoords[1]);
       return TexcoordsAfter{{client_texcoords(client_memory().float_texcoords[0]),
                              client_texcoords(client_memory().fixed_texcoords[1])},
                             GL_TEXTURE1};
     }},
    {"units 0 and 1 fixed", {true, true},
     [](GlesApi& g) {
       texcoords_on(g, 1, GL_FIXED, client_memory().fixed_texcoords[1]);
       texcoords_on(g, 0, GL_FIXED, client_memory().fixed_texcoords[0]);
       return TexcoordsAfter{{client_texcoords(client_memory().fixed_texcoords[0]),
                              client_texcoords(client_memory().fixed_texcoords[1])}};
     }},
    {"unit 1 fixed in the bound buffer, fixed vertices in client memory", {false, true},
     [](GlesApi& g) {
       g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
       // The vertices and unit 0 are declared before the buffer is bound and stay in client
       // memory; only unit 1 takes its data from the buffer.
       texcoords_on(g, 0, GL_FLOAT, client_memory().float_texcoords[0]);
       const GLuint buffer = texcoords_in_buffer(g, 1);
       // texcoords_in_buffer left unit 1 selected. Going back to unit 0 makes the draw find a
       // fixed array on a unit that is not client-active, while a buffer is bound.
       g.glClientActiveTexture(GL_TEXTURE0);
       return TexcoordsAfter{{client_texcoords(client_memory().float_texcoords[0]),
                              ArrayState{offset(8), GL_FLOAT, 0, GLint(buffer)}},
                             GL_TEXTURE0, GLint(buffer)};
     }},
    {"units 0 and 1 fixed in two buffers, unit 1 left client-active", {true, true},
     [](GlesApi& g) {
       // Each call binds its own buffer at the pointer call, so unit 0 keeps the first one when
       // the second is bound.
       const GLuint unit0 = texcoords_in_buffer(g, 0);
       const GLuint unit1 = texcoords_in_buffer(g, 1);
       return TexcoordsAfter{{ArrayState{offset(8), GL_FLOAT, 0, GLint(unit0)},
                              ArrayState{offset(8), GL_FLOAT, 0, GLint(unit1)}},
                             GL_TEXTURE1, GLint(unit1)};
     }},
};

TEST(GlesDraws, FixedTextureCoordinatesOfEveryUnitAreConverted) {
  for (Draw kind : {Draw::ArraysFromThree, Draw::ElementsSevenThreeNine, Draw::HostListSevenThreeNine}) {
    GlesApi reference_scene = textured_scene();
    texcoords_on(reference_scene, 1, GL_FLOAT, client_memory().float_texcoords[1]);
    texcoords_on(reference_scene, 0, GL_FLOAT, client_memory().float_texcoords[0]);
    draw(reference_scene, kind);
    const std::vector<uint8_t> reference = read_frame(reference_scene);
    // Three of the four texel pairs show (a triangle has room for three),
    // so both texels of each unit do.
    std::set<std::array<uint8_t, 3>> colours;
    for (size_t i = 0; i < reference.size(); i += 4) colours.insert({reference[i], reference[i + 1], reference[i + 2]});
    // In the order white-red, white-green, grey-red, grey-green. Vertices 3, 4, 5 give white-red,
    // grey-green, grey-red; vertices 7, 3, 9 give grey-red, white-red, white-green. Each draw thus
    // lacks exactly one pair.
    constexpr std::array<uint8_t, 3> PAIRS[] = {{255, 0, 0}, {0, 255, 0}, {128, 0, 0}, {0, 128, 0}};
    size_t pairs = 0;
    // A set counts an entry as 0 or 1, so the sum is the number of different pairs seen, however
    // many pixels show them.
    for (const std::array<uint8_t, 3>& pair : PAIRS) pairs += colours.count(pair);
    EXPECT_EQ(pairs, 3u);
    // Vertices 3 to 5, or 3 to 9 for the index lists.
    const size_t converted = kind == Draw::ArraysFromThree ? 3 : 7;
    for (const TexcoordArrangement& arrangement : TEXCOORD_ARRANGEMENTS) {
      SCOPED_TRACE(fmt::format("{}, {}", arrangement.name, draw_name(kind)));
      GlesApi gles = textured_scene();
      const TexcoordsAfter after = arrangement.declare(gles);
      // Emptied right before the draw, so the sizes checked below come from this draw alone.
      for (std::vector<float>& copy : gles.state.texcoord_conversion_buffers) copy.clear();
      draw(gles, kind);
      const std::vector<uint8_t> pixels = read_frame(gles);
      EXPECT_TRUE(pixels == reference);
      if (kind == Draw::ElementsSevenThreeNine && arrangement.declare == TEXCOORD_ARRANGEMENTS[1].declare) {
        write_png("fixed_texcoords_unit1_elements.png", pixels, FRAME_SIZE, FRAME_SIZE);
      }
      // Has to be read before the loop below, which switches the client-active unit itself.
      GLint client_unit = 0;
      gles.state.gl.glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_unit);
      EXPECT_EQ(client_unit, after.client_unit);
      GLint array_buffer = -1;
      gles.state.gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
      EXPECT_EQ(array_buffer, after.array_buffer);
      for (int unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(fmt::format("unit {}", unit));
        // Two floats per vertex: 6 for the array draw and 14 for the index lists. A unit declared
        // in floats must have no copy at all.
        EXPECT_EQ(gles.state.texcoord_conversion_buffers[unit].size(), arrangement.fixed[unit] ? 2 * converted : 0);
        // GL reports texture coordinate arrays for the client-active unit only, so the unit is
        // selected on GL directly before the query.
        gles.state.gl.glClientActiveTexture(GL_TEXTURE0 + unit);
        EXPECT_EQ(array_state(gles, GL_TEXTURE_COORD_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_TYPE,
                              GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING),
                  after.units[unit]);
      }
      // Undoes the switches made directly on GL, so that it is again on the unit the arrangement
      // ended with.
      gles.state.gl.glClientActiveTexture(GLenum(after.client_unit));
      EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
    }
  }
}

// The layer keeps what it declared to GL, and a draw reads its arrays from
// there; glEnable and glDisable of an array name act on it as the driver
// decides, and the draw follows GL: the fixed-point copy of the scene gives
// the float copy's pixels, and the colours are converted when GL has their
// array enabled.
TEST(GlesDraws, DrawsFollowTheArraysGlHolds) {
  struct Row {
    const char* name;
    void (*run)(GlesApi&);
  };
  const Row rows[] = {
      {"glEnable of the colour array after glDisableClientState",
       [](GlesApi& g) {
         g.glDisableClientState(GL_COLOR_ARRAY);
         g.glEnable(GL_COLOR_ARRAY);
       }},
      {"glDisable of the colour array after glEnableClientState", [](GlesApi& g) { g.glDisable(GL_COLOR_ARRAY); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GlesApi reference_scene = fresh_scene();
    reference_scene.glVertexPointer(2, GL_FLOAT, POSITION_STRIDE, client_memory().float_positions);
    reference_scene.glColorPointer(4, GL_FLOAT, 0, client_memory().float_colours);
    // The same calls run on the reference, so whatever the driver makes of them holds for both
    // scenes and the pixels stay comparable.
    row.run(reference_scene);
    draw(reference_scene, Draw::ArraysFromThree);
    const std::vector<uint8_t> reference = read_frame(reference_scene);

    GlesApi gles = fresh_scene();
    gles.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
    gles.glColorPointer(4, GL_FIXED, 0, client_memory().fixed_colours);
    row.run(gles);
    GLboolean colours_enabled = GL_FALSE;
    // The test takes the enabled state from GL instead of assuming it, because the effect of
    // glEnable or glDisable on an array name is the driver's choice.
    gles.state.gl.glGetBooleanv(GL_COLOR_ARRAY, &colours_enabled);
    gles.state.conversion_buffers[0].clear();
    draw(gles, Draw::ArraysFromThree);
    EXPECT_TRUE(read_frame(gles) == reference);
    // Three vertices of four components give 12 floats. With the array disabled in GL nothing may
    // be converted, even though a fixed pointer is declared.
    EXPECT_EQ(gles.state.conversion_buffers[0].size(), colours_enabled == GL_TRUE ? 12u : 0u);
    EXPECT_EQ(gles.glGetError(), GLenum(GL_NO_ERROR));
  }
}

// Draws whose reads would pass the data they are given.
TEST(GlesDrawsDeathTest, ReadsPastTheirDataStopTheDraw) {
  struct Row {
    const char* name;
    void (*run)(GlesApi&);
    const char* message;
  };
  const Row rows[] = {
      {"vertices past their buffer",
       [](GlesApi& g) {
         // 48 bytes hold vertices 0 to 3. Vertices 3 to 5 start at 3 * 12 = 36 and read two
         // strides plus the last 8 bytes, 32 in all, which would end at 68.
         const GLuint buffer = buffer_with(g, client_memory().fixed_positions, 48);
         g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, offset(0));
         g.glDrawArrays(GL_TRIANGLES, 3, 3);
         (void)buffer;
       },
       "glDrawArrays: the vertex array reads 32 bytes at offset 36, past the 48 bytes of buffer"},
      {"vertices past the client memory",
       [](GlesApi& g) {
         // Client memory ends right after the tenth fixed vertex.
         g.state.client_memory = std::span(reinterpret_cast<const uint8_t*>(client_memory().fixed_positions),
                                           sizeof(ClientMemory::fixed_positions));
         g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
         // Vertices 8 to 10 start at byte 96 and read 32 bytes, to 128, while the narrowed range
         // ends at 120. With the whole struct as client memory this read would land in the colours
         // and count as inside.
         g.glDrawArrays(GL_TRIANGLES, 8, 3);
       },
       "glDrawArrays: the vertex array reads 32 bytes at"},
      {"texture coordinates of a unit that is not client-active past their buffer",
       [](GlesApi& g) {
         g.glVertexPointer(2, GL_FLOAT, POSITION_STRIDE, client_memory().float_positions);
         g.glClientActiveTexture(GL_TEXTURE1);
         g.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         // 16 bytes hold two coordinate pairs. Vertices 3 to 5 would read bytes 24 to 48.
         buffer_with(g, client_memory().fixed_texcoords[1], 16);
         g.glTexCoordPointer(2, GL_FIXED, 0, offset(0));
         // Unit 1 is no longer client-active at the draw, so the check has to visit the other
         // units and name the one at fault.
         g.glClientActiveTexture(GL_TEXTURE0);
         g.glDrawArrays(GL_TRIANGLES, 3, 3);
       },
       "glDrawArrays: the texture coordinate array of texture unit 1 reads 24 bytes at offset 24, past the 16 "
       "bytes of buffer"},
      {"fixed texture coordinates recorded for a unit GL lacks",
       [](GlesApi& g) {
         g.glVertexPointer(2, GL_FLOAT, POSITION_STRIDE, client_memory().float_positions);
         // What glClientActiveTexture(GL_TEXTURE0 + 40), which GL refuses,
         // and a fixed-point glTexCoordPointer leave in the caching layer.
         g.state.fixed_point_texture_units.insert(GL_TEXTURE0 + 40);
         g.state.fixed[2] = 1;
         // GL_TEXTURE0 is 0x84c0 and 40 is 0x28, which gives the 0x84e8 in the message.
         g.glDrawArrays(GL_TRIANGLES, 3, 3);
       },
       "glDrawArrays: texture unit 0x84e8 of a fixed-point texture coordinate array is none of GL's"},
      {"vertices of a deleted buffer, which GL unbinds from the array, leaving its offset as the pointer",
       [](GlesApi& g) {
         const GLuint buffer = buffer_with(g, client_memory().fixed_positions, sizeof(ClientMemory::fixed_positions));
         g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, offset(0));
         // The buffer held all ten vertices, so the deletion alone makes the draw fail: without a
         // buffer the offset 0 becomes a client address, and vertex 3 would lie at address 36.
         g.glDeleteBuffers(1, &buffer);
         g.glDrawArrays(GL_TRIANGLES, 3, 3);
       },
       "glDrawArrays: the vertex array reads 32 bytes at 0x0 + 36, outside the client memory"},
      {"indices past the client memory",
       [](GlesApi& g) {
         g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
         // The last index lies at byte 884 of 888, so six bytes would end at 890. Starting one
         // index earlier would end exactly at 888 and pass, because the struct's padding counts as
         // client memory.
         g.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, &client_memory().indices[2]);
       },
       "glDrawElements: the index list reads 6 bytes at"},
      {"indices past their buffer",
       [](GlesApi& g) {
         g.glVertexPointer(2, GL_FIXED, POSITION_STRIDE, client_memory().fixed_positions);
         GLuint indices = 0;
         g.glGenBuffers(1, &indices);
         g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
         g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, 6, INDICES, GL_STATIC_DRAW);
         // Three 16-bit indices take 6 bytes; from offset 2 they would end at 8 in a buffer of 6.
         g.glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, offset(2));
       },
       "glDrawElements: the index list reads 6 bytes at offset 2, past the 6 bytes of buffer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The statement runs in a child process, so buffers bound and state changed there do not reach
    // the next row. A row passes only if the process exits with code 1 and prints the message; a
    // draw that returns fails it.
    EXPECT_EXIT(
        {
          GlesApi gles = fresh_scene();
          gles.glDisableClientState(GL_COLOR_ARRAY);
          row.run(gles);
        },
        testing::ExitedWithCode(1), literal(row.message));
  }
}

// Checks the component types, the packed and explicit strides, and the cases that must give no
// value: outside the memory, an unsupported type and an absent array.
TEST(GlesDraws, ReadVertexXyReadsInsideItsMemoryOnly) {
  struct Vertices {
    int8_t bytes[4] = {-3, 7, 5, -1};
    int16_t shorts[4] = {-300, 700, 500, -100};
    float floats[6] = {0.25f, -2, 9, 1.5f, 3, 4};
    // Must stay last: its two pairs end exactly where the struct does, at byte 52, so index 2 is
    // the first vertex outside the memory.
    GLfixed fixed[4] = {65536, -98304, 32768, 16384};
  } v;
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(&v), sizeof v);
  struct Row {
    const char* name;
    VertexArrayView view;
    uint32_t index;
    std::optional<std::pair<float, float>> expected;
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
  // A stride of 0 means packed: index 1 of the bytes is the pair 5, -1. With a stride of 12, index
  // 1 of the floats starts at the fourth value, 1.5. For index 0xFFFFFFFF, 8 bytes per vertex give
  // an offset beyond 32 bits, which must not wrap round to a small one. The unsigned bytes lie
  // inside the memory and are refused for their type alone.
  const Row rows[] = {
      {"bytes", {1, bytes + offsetof(Vertices, bytes), 2, GL_BYTE, 0}, 1, std::pair{5.0f, -1.0f}},
      {"shorts", {1, bytes + offsetof(Vertices, shorts), 2, GL_SHORT, 0}, 0, std::pair{-300.0f, 700.0f}},
      {"floats with a stride", {1, bytes + offsetof(Vertices, floats), 2, GL_FLOAT, 12}, 1, std::pair{1.5f, 3.0f}},
      {"fixed", {1, bytes + offsetof(Vertices, fixed), 2, GL_FIXED, 0}, 0, std::pair{1.0f, -1.5f}},
      {"past the memory", {1, bytes + offsetof(Vertices, fixed), 2, GL_FIXED, 0}, 2, std::nullopt},
      {"far past the memory", {1, bytes, 2, GL_FLOAT, 0}, 0xFFFFFFFF, std::nullopt},
      {"unsigned bytes", {1, bytes, 2, GL_UNSIGNED_BYTE, 0}, 0, std::nullopt},
      {"absent", {0, bytes, 2, GL_FLOAT, 0}, 0, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(read_vertex_xy(row.view, row.index, all), row.expected);
  }
}

}  // namespace
}  // namespace zuk::run::test
