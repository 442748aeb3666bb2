// Import binding: stubs and data slots of in-memory images and of the
// fixture game with its two libraries.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/hex_parse.h"
#include "fixture_images.h"
#include "ipa.h"
#include "objc/objc.h"
#include "runtime_fixture.h"
#include "system/threads.h"

namespace zuk::run {
namespace {

MachoImage hand_game() {
  MachoImage game;
  game.imports = {
      {"0x1000", ImportKind::Stub, "_memcpy"},
      {"0x100c", ImportKind::Stub, "___udivsi3"},
      {"0x1018", ImportKind::Stub, "_lib_api"},
      {"0x1024", ImportKind::Stub, "_strlen"},
      {"0x", ImportKind::Stub, "_unread"},
  };
  game.bound_names = {
      {0x2000, "_OBJC_CLASS_$_NSObject"},  {0x2004, "_OBJC_METACLASS_$_NSObject"},
      {0x2008, "___CFConstantStringClassReference"}, {0x200C, "_free"},
      {0x2010, "_kData"},                  {0x2014, "_lib_table"},
      {0x2018, "_memcpy"},                 {0x201C, "___umodsi3"},
      {0xFFFFFFFE, "_kWrap"},
  };
  game.bound_addends = {{0x2010, 8}};
  return game;
}

MachoImage hand_library() {
  MachoImage lib;
  lib.code_symbols = {{"___udivsi3", 0x300101, true}, {"_lib_api", 0x300200, true}, {"_strlen", 0x300300, false}};
  lib.data_symbols = {{"_lib_table", 0x300800, false}};
  lib.exports = {{"___udivsi3", 0x300100}, {"_lib_api", 0x300200}, {"_strlen", 0x300300}, {"_lib_table", 0x300800},
                 {"_only_exported", 0x300900}};
  lib.bound_names = {{0x300A00, "_kData"}};
  return lib;
}

TEST(ImportBinding, StubsGoToExportsOrOsFunctions) {
  RuntimeState& state = clean_test_state();
  const MachoImage game = hand_game(), lib = hand_library();
  const MachoImage* images[] = {&game, &lib};
  const ImportCounts counts = bind_image_imports(images, state);
  const CoreState& core = state.core;
  auto index = [&](const char* name) { return core.os_function_index.at(name); };

  struct StubCase {
    const char* name;
    uint32_t stub;
    StubTarget target;
  };
  const StubCase stubs[] = {
      {"no image exports it", 0x1000, {index("memcpy"), true}},
      {"a support routine that a library exports stays an OS function", 0x100C, {index("__udivsi3"), true}},
      {"an export takes the Thumb bit of its code symbol", 0x1018, {0x300201, false}},
      {"an OS function that a library exports goes to the library", 0x1024, {0x300300, false}},
  };
  for (const auto& c : stubs) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(core.stub_redirects.contains(c.stub));
    EXPECT_EQ(core.stub_redirects.at(c.stub).is_os_function, c.target.is_os_function);
    EXPECT_EQ(core.stub_redirects.at(c.stub).value, c.target.value);
  }
  EXPECT_EQ(core.stub_redirects.size(), std::size(stubs)) << "an unreadable stub row is skipped";
  // The library's own copy is replaced too, found by its even address.
  EXPECT_EQ(core.support_redirects, (std::unordered_map<uint32_t, uint32_t>{{0x300100, index("__udivsi3")}}));

  const GuestMemory& memory = core.memory;
  const uint32_t object = state.objc.classes_by_name.at("NSObject");
  EXPECT_EQ(object, OBJC_AREA_BASE);
  struct SlotCase {
    const char* name;
    uint32_t slot;
    uint32_t value;
  };
  const SlotCase slots[] = {
      {"a class", 0x2000, object},
      {"its metaclass", 0x2004, memory.read_u32(object)},
      {"the constant-string class", 0x2008, state.objc.classes_by_name.at("__NSCFConstantString")},
      {"a host function name", 0x200C, os_function_stub(index("free"))},
      {"an OS data symbol with an addend", 0x2010, 0xE0000008},
      {"a library's data export", 0x2014, 0x300800},
      {"a name the image also imports through a stub", 0x2018, os_function_stub(index("memcpy"))},
      {"a support routine through a data pointer", 0x201C, os_function_stub(index("__umodsi3"))},
      {"a slot at the top of guest memory", 0xFFFFFFFE, 0xE0000100},
      {"the same OS data symbol in another image", 0x300A00, 0xE0000000},
  };
  for (const auto& c : slots) {
    SCOPED_TRACE(c.name);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value |= uint32_t(*memory.host(c.slot + i)) << (8 * i);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(state.objc.constant_string_class, memory.read_u32(0x2008));
  // The slot at the top continues at guest 0.
  EXPECT_EQ(*memory.host(1), 0xE0);
  EXPECT_EQ(core.os_data_names, (std::vector<std::string>{"kData", "kWrap"}));

  EXPECT_EQ(linked_line(counts, state),
            "linked: 3 to library exports, 5 to OS functions, 3 to Apple classes, 3 to 2 OS data symbols");

  // A call through the support routine's pointer is served.
  Cpu cpu = running_cpu({7, 2, 0, 0});
  on_call_address(&cpu, memory.read_u32(0x201C));
  EXPECT_EQ(cpu.stop_kind, STOP_NONE);
  EXPECT_EQ(cpu.r[0], 1u);
}

TEST(ImportBinding, ClassesAreMadeWithTheirSuperclassChain) {
  RuntimeState& state = clean_test_state();
  const GuestMemory& memory = state.core.memory;
  const uint32_t button = class_for_name(state, "UIButton");
  const auto& by_name = state.objc.classes_by_name;
  uint32_t previous = 0;
  for (const char* name : {"NSObject", "UIResponder", "UIView", "UIControl", "UIButton"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(by_name.at(name), previous);
    previous = by_name.at(name);
  }
  const uint32_t object = by_name.at("NSObject");
  EXPECT_EQ(object, OBJC_AREA_BASE);
  const uint32_t root_meta = memory.read_u32(object);
  EXPECT_EQ(memory.read_u32(object + 4), 0u);
  EXPECT_EQ(memory.read_u32(root_meta), root_meta);
  EXPECT_EQ(memory.read_u32(root_meta + 4), object);
  const uint32_t control = by_name.at("UIControl");
  EXPECT_EQ(memory.read_u32(button + 4), control);
  EXPECT_EQ(memory.read_u32(memory.read_u32(button)), root_meta);
  EXPECT_EQ(memory.read_u32(memory.read_u32(button) + 4), memory.read_u32(control));

  const uint32_t top = state.objc.area_top;
  EXPECT_EQ(class_for_name(state, "UIButton"), button);
  EXPECT_EQ(state.objc.area_top, top) << "a known class allocates nothing";
  // Records of 24, 24, 40 and 40 bytes, then the 13-character name in 16.
  const uint32_t odd = class_for_name(state, "GameThingXYZ1");
  EXPECT_EQ(odd, top);
  EXPECT_EQ(memory.read_u32(odd + 4), object) << "a name outside the table";
  EXPECT_EQ(state.objc.area_top, top + 144);
  EXPECT_EQ(read_guest_cstring(state, memory.read_u32(memory.read_u32(odd + 16) + 16)), "GameThingXYZ1");
  EXPECT_EQ(state.objc.host_classes.at(memory.read_u32(odd)), (std::pair<std::string, bool>{"GameThingXYZ1", true}));
}

TEST(ImportBinding, OsFunctionIndexesComeInFirstRequestOrder) {
  RuntimeState& state = clean_test_state();
  EXPECT_EQ(intern_os_function(state, "malloc"), 0u);
  EXPECT_EQ(intern_os_function(state, "free"), 1u);
  EXPECT_EQ(intern_os_function(state, "malloc"), 0u);
  EXPECT_EQ(state.core.os_function_names, (std::vector<std::string>{"malloc", "free"}));
}

TEST(ImportBinding, StubRowsReadTheirAddressText) {
  struct Case {
    const char* text;
    std::optional<uint32_t> address;
  };
  const Case cases[] = {
      {"0x0001a2b4", 0x1A2B4}, {"0x0x1F", 0x1F}, {"0x+ff", 0xFF}, {"0x", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt}, {"0x12g", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto row = read_stub_row(ImageImport{c.text, ImportKind::Stub, "_f"});
    ASSERT_EQ(row.has_value(), c.address.has_value());
    if (row) {
      EXPECT_EQ(row->first, *c.address);
    }
  }
}

TEST(ImportBinding, TheFixtureGameBindsToItsLibrariesAndTheHost) {
  RuntimeState& state = clean_test_state();
  auto game = load_image(fixtures::GAME_IPA, std::nullopt);
  auto libgcc = load_image(fixtures::LIBGCC, fixtures::LIBGCC_BASE);
  auto libstdcxx = load_image(fixtures::LIBSTDCXX, fixtures::LIBSTDCXX_BASE);
  ASSERT_TRUE(game && libgcc && libstdcxx);
  const MachoImage* images[] = {&*game, &*libgcc, &*libstdcxx};
  bind_image_imports(images, state);
  const CoreState& core = state.core;

  for (const ImageImport& row : game->imports) {
    if (row.kind != ImportKind::Stub) continue;
    SCOPED_TRACE(row.name);
    const StubTarget target = core.stub_redirects.at(*parse_hex_u32(row.addr));
    const std::string name = row.name.substr(1);
    if (is_compiler_support_routine(name) || name == "malloc" || name == "UIApplicationMain") {
      ASSERT_TRUE(target.is_os_function);
      EXPECT_EQ(core.os_function_names.at(target.value), name);
    }
  }
  for (const ImageSymbol& symbol : libgcc->code_symbols) {
    if (symbol.name == "___udivsi3") {
      EXPECT_EQ(core.os_function_names.at(core.support_redirects.at(symbol.addr & ~1u)), "__udivsi3");
    }
  }
  const uint32_t object = state.objc.classes_by_name.at("NSObject");
  for (const auto& [slot, name] : game->bound_names) {
    SCOPED_TRACE(name);
    if (name == "_OBJC_METACLASS_$_NSObject") {
      EXPECT_EQ(core.memory.read_u32(slot), core.memory.read_u32(object));
    } else if (name == "_OBJC_CLASS_$_NSObject") {
      EXPECT_EQ(core.memory.read_u32(slot), object);
    }
  }
}

// Names whose host function ends the calling thread and never comes back.
// On the main thread that ends the whole process with code 0, as main
// returning does on the phone (the thread tests check that), so here each
// is served on a guest thread of its own, which it must end with its value.
struct ThreadEndingName {
  std::string_view name;
  const char* why;
  uint32_t exit_value;
};
constexpr uint32_t ENDING_THREAD_ARGUMENT = 0x51;
constexpr uint32_t ENDING_THREAD_R1 = 0x52;
constexpr ThreadEndingName ENDS_THE_CALLING_THREAD[] = {
    {"pthread_exit", "the thread's own end, with r0 as its value", ENDING_THREAD_ARGUMENT},
    {"longjmp", "setjmp saved nothing, so the jump cannot land: the thread ends with r1", ENDING_THREAD_R1},
    {"_longjmp", "as longjmp", ENDING_THREAD_R1},
};
constexpr uint32_t ENDING_THREAD_ROUTINE = 0x7100;

const ThreadEndingName* thread_ending(std::string_view name) {
  for (const ThreadEndingName& row : ENDS_THE_CALLING_THREAD) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Serves the name on a new guest thread and waits for that thread's end.
void serve_on_a_thread_that_it_ends(RuntimeState& state, uint32_t index, const ThreadEndingName& row) {
  SCOPED_TRACE(row.why);
  HostGameCode code;
  code.add(ENDING_THREAD_ROUTINE, [&](Cpu& cpu) {
    cpu.r[1] = ENDING_THREAD_R1;
    call_os_function(state, cpu, index);
    ADD_FAILURE() << "the call came back to its thread";
  });
  const uint32_t number = create_guest_thread(state, ENDING_THREAD_ROUTINE, ENDING_THREAD_ARGUMENT);
  ASSERT_NE(number, 0u);
  EXPECT_EQ(join_guest_thread(state, number), row.exit_value);
  EXPECT_TRUE(state.system.threads.threads.at(number - 1).finished);
  EXPECT_EQ(state.system.threads.current, 0u);
}

// The name whose call is running, for a call that ends the process: its
// exit handlers then say which name it was.
const char* name_being_served = nullptr;
size_t names_served = 0;
void report_the_name_that_ended_the_process() {
  if (name_being_served) {
    std::fprintf(stderr, "the process ended in the call of %s, after %zu names came back\n", name_being_served,
                 names_served);
  }
}

struct ServedNames {
  size_t count = 0;
  std::string last;
};

// Binds a data pointer to every name some family serves, then calls each
// through its stub with null arguments: every function must cope with them,
// and the ones that run guest code find none there and stop. `served` holds
// how many came back, and the last.
void serve_every_bound_name(ServedNames& served) {
  RuntimeState& state = clean_test_state();
  // What null arguments point at is part of the test, whatever earlier
  // tests left there.
  for (uint32_t at = 0; at < 0x2000; at += 4) state.core.memory.write_u32(at, 0);
  // Waits and the idle run loop move this clock instead of the host's; it
  // lives as long as the published state.
  auto now = std::make_shared<double>(0);
  state.system.threads.clock = {[now] { return *now; }, [now](double seconds) { *now += seconds; }};
  state.uikit.clock = {[now] { return *now; }, [now](double seconds) { *now += seconds; }};

  MachoImage game;
  uint32_t slot = 0x2000;
  for (const OsFamilyRow& family : os_function_families()) {
    for (std::string_view name : family.table().names()) {
      game.bound_names.emplace(slot, fmt::format("_{}", name));
      slot += 4;
    }
  }
  ASSERT_FALSE(game.bound_names.empty());
  const MachoImage* images[] = {&game};
  const ImportCounts counts = bind_image_imports(images, state);
  EXPECT_EQ(counts.os_functions, game.bound_names.size());
  EXPECT_EQ(counts.data, 0u);

  names_served = 0;
  for (const auto& [at, symbol] : game.bound_names) {
    const std::string name = symbol.substr(1);
    SCOPED_TRACE(name);
    const uint32_t stub = state.core.memory.read_u32(at);
    ASSERT_GE(stub, OS_FUNCTION_STUB_BASE);
    const uint32_t index = (stub - OS_FUNCTION_STUB_BASE) / 4;
    ASSERT_EQ(state.core.os_function_names.at(index), name);
    name_being_served = name.c_str();
    // A call that never comes back makes no call record: its thread's end
    // with the call's value shows that it was served.
    if (const ThreadEndingName* ending = thread_ending(name)) {
      serve_on_a_thread_that_it_ends(state, index, *ending);
    } else {
      Cpu cpu = running_cpu({0, 0, 0, 0});
      call_os_function(state, cpu, index);
      ASSERT_TRUE(state.core.os_calls.contains(name));
      EXPECT_TRUE(state.core.os_calls.at(name).served);
    }
    name_being_served = nullptr;
    served = {++names_served, name};
  }
  for (const ThreadEndingName& row : ENDS_THE_CALLING_THREAD) {
    EXPECT_TRUE(is_served_os_function(row.name)) << row.name << " is no longer served: drop it from the list";
  }
  EXPECT_FALSE(is_host_function_name("CFMissingThing"));
}

// A data pointer to a name that some family serves becomes that name's
// stub, and the dispatcher then serves it: binding and the families agree.
TEST(ImportBinding, EveryNameBoundAsAHostFunctionIsServed) {
  // A call that ended the process would end this test with it, passing
  // unchecked: a child first makes every call and must come back from all.
  constexpr int EVERY_CALL_CAME_BACK = 42;
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EXIT(
      {
        std::atexit(report_the_name_that_ended_the_process);
        ServedNames served;
        serve_every_bound_name(served);
        std::fflush(stdout);
        std::_Exit(EVERY_CALL_CAME_BACK);
      },
      testing::ExitedWithCode(EVERY_CALL_CAME_BACK), "")
      << "a name ended the process: serve it on a guest thread (ENDS_THE_CALLING_THREAD)";
  GTEST_FLAG_SET(death_test_style, style);
  ServedNames served;
  serve_every_bound_name(served);
  // The log shows that the loop reached its end.
  std::printf("served %zu bound names, the last %s\n", served.count, served.last.c_str());
}

}  // namespace
}  // namespace zuk::run
