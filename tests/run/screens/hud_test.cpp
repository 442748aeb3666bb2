// The HUD reader's verdicts on game draws made of client arrays laid in
// guest memory, with the matrices answered by a recording GL.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/game_callbacks.h"
#include "screen_harness.h"
#include "recording_gl.h"
#include "screens/hud.h"
#include "screens/phone.h"
#include "screens/screen_addresses.h"
#include "screens/screen_overlays.h"
#include "screens/screen_requests.h"
#include "screens/screen_tracking.h"
#include "textures/textures_hooks.h"

namespace zuk::run {
namespace {

using test::close_native_screens;
using test::ScreenHarness;
using Kind = DrawVerdict::Kind;
using Screen = HudContext::ScreenClass;

// Five of these ids are entered into known_texture_ids by SetUp. OTHER is left out, so it stands
// for a texture the reader has no rule for. They are nonzero because TearDown writes 0 back as
// "not known".
constexpr uint32_t ICONS = 21, PAD_RING = 22, PAD_CENTRE = 23, PAD_THIRD = 24, GLOW = 25, OTHER = 26;
constexpr uint32_t VERTICES = 0x340000;
// Starts 0x8000 bytes after the positions, so neither array runs into the other at the vertex
// counts laid here. The vertices at index 0x10003 and up land 0x80018 bytes past each start, clear
// of both low ranges.
constexpr uint32_t TEXCOORDS = 0x348000;
// The frame the harness is set to. Phone page and corner button stamps hold the frame plus one, so
// 1001 means "this frame" and 0 means no frame.
constexpr uint64_t FRAME = 1000;
constexpr uint64_t STAMPED_FRAME = 500;

// The matrices the recording GL answers, column-major.
std::array<float, 16> modelview{};
// The fixture's glGetFloatv reads both matrices at the moment it is called, so a test may alter
// them after laying its vertices. DrawCentre relies on that.
std::array<float, 16> projection{};

constexpr std::array<float, 16> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Column-major, so the translation sits in elements 12 and 13. Passing 320 as bottom and 0 as top
// makes y grow downwards: with ortho(0, 480, 320, 0) the point (440, 190) becomes (0.833, -0.1875)
// in clip space.
std::array<float, 16> ortho(float left, float right, float bottom, float top) {
  std::array<float, 16> m = IDENTITY;
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -1;
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  return m;
}

// How the game's vertices reach the 480 x 320 screen.
enum class Space {
  // Landscape units through an ortho projection, no rotation.
  Landscape,
  // Clip space through identity matrices, no rotation.
  Clip,
  // Portrait units through a portrait ortho projection, turned by 90.
  Portrait,
};

// The defaults describe tightly packed float pairs in landscape units, so a case names just what
// differs from that.
struct Format {
  uint32_t type = GL_FLOAT;
  uint32_t components = 2;
  // 0: tightly packed.
  uint32_t stride = 0;
  Space space = Space::Landscape;
  uint32_t texcoord_type = GL_FLOAT;
  // With 3 components: z is 1 and the modelview adds this much of it to x.
  float z_to_x = 0;
};

// Has to go to the reader together with a Portrait layout. Without the 90 degrees the turned
// coordinates would be taken for another place on the screen.
float rotation_of(const Format& format) { return format.space == Space::Portrait ? 90.0f : 0.0f; }

// Bytes per component. GL_FLOAT and GL_FIXED both take 4.
uint32_t type_width(uint32_t type) { return type == GL_SHORT ? 2 : 4; }

// Shorts are rounded to whole units, which suits the landscape and portrait layouts but would
// crush clip space to -1, 0 and 1. Fixed values are 16.16: 0.5 is stored as 32768. The cast goes
// through the signed type so that negative values keep their two's complement bits.
void write_component(const GuestMemory& memory, uint32_t at, uint32_t type, float value) {
  switch (type) {
    case GL_SHORT: memory.write_u16(at, uint16_t(int16_t(std::lround(value)))); break;
    case GL_FIXED: memory.write_u32(at, uint32_t(int32_t(std::lround(value * 65536)))); break;
    default: memory.write_f32(at, value); break;
  }
}

// One vertex at a point of the screen with texture coordinates in 0..1.
void lay_vertex(const GuestMemory& memory, const Format& format, uint32_t index, float x, float y, float s,
                float t) {
  // The shift is taken off here and put back by the modelview. With z_to_x = 100, a vertex meant
  // for x = 437 is stored as (337, y, 1) and becomes 337 + 100 * 1. A reader that ignored z would
  // place the icon near x = 340, outside the action button.
  std::array<float, 3> position = {x - format.z_to_x, y, format.z_to_x != 0 ? 1.0f : 0.0f};
  // The inverse of the viewport mapping: (440, 190) becomes (0.833, -0.1875), the same clip
  // position the landscape projection produces.
  if (format.space == Space::Clip) position = {x / 240 - 1, 1 - y / 160, position[2]};
  // The quarter turn: the screen point (440, 190) is stored as (130, 440), and the reader has to
  // undo it by way of the rotation it is given.
  if (format.space == Space::Portrait) position = {320 - y, x, position[2]};
  const uint32_t width = type_width(format.type);
  // As in GL, a stride of 0 means the vertices follow one another without gaps. A stride of 20
  // with three floats leaves 8 unused bytes after each vertex.
  const uint32_t stride = format.stride != 0 ? format.stride : format.components * width;
  for (uint32_t k = 0; k < format.components; ++k) {
    write_component(memory, VERTICES + index * stride + k * width, format.type, position[k]);
  }
  // Short coordinates count 4096 to the width or height of the sheet, so s = 0.6875 is stored as
  // 2816.
  const float scale = format.texcoord_type == GL_SHORT ? 4096 : 1;
  // Texture coordinates are laid as tight pairs whatever format.stride says, which matches the
  // stride of 0 given for them in declare_arrays.
  write_component(memory, TEXCOORDS + index * 2 * type_width(format.texcoord_type), format.texcoord_type, s * scale);
  write_component(memory, TEXCOORDS + index * 2 * type_width(format.texcoord_type) + type_width(format.texcoord_type),
                  format.texcoord_type, t * scale);
}

// Tells the reader where the arrays are and sets the matrices that fit the layout. A test that
// wants a different pointer, type or stride must make its own note_ call after this one, because a
// later declaration replaces the earlier.
void declare_arrays(const GuestMemory& memory, const Format& format) {
  note_hud_vertex_draw(int32_t(format.components), format.type, int32_t(format.stride), true, memory.host(VERTICES));
  note_hud_pad_draw(2, format.texcoord_type, 0, true, memory.host(TEXCOORDS));
  switch (format.space) {
    case Space::Landscape: projection = ortho(0, 480, 320, 0); break;
    case Space::Clip: projection = IDENTITY; break;
    case Space::Portrait: projection = ortho(0, 320, 480, 0); break;
  }
  modelview = IDENTITY;
  // Column 2, row 0 of the matrix: x gains z times this value. It is 0 for the formats without a z
  // shift, which leaves the identity.
  modelview[8] = format.z_to_x;
}

// One icon-sheet triangle centred on a screen point, cut from a cell.
struct Icon {
  // Column first, then row, on a sheet of 8 columns by 4 rows.
  IconCell cell;
  float x = 0;
  float y = 0;
};

// Three vertices per icon, in order, whose mean is the icon's point.
std::vector<uint32_t> lay_icons(const GuestMemory& memory, const std::vector<Icon>& icons, const Format& format = {}) {
  // Numbering starts at 0 on each call, so a new layout overwrites the previous one and icon k
  // owns vertices 3k to 3k + 2. The expected index lists in the tests rest on this.
  std::vector<uint32_t> indices;
  // The offsets add up to zero in both axes, so the mean of the three corners is the icon's point
  // itself.
  constexpr std::array<std::array<float, 2>, 3> CORNERS = {{{-3, -2}, {3, -2}, {0, 4}}};
  for (const Icon& icon : icons) {
    // The middle of the cell, given to all three corners, keeps rounding away from the cell
    // borders. Cell (5, 1) becomes (0.6875, 0.375), and 0.6875 * 8 = 5.5 and 0.375 * 4 = 1.5 lead
    // back to it.
    const float s = (float(icon.cell.column) + 0.5f) / 8, t = (float(icon.cell.row) + 0.5f) / 4;
    for (const auto& [dx, dy] : CORNERS) {
      const auto index = uint32_t(indices.size());
      lay_vertex(memory, format, index, icon.x + dx, icon.y + dy, s, t);
      indices.push_back(index);
    }
  }
  declare_arrays(memory, format);
  return indices;
}

// Indices 0 to count - 1, for draws over vertices that are already laid.
std::vector<uint32_t> count_up(uint32_t count) {
  std::vector<uint32_t> indices(count);
  std::iota(indices.begin(), indices.end(), 0u);
  return indices;
}

// Puts the shared screen state, the known textures and the frame into a fixed start state, then
// lets a test lay arrays and ask for a verdict through observe. The screens, cells and texture ids
// outlive a single test, so they are reset on both sides of it.
class HudReader : public testing::Test {
 protected:
  void SetUp() override {
    close_native_screens();
    set_screen_overlay_fake(nullptr);
    screen_cells().hud_screen_mode = 0;
    screen_cells().hud_icon_cell = 0;
    const std::array<std::pair<size_t, uint32_t>, 5> ids = {
        {{HUD_ICONS_TEXTURE, ICONS}, {PAD_RING_TEXTURE, PAD_RING}, {PAD_CENTRE_TEXTURE, PAD_CENTRE},
         {PAD_THIRD_TEXTURE, PAD_THIRD}, {HUD_EXTRA_TEXTURE, GLOW}}};
    for (const auto& [known, id] : ids) known_texture_ids[known] = id;
    // Answers the projection for GL_PROJECTION_MATRIX and the modelview for any other name. It
    // also adds the query to the recorded GL calls.
    record.gl.glGetFloatv = [](GLenum pname, GLfloat* values) {
      test::gl_calls.push_back(fmt::format("glGetFloatv({:#x})", pname));
      const std::array<float, 16>& m = pname == GL_PROJECTION_MATRIX ? projection : modelview;
      std::copy(m.begin(), m.end(), values);
    };
    harness.set_frame(FRAME);
  }
  // The overlay fakes are locals of the test bodies, so the pointer to one has to be dropped here
  // before later code asks for it.
  void TearDown() override {
    for (auto& id : known_texture_ids) id = 0;
    set_screen_overlay_fake(nullptr);
    close_native_screens();
    screen_cells().hud_screen_mode = 0;
  }

  // The draw is judged against the arrays and matrices declared last, so lay the vertices first.
  // The default rotation fits the Landscape and Clip layouts; Portrait needs rotation_of.
  DrawVerdict observe(uint32_t texture, const std::vector<uint32_t>& indices, uint32_t mode = GL_TRIANGLES,
                      float rotation = 0) {
    GlesApi gles(record);
    return hud_observe_draw(texture, mode, indices, rotation, gles);
  }

  const GuestMemory& memory() const { return harness.memory(); }

  ScreenHarness harness;
  Gles1OnGl2 record = test::recording_record();
};

// Places that fall under no rule in any screen class.
constexpr float FREE_X = 240, FREE_Y = 120;
constexpr IconCell PLAIN{1, 1};
// The middle of the action button.
constexpr float ACTION_X = 440, ACTION_Y = 190;

// Calls the per-triangle rule directly with contexts made by hand, so neither vertex arrays nor
// matrices play a part. Each case checks two results: whether the triangle is hidden, and what is
// left in hud_icon_cell.
TEST_F(HudReader, TheSevenRules) {
  struct Case {
    std::string name;
    HudContext context;
    IconCell cell;
    HudPoint point;
    bool hidden;
    // hud_icon_cell afterwards; it starts at 0.
    uint8_t icon_cell = 0;
    // The native screen that is up, for hides_game_button.
    ScreenPresence* up = nullptr;
  };
  // Fields that are not named keep their defaults, so each context switches on one condition and a
  // hidden triangle can be traced to it.
  const HudContext gameplay{.frame = FRAME, .screen = Screen::Gameplay};
  const HudContext menu{.frame = FRAME, .screen = Screen::Menu};
  const HudContext none{.frame = FRAME};
  const HudContext phone_list{.frame = FRAME, .phone_list_page = true};
  const HudContext map{.frame = FRAME, .map_recent = true};
  const HudContext take{.frame = FRAME, .take_recent = true};
  const HudContext end{.frame = FRAME, .end_recent = true};
  const HudContext native{.frame = FRAME, .native = true};
  NativeScreens& screens = native_screens();
  // Many cases come in pairs on either side of a limit: y = 61 is hidden and 60 is not, 151 is and
  // 150 is not. In the action area the corner (395, 154) is inside and (475, 234) is outside. The
  // icon cell is row * 8 + column + 1, so (5, 1) gives 14 and (0, 0) gives 1, leaving 0 for
  // "none". Column 8 has to be refused, since (8, 0) would give 9, the number of (0, 1).
  const std::vector<Case> cases = {
      {"action icon in gameplay", gameplay, {5, 1}, {ACTION_X, ACTION_Y}, true, 14},
      {"action area's corners", gameplay, {0, 0}, {395, 154}, true, 1},
      {"action area's far edges are outside", gameplay, {0, 0}, {475, 234}, false},
      {"a frame cell in the action area keeps the icon cell", gameplay, {5, 3}, {ACTION_X, ACTION_Y}, true},
      {"a cell off the sheet keeps the icon cell", gameplay, {8, 0}, {ACTION_X, ACTION_Y}, true},
      {"action area outside gameplay", none, {5, 1}, {ACTION_X, ACTION_Y}, false},
      {"top-left corner", none, {7, 3}, {70, 90}, true},
      {"top-left corner, other cell", none, {7, 2}, {70, 90}, false},
      {"top-left corner, too low", none, {7, 3}, {70, 95}, false},
      {"gameplay frame cell at the right", gameplay, {2, 2}, {391, 61}, true},
      {"gameplay frame cell too high", gameplay, {2, 2}, {391, 60}, false},
      {"gameplay plain cell at the right", gameplay, {1, 2}, {420, 100}, false},
      {"frame cell at the right outside gameplay", none, {2, 2}, {420, 100}, false},
      {"menu back cell", menu, {7, 2}, {30, 290}, true},
      {"menu back cell in gameplay", gameplay, {7, 2}, {30, 290}, false},
      {"phone list corner", phone_list, {0, 0}, {440, 280}, true},
      {"phone list corner, other cell", phone_list, {0, 1}, {440, 280}, false},
      {"phone corner without a list page", none, {0, 0}, {440, 280}, false},
      {"map arrow up, any cell", map, {3, 2}, {457, 134.5f}, true},
      {"map arrow down", map, {3, 2}, {470, 198}, true},
      {"map arrow too far left", map, {3, 2}, {443, 185}, false},
      {"take button", take, {6, 1}, {420, 100}, true},
      {"take button at the bottom edge", take, {7, 2}, {420, 320}, false},
      {"take button, other cell", take, {5, 1}, {420, 100}, false},
      {"end screen button, column 7", end, {7, 2}, {400, 151}, true},
      {"end screen button, column 3", end, {3, 3}, {400, 151}, true},
      {"end screen, column 7 in row 3", end, {7, 3}, {400, 200}, false},
      {"end screen button too high", end, {7, 2}, {400, 150}, false},
      {"keypad stands in for its bottom-right button", native, {1, 3}, {440, 280}, true, 0, &screens.keypad},
      {"merchant stands in for its back button", native, {7, 2}, {30, 290}, true, 0, &screens.merchant},
      {"merchant, a button it has none for", native, {1, 3}, {440, 280}, false, 0, &screens.merchant},
      {"the keypad's button without a recent native screen", none, {1, 3}, {440, 280}, false, 0, &screens.keypad},
      {"nothing up", none, PLAIN, {FREE_X, FREE_Y}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the screen the previous case opened, which could otherwise stand in for this case's
    // button.
    close_native_screens();
    if (c.up) {
      c.up->open = true;
      c.up->seen = FRAME + 1;
    }
    // Starting from 0 lets the cases that expect 0 show that the rule left the cell alone.
    screen_cells().hud_icon_cell = 0;
    EXPECT_EQ(hud_triangle_hidden(c.context, c.cell, c.point), c.hidden);
    EXPECT_EQ(screen_cells().hud_icon_cell.load(), c.icon_cell);
  }
}

// Sets up the screens as a case describes, then asks hud_context what it makes of them. The
// predicates look at the fields a case is about, so a case does not pin the rest of the context.
TEST_F(HudReader, ContextFromTheScreens) {
  struct Case {
    std::string name;
    std::function<void()> set;
    std::function<bool(const HudContext&)> holds;
  };
  NativeScreens& screens = native_screens();
  auto open_seen = [](ScreenPresence& presence, uint64_t seen) {
    presence.open = true;
    presence.seen = seen;
  };
  auto is = [](Screen screen) { return [screen](const HudContext& c) { return c.screen == screen; }; };
  // The cases fix how long a screen counts as recent: an open one at 9 frames since it was seen
  // but not at 10, a closed one at 29 frames but not at 30. Phone stamps are frame plus one, so
  // FRAME - 3 = 997 means frame 996, 4 frames ago, which still counts, while FRAME - 5 means 6
  // frames ago, which does not.
  const std::vector<Case> cases = {
      {"nothing up", [] {}, [](const HudContext& c) {
         return c.screen == Screen::None && !c.take_recent && !c.end_recent && !c.radio && !c.native &&
                !c.phone_list_page && !c.map_recent && !c.log_on;
       }},
      {"gameplay overlays drawn", [] { screen_cells().hud_screen_mode = 1; }, is(Screen::Gameplay)},
      {"a menu up", [] { screen_cells().hud_screen_mode = 2; }, is(Screen::Menu)},
      {"take open, seen 9 frames ago", [&] { open_seen(screens.take, FRAME - 9); },
       [](const HudContext& c) { return c.take_recent; }},
      {"take open, seen 10 frames ago", [&] { open_seen(screens.take, FRAME - 10); },
       [](const HudContext& c) { return !c.take_recent; }},
      {"take closed 29 frames ago", [&] { screens.take.closed_at = FRAME - 29; },
       [](const HudContext& c) { return c.take_recent; }},
      {"take closed 30 frames ago", [&] { screens.take.closed_at = FRAME - 30; },
       [](const HudContext& c) { return !c.take_recent; }},
      {"dead screen up", [&] { open_seen(screens.dead, FRAME); }, [](const HudContext& c) { return c.end_recent; }},
      {"results closed lately", [&] { screens.results.closed_at = FRAME; },
       [](const HudContext& c) { return c.end_recent && !c.native; }},
      {"merchant up", [&] { open_seen(screens.merchant, FRAME); }, [](const HudContext& c) { return c.native; }},
      {"keypad closed lately", [&] { screens.keypad.closed_at = FRAME - 5; },
       [](const HudContext& c) { return c.native; }},
      {"phone items page 4 frames ago", [] { phone_pages()[size_t(PhonePageRow::Items)].stamp = FRAME - 3; },
       [](const HudContext& c) { return c.phone_list_page && !c.map_recent; }},
      {"phone confirm page 6 frames ago", [] { phone_pages()[size_t(PhonePageRow::Confirm)].stamp = FRAME - 5; },
       [](const HudContext& c) { return !c.phone_list_page; }},
      {"phone options page", [] { phone_pages()[size_t(PhonePageRow::Options)].stamp = FRAME + 1; },
       [](const HudContext& c) { return !c.phone_list_page && !c.map_recent; }},
      {"phone map page this frame", [] { phone_pages()[size_t(PhonePageRow::Map)].stamp = FRAME + 1; },
       [](const HudContext& c) { return c.map_recent && !c.phone_list_page; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close_native_screens();
    screen_cells().hud_screen_mode = 0;
    // A stamp of 0 belongs to no frame, so pages stamped by an earlier case do not count in this
    // one.
    for (PhonePage& page : phone_pages()) page.stamp = 0;
    c.set();
    EXPECT_TRUE(c.holds(hud_context(FRAME)));
  }
  // The last case leaves the map page stamped 1001, which would still look current to other tests
  // at FRAME.
  for (PhonePage& page : phone_pages()) page.stamp = 0;
  // The action screen's stamp counts only during its own frame; it stays,
  // so it is set at a frame no other case uses.
  close_native_screens();
  // With the mode at 0, Gameplay can come only from the action screen's stamp checked below.
  screen_cells().hud_screen_mode = 0;
  stamp_watched_functions(ACTION_SCREEN_FUNCTION, 0, STAMPED_FRAME);
  EXPECT_EQ(hud_context(STAMPED_FRAME).screen, Screen::Gameplay);
  EXPECT_EQ(hud_context(STAMPED_FRAME + 1).screen, Screen::None);

  ScreenOverlayFake fake;
  fake.radio_active = true;
  set_screen_overlay_fake(&fake);
  EXPECT_TRUE(hud_context(FRAME).radio);
}

// The cell is the coordinate times 8 or 4, rounded down: 0.30 * 8 = 2.4 gives column 2 and 0.80 *
// 4 = 3.2 gives row 3. Rounding down rather than towards zero puts -0.01 in column -1, off the
// sheet, instead of in column 0. An edge of exactly 1 gives 8 or 4, also off the sheet. NaN
// becomes 0, and values too large for an int32_t stop at its limits, since a plain cast of either
// would be undefined.
TEST_F(HudReader, IconCells) {
  struct Case {
    std::string name;
    float s, t;
    uint32_t type;
    IconCell cell;
  };
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"floats", 0.30f, 0.80f, GL_FLOAT, {2, 3}},
      {"shorts count 4096 to the sheet", 1229, 3277, GL_SHORT, {2, 3}},
      {"the same shorts read as floats", 1229, 3277, GL_FLOAT, {9832, 13108}},
      {"right and bottom edges", 1, 1, GL_FLOAT, {8, 4}},
      {"left of the sheet", -0.01f, 0, GL_FLOAT, {-1, 0}},
      {"NaN", NaN, NaN, GL_FLOAT, {0, 0}},
      {"past the integers", 1e10f, -1e10f, GL_FLOAT,
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(icon_cell_at(c.s, c.t, c.type), c.cell);
  }
}

// An icon in the action button under every array type and matrix set.
TEST_F(HudReader, ArrayTypesAndMatrices) {
  struct Case {
    std::string name;
    Format format;
  };
  // The same two icons are laid for the same two screen points in each format, so the verdict must
  // come out the same however the vertices are stored.
  const std::vector<Case> cases = {
      {"floats, ortho", {}},
      {"floats, identity", {.space = Space::Clip}},
      {"floats, portrait turned by 90", {.space = Space::Portrait}},
      {"shorts, ortho", {.type = GL_SHORT}},
      {"shorts, portrait turned by 90", {.type = GL_SHORT, .space = Space::Portrait}},
      {"fixed, identity", {.type = GL_FIXED, .space = Space::Clip}},
      {"fixed, portrait turned by 90", {.type = GL_FIXED, .space = Space::Portrait}},
      {"floats with z and a stride", {.components = 3, .stride = 20, .z_to_x = 100}},
      {"short texture coordinates", {.texcoord_type = GL_SHORT}},
  };
  // Mode 1 makes the screen Gameplay, without which the action button rule does not apply.
  screen_cells().hud_screen_mode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_cells().hud_icon_cell = 0;
    const auto indices =
        lay_icons(memory(), {{{5, 1}, ACTION_X, ACTION_Y}, {PLAIN, FREE_X, FREE_Y}}, c.format);
    const DrawVerdict verdict = observe(ICONS, indices, GL_TRIANGLES, rotation_of(c.format));
    EXPECT_EQ(verdict.kind, Kind::Indices);
    // The action icon owns vertices 0 to 2 and is dropped. The plain icon's 3 to 5 remain.
    EXPECT_EQ(verdict.indices, (std::vector<uint16_t>{3, 4, 5}));
    EXPECT_EQ(screen_cells().hud_icon_cell.load(), 14);
  }
  // Vertex data in a buffer object cannot be read.
  note_hud_vertex_draw(2, GL_FLOAT, 0, false, reinterpret_cast<const void*>(uintptr_t(64)));
  // The vertices of the last case are still in guest memory and gameplay is still on, so the
  // replaced declaration alone is what keeps the reader from hiding anything.
  EXPECT_EQ(observe(ICONS, count_up(6)).kind, Kind::Unchanged);
  // The pointer is readable here, but unsigned bytes are not a position type the reader takes.
  note_hud_vertex_draw(2, GL_UNSIGNED_BYTE, 0, true, memory().host(VERTICES));
  EXPECT_EQ(observe(ICONS, count_up(6)).kind, Kind::Unchanged);
}

// Covers the three outcomes of an icon draw: unchanged when no triangle is hidden, skipped when
// all whole ones are, and otherwise a new list made of the kept triangles' indices.
TEST_F(HudReader, VerdictByHiddenTriangles) {
  struct Case {
    std::string name;
    std::vector<Icon> icons;
    uint32_t index_count;
    DrawVerdict expected;
  };
  const Icon action{{5, 1}, ACTION_X, ACTION_Y};
  const Icon plain{PLAIN, FREE_X, FREE_Y};
  const Icon plain_left{PLAIN, 100, 200};
  // In the first case the action icon is the second triangle, so 3, 4 and 5 are missing from the
  // result. Five indices hold one whole triangle, which is hidden; the two left over do not count
  // as something kept, so the draw is skipped.
  const std::vector<Case> cases = {
      {"one of four hidden", {plain, action, plain_left, plain}, 12,
       {Kind::Indices, {0, 1, 2, 6, 7, 8, 9, 10, 11}}},
      {"all four hidden", {action, action, action, action}, 12, {Kind::Skip, {}}},
      {"none hidden", {plain, plain_left, plain, plain_left}, 12, {}},
      {"a trailing incomplete triangle is left out", {action, plain}, 5, {Kind::Skip, {}}},
      {"no whole triangle", {action}, 2, {}},
  };
  screen_cells().hud_screen_mode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> indices = lay_icons(memory(), c.icons);
    // Shortens the draw without touching the vertices, which is how the incomplete triangles come
    // about.
    indices.resize(c.index_count);
    const DrawVerdict verdict = observe(ICONS, indices);
    EXPECT_EQ(verdict.kind, c.expected.kind);
    EXPECT_EQ(verdict.indices, c.expected.indices);
  }
  // Kept indices are drawn as their low 16 bits.
  lay_icons(memory(), {action});
  // Laid by hand at their full index, in the default format lay_icons has just declared. The three
  // corners average to the free point, and (0.1, 0.3) falls in cell (0, 1), so the triangle is
  // kept. Its index 0x10003 comes back as 3.
  lay_vertex(memory(), {}, 0x10003, FREE_X - 3, FREE_Y - 2, 0.1f, 0.3f);
  lay_vertex(memory(), {}, 0x10004, FREE_X + 3, FREE_Y - 2, 0.1f, 0.3f);
  lay_vertex(memory(), {}, 0x10005, FREE_X, FREE_Y + 4, 0.1f, 0.3f);
  const DrawVerdict wide = observe(ICONS, {0, 1, 2, 0x10003, 0x10004, 0x10005});
  EXPECT_EQ(wide.kind, Kind::Indices);
  EXPECT_EQ(wide.indices, (std::vector<uint16_t>{3, 4, 5}));
}

// The first triangle's mean is (440, 193.3), inside the action area. The second's is (330, 150) in
// the strip and (323.3, 143.3) in the fan, both left of it. The expected lists are plain
// triangles, so the result no longer depends on the strip or fan it came from.
TEST_F(HudReader, StripsAndFans) {
  // Vertices 0 to 2 lie around the action button, vertex 3 far off: only
  // the triangle of the first three is hidden.
  const std::array<std::array<float, 2>, 4> points = {{{430, 180}, {450, 200}, {440, 200}, {100, 50}}};
  for (uint32_t k = 0; k < 4; ++k) lay_vertex(memory(), {}, k, points[k][0], points[k][1], 0.2f, 0.4f);
  declare_arrays(memory(), {});
  screen_cells().hud_screen_mode = 1;
  struct Case {
    std::string name;
    uint32_t mode;
    std::vector<uint16_t> kept;
  };
  const std::vector<Case> cases = {
      {"strip: (0, 1, 2), (1, 2, 3)", GL_TRIANGLE_STRIP, {1, 2, 3}},
      {"fan: (0, 1, 2), (0, 2, 3)", GL_TRIANGLE_FAN, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawVerdict verdict = observe(ICONS, count_up(4), c.mode);
    EXPECT_EQ(verdict.kind, Kind::Indices);
    EXPECT_EQ(verdict.indices, c.kept);
  }
  // Lines contain no triangles to judge.
  EXPECT_EQ(observe(ICONS, count_up(4), GL_LINES).kind, Kind::Unchanged);
  // An empty fan must yield zero triangles; an unsigned count less 2 would wrap to a huge number.
  EXPECT_EQ(observe(ICONS, {}, GL_TRIANGLE_FAN).kind, Kind::Unchanged);
}

// One unreadable vertex gives up the whole draw, even when an earlier triangle would be hidden.
// The icon cell must stay 0 too, so a triangle judged before the bad vertex may not leave its
// mark.
TEST_F(HudReader, UnreadableVertexLeavesTheDrawAlone) {
  screen_cells().hud_screen_mode = 1;
  struct Case {
    std::string name;
    // A function rather than a ready list, because the cases share the same arrays and
    // declarations: each must be laid just before it is observed.
    std::function<std::vector<uint32_t>()> lay;
  };
  const Icon action{{5, 1}, ACTION_X, ACTION_Y};
  const std::vector<Case> cases = {
      // The first triangle would be hidden; the second names a vertex past 4 GiB.
      {"an index past the guest space",
       [&] {
         auto indices = lay_icons(memory(), {action, action});
         // At 8 bytes a vertex this index lies at an offset of 0x3FFFFFFF8. The address has to be
         // worked out in more than 32 bits, or it would wrap back to a readable place.
         indices[4] = 0x7FFFFFFF;
         return indices;
       }},
      {"an array at the top of the guest space",
       [&] {
         auto indices = lay_icons(memory(), {action});
         // Vertex 0 fills the last 8 bytes of the 4 GiB space, and vertex 1 would start just past
         // its end.
         note_hud_vertex_draw(2, GL_FLOAT, 0, true, memory().host(0xFFFFFFF8));
         return std::vector<uint32_t>{0, 1, 2};
       }},
      {"texture coordinates past the guest space",
       [&] {
         auto indices = lay_icons(memory(), {action});
         // The positions stay readable here. Vertex 1's coordinates still fall inside the space,
         // but vertex 2's offset of 0xFFFFFFE0 plus the array's start goes past 4 GiB.
         note_hud_pad_draw(2, GL_FLOAT, 0x7FFFFFF0, true, memory().host(TEXCOORDS));
         return indices;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_cells().hud_icon_cell = 0;
    const std::vector<uint32_t> indices = c.lay();
    EXPECT_EQ(observe(ICONS, indices).kind, Kind::Unchanged);
    EXPECT_EQ(screen_cells().hud_icon_cell.load(), 0);
  }
}

TEST_F(HudReader, RadioCornerButtons) {
  ScreenOverlayFake fake;
  fake.radio_active = true;
  set_screen_overlay_fake(&fake);
  // A copy, since the stamps may hold values from earlier tests. It shows that hiding one corner
  // button leaves the other's stamp alone.
  const std::array<FrameStamp, 2> before = corner_button_seen();
  EXPECT_EQ(observe(ICONS, lay_icons(memory(), {{{6, 0}, 20, 300}})).kind, Kind::Skip);
  EXPECT_EQ(corner_button_seen()[0], FRAME + 1);
  EXPECT_EQ(corner_button_seen()[1], before[1]);
  harness.set_frame(FRAME + 1);
  // Two icons of the same cell at different places: the verdict Indices means that one is hidden
  // and the other kept, so the cell alone does not decide.
  EXPECT_EQ(observe(ICONS, lay_icons(memory(), {{{4, 3}, 450, 290}, {{4, 3}, 400, 290}})).kind, Kind::Indices);
  EXPECT_EQ(corner_button_seen()[1], FRAME + 2);
  // Without the radio screen the same button is the game's to draw.
  fake.radio_active = false;
  // Moving the frame on makes a wrongly renewed stamp visible: it would read 1006 instead of 1001.
  harness.set_frame(FRAME + 5);
  EXPECT_EQ(observe(ICONS, lay_icons(memory(), {{{6, 0}, 20, 300}})).kind, Kind::Unchanged);
  EXPECT_EQ(corner_button_seen()[0], FRAME + 1);
}

// A quad of the pad or the glow around a point, as two triangles.
std::vector<uint32_t> lay_quad(const GuestMemory& memory, float x, float y) {
  const std::array<std::array<float, 2>, 4> corners = {{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}};
  for (uint32_t k = 0; k < 4; ++k) lay_vertex(memory, {}, k, x + corners[k][0], y + corners[k][1], 0, 0);
  declare_arrays(memory, {});
  // Corners 0 and 2 appear twice, but they lie opposite each other, so the mean over the six
  // indices is still the point asked for.
  return {0, 1, 2, 0, 2, 3};
}

// Pad and glow draws are judged as a whole by their centre, so these cases expect either a skip or
// no change.
TEST_F(HudReader, PadAndGlow) {
  NativeScreens& screens = native_screens();
  struct Case {
    std::string name;
    uint8_t mode;
    // The take screen closed lately.
    bool take;
    uint32_t texture;
    HudPoint at;
    Kind expected;
  };
  // Again the points sit close to the limits: a pad part at x = 169 is hidden and one at 171 is
  // not, and the take screen's glow is hidden at y = 70 but not at 69. The glow at (440, 100) lies
  // above the action button, so in gameplay it is hidden only through the take screen's rule.
  const std::vector<Case> cases = {
      {"pad ring in gameplay", 1, false, PAD_RING, {80, 250}, Kind::Skip},
      {"pad centre in gameplay", 1, false, PAD_CENTRE, {169, 151}, Kind::Skip},
      {"pad third right of the pad area", 1, false, PAD_THIRD, {171, 250}, Kind::Unchanged},
      {"pad ring on a menu", 2, false, PAD_RING, {80, 250}, Kind::Unchanged},
      {"glow on the action button", 1, false, GLOW, {ACTION_X, ACTION_Y}, Kind::Skip},
      {"glow above the action button", 1, false, GLOW, {ACTION_X, 100}, Kind::Unchanged},
      {"glow above it with the take screen closing", 1, true, GLOW, {ACTION_X, 100}, Kind::Skip},
      {"glow on the take screen", 0, true, GLOW, {400, 70}, Kind::Skip},
      {"glow on the take screen, too high", 0, true, GLOW, {400, 69}, Kind::Unchanged},
      {"glow with no screen", 0, false, GLOW, {ACTION_X, ACTION_Y}, Kind::Unchanged},
      {"another texture", 1, false, OTHER, {80, 250}, Kind::Unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close_native_screens();
    // A screen closed this frame still counts as recent, which is enough for the take rule without
    // opening it.
    if (c.take) screens.take.closed_at = FRAME;
    screen_cells().hud_screen_mode = c.mode;
    EXPECT_EQ(observe(c.texture, lay_quad(memory(), c.at.x, c.at.y)).kind, c.expected);
  }
}

TEST_F(HudReader, DrawCentre) {
  GlesApi gles(record);
  const std::vector<uint32_t> quad = lay_quad(memory(), 80, 250);
  const std::optional<HudPoint> centre = hud_draw_centre(quad, 0, gles);
  // Stops the test here if there is no centre, as the next lines read through the optional.
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 80, 1e-3);
  EXPECT_NEAR(centre->y, 250, 1e-3);
  // No indices means no mean to take, so there is no centre.
  EXPECT_FALSE(hud_draw_centre({}, 0, gles));
  // Clip w of 0 has no screen position.
  projection[15] = 0;
  // The other elements of the projection's bottom row are 0 already, so w becomes 0 for each
  // vertex and the division by it has no result.
  EXPECT_FALSE(hud_draw_centre(quad, 0, gles));
}

// The log is process-wide and is filled here to its end.
TEST(HudLog, EachLineOnceUpToTheCap) {
  testing::internal::CaptureStdout();
  hud_log_once("a repeated line");
  hud_log_once("a repeated line");
  for (int k = 0; k < 2100; ++k) hud_log_once(fmt::format("line {}", k));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("hud: a repeated line\n"), 0u);
  // The prefix "hud: " is 5 characters long, so the text first occurs at 5 and a search from 6
  // finds only a second copy.
  EXPECT_EQ(out.find("a repeated line", 6), std::string::npos);
  EXPECT_NE(out.find("hud: line 1998\n"), std::string::npos);
  EXPECT_EQ(out.find("hud: line 1999\n"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2000);
}

// ZUK_HUDLOG is set (empty) for this run only.
class HudLogEnv : public HudReader {};

// Compares the complete output, so a missing, extra or reordered line fails. It needs a process in
// which these lines have not been logged yet, since a text is printed once per process.
TEST_F(HudLogEnv, LinesOfTheDraws) {
  screen_cells().hud_screen_mode = 1;
  testing::internal::CaptureStdout();
  // The same draw twice gives the same text, which appears once in the output. Its count of 6 is
  // the number of indices, not the quad's 4 corners.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(observe(PAD_RING, lay_quad(memory(), 80, 250)).kind, Kind::Skip);
  observe(GLOW, lay_quad(memory(), ACTION_X, ACTION_Y));
  observe(OTHER, lay_quad(memory(), 300, 100));
  observe(ICONS, lay_icons(memory(), {{{5, 1}, ACTION_X, ACTION_Y}, {PLAIN, FREE_X, FREE_Y}}));
  // Outside every screen the log still has the reader look at each draw.
  screen_cells().hud_screen_mode = 0;
  observe(PAD_RING, lay_quad(memory(), 80, 250));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "hud: pad texture 22: mode 0x4, 6 vertices, at (80.0, 250.0), hidden\n"
            "hud: action glow texture 25: at (440.0, 190.0), hidden\n"
            "hud: sprite texture 26: first at (300.0, 100.0)\n"
            "hud: icon sheet: mode 0x4, 2 tris, cell (5, 1), at (440.0, 190.0), tc 0x1406, hidden\n"
            "hud: icon sheet: mode 0x4, 2 tris, cell (1, 1), at (240.0, 120.0), tc 0x1406, drawn\n");
  // ContextFromTheScreens expects log_on to be false, so the two tests cannot pass under the same
  // environment.
  EXPECT_TRUE(hud_context(FRAME).log_on);
}

}  // namespace
}  // namespace zuk::run
