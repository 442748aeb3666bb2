// Making the objects of an open interface file, the coder's methods, and
// UIApplicationMain.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "objc/nib.h"
#include "objc/ns_object.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_text.h"
#include "deep_lists.h"
#include "nib_fixtures.h"
#include "objc_fixture.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "support/nib_writer.h"

namespace zuk::run {
namespace {

NibEntry ref(std::string key, uint32_t index) { return {std::move(key), NibObjectRef{index}}; }
// An entry under the empty key is a member of an array object; the order of such entries is the
// order of the array.
NibEntry member(uint32_t index) { return ref(std::string(NIB_EMPTY_KEY), index); }

NibObject text_object(std::string_view text) {
  return {"NSString", {{"NS.bytes", NibData{std::vector<uint8_t>(text.begin(), text.end())}}}};
}

// Type byte 6, then the floats as the host stores them. That matches the file's low-byte-first
// order on a little-endian host.
NibData floats_data(std::initializer_list<float> floats) {
  NibData data{{6}};
  for (float value : floats) {
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    data.bytes.insert(data.bytes.end(), bytes, bytes + 4);
  }
  return data;
}

// Puts a list of objects in place as the open interface file, without a container or a disk file.
// make() and the decoder's methods then work on state.objc.nib, the context they share with the
// code under test.
struct NibFixture : ObjcFixture {
  // Runs after the ObjcFixture base is built, so the state is there to allocate in. The same
  // decoder serves each file a test opens.
  uint32_t decoder = allocate_instance(state, class_for_name(state, "UINibDecoder"));

  void open(std::vector<NibObject> objects, uint32_t owner = 0) {
    NibContext context;
    // One slot for each object, to record what has been made of it. The size has to be taken
    // before the next line moves the list away.
    context.made.resize(objects.size());
    context.objects = std::move(objects);
    context.owner = owner;
    context.decoder = decoder;
    // Replaces the whole context, so a second open() forgets what was made before and sets
    // current_object back to its initial value.
    state.objc.nib = std::move(context);
  }

  // Gives the guest address of the object with this number, or 0 for nil. An object made earlier
  // is given again, not made anew.
  uint32_t make(uint32_t index) { return instantiate_nib(state, cpu, index); }

  // The members are kept on the host side and not in guest memory. The object must have a host
  // record; std::get throws if that record is not an array.
  const std::vector<uint32_t>& array_of(uint32_t object) {
    return std::get<HostArray>(*state.objc.host_objects.find(object)).objects;
  }

  // A game class whose initWithCoder: runs `body` with the record as the
  // game's method sees it (r0 self, r2 the coder) and answers r0.
  uint32_t coded_class(std::string_view name, uint32_t imp, std::function<void(Cpu&)> body) {
    // Ties the host function to the guest address `imp`, which the method list then names. The
    // tests use odd addresses, with the Thumb bit set, and each class needs one of its own.
    code.add(imp, std::move(body));
    const uint32_t cls =
        build.game_class(name, class_for_name(state, "NSObject"), build.method_list({{"initWithCoder:", imp}}));
    build.load({cls});
    return cls;
  }

  // The coder is taken from r2 at each call, so a body that decodes several values relies on r2
  // still holding it.
  uint32_t decode_object(Cpu& c, std::string_view key) {
    return send_message(state, c, c.r[2], "decodeObjectForKey:", {new_string_object(state, std::string(key))});
  }
};

TEST(NibMaking, ProxiesStringsAndCustomObjects) {
  NibFixture f;
  const uint32_t owner = f.send(class_for_name(f.state, "UIApplication"), "alloc");
  // The objects refer to each other by position in this list. Object 1 names string 3 and object 2
  // names string 4; 5 and 7 both take the class name in 6, and 9 has no identifier at all.
  f.open({
      {"NSObject", {}},
      {"UIProxyObject", {ref("UIProxiedObjectIdentifier", 3)}},
      {"UIProxyObject", {ref("UIProxiedObjectIdentifier", 4)}},
      text_object("IBFilesOwner"),
      text_object("IBFirstResponder"),
      {"UICustomObject", {ref("UIClassName", 6)}},
      text_object("UIColor"),
      {"UIClassSwapper", {ref("UIOriginalClassName", 8), ref("UIClassName", 6)}},
      text_object("UICustomObject"),
      {"UIProxyObject", {}},
  }, owner);
  // The proxy for the file's owner gives the very object passed to open(). The first responder and
  // a proxy without an identifier both give nil.
  EXPECT_EQ(f.make(1), owner);
  EXPECT_EQ(f.make(2), 0u);
  EXPECT_EQ(f.make(9), 0u);
  const uint32_t text = f.make(3);
  EXPECT_EQ(string_of_object(f.state, text), "IBFilesOwner");
  EXPECT_EQ(f.make(3), text) << "made once";
  for (uint32_t custom : {5u, 7u}) {
    const uint32_t object = f.make(custom);
    ASSERT_NE(object, 0u);
    // The first word of a guest object is its class. For object 7 this also shows that UIClassName
    // decides and not UIOriginalClassName, which says "UICustomObject".
    EXPECT_EQ(class_name_of(f.state, f.state.core.memory.read_u32(object)), "UIColor");
  }
  EXPECT_EQ(f.make(10), 0u) << "past the last object";
}

TEST(NibMaking, InitWithCoderReadsThroughTheDecoder) {
  NibFixture f;
  uint32_t decoded_self = 0, decoded_other = 0, seen_current = 0;
  // Just a block of guest memory with an address unlike that of the allocated instance. The checks
  // compare the address alone.
  const uint32_t replacement = f.build.alloc(16);
  f.coded_class("Thing", 0x7801, [&](Cpu& c) {
    // Kept while the method runs, because current_object is the object whose entries the coder
    // reads at that moment.
    seen_current = f.state.objc.nib->current_object;
    decoded_self = f.decode_object(c, "me");
    decoded_other = f.decode_object(c, "other");
    // The coder answers within the object being made, so the
    // current object is this one again.
    EXPECT_EQ(f.state.objc.nib->current_object, seen_current);
  });
  f.coded_class("Other", 0x7803, [&](Cpu& c) { c.r[0] = replacement; });
  // "me" points back at object 1 while that object is still being made, and "other" makes object 2
  // from inside the method.
  f.open({
      {"NSObject", {}},
      {"Thing", {ref("me", 1), ref("other", 2)}},
      {"Other", {}},
  });
  const uint32_t thing = f.make(1);
  // The number of the object in the file, not a guest address.
  EXPECT_EQ(seen_current, 1u);
  EXPECT_EQ(decoded_self, thing) << "an object that decodes itself gets the allocated one";
  EXPECT_EQ(decoded_other, replacement) << "an initWithCoder: answering another object replaces it";
  // Object 2 was made during make(1). Asking again gives the recorded replacement, not the
  // instance that was first allocated for it.
  EXPECT_EQ(f.make(2), replacement);
  // Back to the starting value once the outermost make has ended, so the nested makes each put
  // back what they found.
  EXPECT_EQ(f.state.objc.nib->current_object, 0u);
}

TEST(NibMaking, ArraysHoldTheirMembersInOrder) {
  NibFixture f;
  // The members are 2, 3, 2 and the array itself; the number 5 under the same key is no reference
  // and is left out.
  f.open({
      {"NSObject", {}},
      {"NSMutableArray", {member(2), {"UINibEncoderEmptyKey", int32_t(5)}, member(3), member(2), member(1)}},
      text_object("a"),
      text_object("b"),
  });
  const uint32_t array = f.make(1);
  EXPECT_EQ(class_name_of(f.state, f.state.core.memory.read_u32(array)), "NSArray");
  const uint32_t a = f.make(2), b = f.make(3);
  // The repeated member is the same guest object twice. The array can hold itself because its
  // address is recorded before its members are made; otherwise member(1) would start the make over
  // again.
  EXPECT_EQ(f.array_of(array), (std::vector<uint32_t>{a, b, a, array}));
}

TEST(NibMaking, LogsEachObjectOnceInTheOrderMade) {
  NibFixture f;
  f.coded_class("Parent", 0x7805, [&](Cpu& c) { f.decode_object(c, "child"); });
  // The numbers are chosen so that the order made differs from the order in the list: object 4 is
  // a child of 2 and so comes before 3.
  f.open({
      {"NSObject", {}},
      {"NSArray", {member(2), member(3), member(2)}},
      {"Parent", {ref("child", 4)}},
      text_object("x"),
      {"UIView", {}},
  });
  // An empty value is enough: logging depends on the variable being set, not on what it holds.
  setenv("ZUK_NIB_LOG", "", 1);
  testing::internal::CaptureStdout();
  f.make(1);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("ZUK_NIB_LOG");
  // The line is written as an object is begun, so the parent stands before the child it decodes.
  // The second member(2) finds the object made and adds no line.
  EXPECT_EQ(out, "nib object 1: NSArray\nnib object 2: Parent\nnib object 4: UIView\nnib object 3: NSString\n");
  testing::internal::CaptureStdout();
  // Opens the same objects again with nothing made. Without this, make(1) would find its object
  // already there and print nothing whatever the variable said. The list is copied into the
  // parameter before the old context is replaced.
  f.open(f.state.objc.nib->objects);
  f.make(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "looked up on every call";
}

TEST(NibMaking, NestingEndsAtAThousandMakes) {
  NibFixture f;
  constexpr uint32_t levels = 1100;
  std::vector<NibObject> objects{{"NSObject", {}}};
  // Each array holds just the next one, so making object 1 nests one level deeper for each object
  // in the chain.
  for (uint32_t i = 1; i <= levels; ++i) objects.push_back({"NSArray", {member(i + 1)}});
  objects.push_back(text_object("deepest"));
  f.open(std::move(objects));
  uint32_t array = f.make(1), depth = 0;
  // Follows the chain to the nil member. The string at the end is not reached: array_of would
  // throw on it.
  while (array != 0) {
    ++depth;
    ASSERT_EQ(f.array_of(array).size(), 1u);
    array = f.array_of(array)[0];
  }
  // The thousandth array is made, and the make for its member gives nil. That nil still takes up a
  // place, which is why the size check holds at each level.
  EXPECT_EQ(depth, 1000u);
}

TEST(NibDecoder, Numbers) {
  struct Case {
    const char* selector;
    NibValue value;
    uint32_t expected;
  };
  // Fractions are cut towards zero, so -2.9 gives -2. Floating values outside the int range stop
  // at its ends and NaN gives 0, but a 64-bit integer keeps its low word: 0x123456789 gives
  // 0x23456789. Narrow integers keep their sign. A float result comes back as its bits, so 1 reads
  // as 0x3F800000. Data, references and nil count as 0.
  const Case cases[] = {
      {"decodeIntForKey:", float(2.9f), 2},
      {"decodeIntForKey:", float(-2.9f), uint32_t(-2)},
      {"decodeIntForKey:", double(1e12), 0x7FFFFFFF},
      {"decodeIntegerForKey:", double(-1e12), 0x80000000},
      {"decodeIntForKey:", double(NAN), 0},
      {"decodeIntForKey:", int16_t(-5), 0xFFFFFFFB},
      {"decodeIntForKey:", int8_t(-1), 0xFFFFFFFF},
      {"decodeIntegerForKey:", int64_t(0x123456789), 0x23456789},
      {"decodeBoolForKey:", float(0.5f), 0},
      {"decodeBoolForKey:", NibBool{true}, 1},
      {"decodeFloatForKey:", int8_t(1), 0x3F800000},
      {"decodeFloatForKey:", double(0.5), 0x3F000000},
      {"decodeFloatForKey:", NibBool{true}, 0x3F800000},
      {"decodeFloatForKey:", float(-2.5f), 0xC0200000},
      {"decodeIntForKey:", NibData{{1, 2, 3, 4, 5}}, 0},
      {"decodeFloatForKey:", NibObjectRef{0}, 0},
      {"decodeIntForKey:", NibNil{}, 0},
  };
  NibFixture f;
  const uint32_t key = new_string_object(f.state, "k");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    // The second "k" checks that the first entry of a repeated key is the one used; if the last
    // one won, the integer rows would see 99.
    f.open({{"NSObject", {}}, {"Thing", {{"k", c.value}, {"k", int32_t(99)}}}});
    // Set by hand because no make is running here. The decoder looks keys up in this object, and 1
    // is the "Thing" just opened.
    f.state.objc.nib->current_object = 1;
    EXPECT_EQ(f.send(f.decoder, c.selector, {key}), c.expected);
  }
}

TEST(NibDecoder, ObjectsAndPresence) {
  NibFixture f;
  f.open({{"NSObject", {}}, {"Thing", {{"n", int32_t(4)}, ref("s", 2)}}, text_object("hi")});
  f.state.objc.nib->current_object = 1;
  const uint32_t n = new_string_object(f.state, "n"), s = new_string_object(f.state, "s");
  const uint32_t absent = new_string_object(f.state, "absent");
  // A value of the wrong kind reads as nil, yet the key is present. That is the case
  // containsValueForKey: can tell from a missing key, for which both methods give 0.
  EXPECT_EQ(f.send(f.decoder, "decodeObjectForKey:", {n}), 0u);
  EXPECT_EQ(f.send(f.decoder, "containsValueForKey:", {n}), 1u);
  EXPECT_EQ(f.send(f.decoder, "containsValueForKey:", {absent}), 0u);
  EXPECT_EQ(f.send(f.decoder, "decodeObjectForKey:", {absent}), 0u);
  EXPECT_EQ(string_of_object(f.state, f.send(f.decoder, "decodeObjectForKey:", {s})), "hi");
}

TEST(NibDecoder, GeometryFillsEightOrSixteenBytes) {
  struct Case {
    const char* selector;
    NibData data;
    std::vector<float> expected;
  };
  // The expected lists show how far a write reaches, with -7 marking untouched floats. A rectangle
  // fills 16 bytes and a size or point 8, even when the data is shorter: floats that are missing
  // become 0, as with the single 5 of the last row. Longer data is cut, so the size takes 5 and 6
  // from four floats.
  const Case cases[] = {
      {"decodeCGRectForKey:", floats_data({1, 2, 3, 4}), {1, 2, 3, 4, -7}},
      {"decodeCGRectForKey:", floats_data({1, 2}), {1, 2, 0, 0, -7}},
      {"decodeCGRectForKey:", NibData{{6, 0, 0}}, {0, 0, 0, 0, -7}},
      {"decodeCGSizeForKey:", floats_data({5, 6, 7, 8}), {5, 6, -7, -7, -7}},
      {"decodeCGPointForKey:", floats_data({5}), {5, 0, -7, -7, -7}},
  };
  NibFixture f;
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t buffer = f.build.alloc(32), key = new_string_object(f.state, "g");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    f.open({{"NSObject", {}}, {"Thing", {{"g", c.data}}}});
    f.state.objc.nib->current_object = 1;
    // Five floats are marked, one more than a rectangle covers, so a write past the end is seen as
    // well.
    for (uint32_t k = 0; k < 5; ++k) memory.write_f32(buffer + 4 * k, -7);
    // With a result buffer in r0 the other arguments move up by one register: receiver in r1,
    // selector in r2, key in r3. They are set again for each case since the send may change them.
    f.cpu.r[0] = buffer;
    f.cpu.r[1] = f.decoder;
    f.cpu.r[2] = f.selector(c.selector);
    f.cpu.r[3] = key;
    objc_send(f.state, f.cpu, SendKind::Stret);
    // The buffer's address must also be left in r0.
    EXPECT_EQ(f.cpu.r[0], buffer);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(memory.read_f32(buffer + 4 * k), c.expected[k]) << k;
  }
  // A plain send has no buffer: the receiver keeps its class.
  const uint32_t decoder_class = memory.read_u32(f.decoder);
  f.send(f.decoder, "decodeCGRectForKey:", {key});
  EXPECT_EQ(memory.read_u32(f.decoder), decoder_class);
}

TEST(NibDecoder, WithoutAFileEverythingIsEmpty) {
  // open() is not called, so state.objc.nib stays empty for the whole test.
  NibFixture f;
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t key = new_string_object(f.state, "k");
  for (const char* selector : {"decodeIntForKey:", "decodeFloatForKey:", "decodeObjectForKey:", "containsValueForKey:"}) {
    EXPECT_EQ(f.send(f.decoder, selector, {key}), 0u) << selector;
  }
  const uint32_t buffer = f.build.alloc(16);
  // Filled with ones so that reading 0 below proves the word was written, not just left alone.
  memory.write_u32(buffer, 0xFFFFFFFF);
  f.cpu.r[0] = buffer;
  f.cpu.r[1] = f.decoder;
  f.cpu.r[2] = f.selector("decodeCGRectForKey:");
  f.cpu.r[3] = key;
  objc_send(f.state, f.cpu, SendKind::Stret);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(memory.read_u32(buffer + 4 * k), 0u);

  const uint32_t connection = allocate_instance(f.state, class_for_name(f.state, "UIRuntimeOutletConnection"));
  // Even without a file the connection answers itself and gets its host record, with an empty
  // label and nil ends, so code that looks the record up finds one.
  EXPECT_EQ(f.send(connection, "initWithCoder:", {f.decoder}), connection);
  const auto& recorded = std::get<HostOutletConnection>(*f.state.objc.host_objects.find(connection));
  EXPECT_EQ(recorded.label, "");
  EXPECT_EQ(recorded.source, 0u);
  EXPECT_EQ(recorded.destination, 0u);
  // The readers used inside the runtime differ here: these two give no value at all, while
  // nib_object_text gives an empty string.
  EXPECT_FALSE(nib_value_for_key(f.state, 0, "k"));
  EXPECT_FALSE(nib_floats_for_key(f.state, "k", 2));
  EXPECT_EQ(nib_object_text(f.state, 0), "");
}

TEST(NibReaders, FloatsNeedTheTypeByteAndEveryFloat) {
  NibFixture f;
  // A rectangle needs 1 + 4 * 4 = 17 bytes. "short" holds 16 and also starts with 0 instead of the
  // type byte 6.
  f.open({{"NSObject", {}}, {"Thing", {{"r", floats_data({1, 2, 3, 4})}, {"short", NibData{std::vector<uint8_t>(16)}}}}});
  f.state.objc.nib->current_object = 1;
  EXPECT_EQ(nib_floats_for_key(f.state, "r", 4), (std::vector<float>{1, 2, 3, 4}));
  // Asking for fewer floats than are stored gives the first ones. Longer data is therefore no
  // error, while data that is too short gives nothing.
  EXPECT_EQ(nib_floats_for_key(f.state, "r", 2), (std::vector<float>{1, 2}));
  EXPECT_FALSE(nib_floats_for_key(f.state, "short", 4)) << "16 bytes hold no rectangle";
  EXPECT_FALSE(nib_floats_for_key(f.state, "absent", 2));
}

// An unpacked game folder, empty but for Game.app, as the state's bundle;
// gives the application folder.
std::filesystem::path unpacked_game(RuntimeState& state, const std::string& folder) {
  auto dir = test::fresh_temp_folder(folder);
  EXPECT_TRUE(dir);
  // If no folder could be made, the check above has already failed the test, and the system's
  // temporary folder lets the code go on without an exception.
  const std::filesystem::path app = dir.value_or(std::filesystem::temp_directory_path()) / "Game.app";
  std::filesystem::create_directories(app);
  // The bundle is set to the folder that contains Game.app, while the function returns Game.app
  // itself, where callers put their files.
  set_bundle_archive(state, app.parent_path());
  return app;
}

// The main window of the fixtures, loaded from an unpacked game folder
// holding it, with a game delegate class of the graph's name.
struct MainWindowLoad : ObjcFixture {
  std::vector<std::string> log;
  uint32_t application = 0;
  uint32_t delegate_class = 0;
  // Kept for the test to check, because a constructor has no result to give back.
  Status loaded;

  MainWindowLoad(const std::string& folder, const char* nib, bool with_ivar = true) {
    // copy_file throws if the target exists, so each load needs its folder to be fresh, including
    // the second one made under the same name.
    std::filesystem::copy_file(nib, unpacked_game(state, folder) / "MainWindow.nib");
    // GameDelegate: isa, then the window.
    delegate_class = build.game_class("GameDelegate", class_for_name(state, "UIResponder"), 0, 0, 8);
    // The outlet label "window" finds this ivar by its name with an underscore. Without the ivar
    // the class still has the word at offset 4, but nothing leads to it.
    if (with_ivar) build.set_ivars(delegate_class, {{"_window", 4}});
    build.load({delegate_class});
    application = send(class_for_name(state, "UIApplication"), "alloc");
    // The load runs inside the constructor, so the class must be registered by now: the file asks
    // for "GameDelegate" by name. The UIApplication is passed as the file's owner.
    loaded = decode_nib(state, cpu, "MainWindow", application);
    log = state.objc.log_lines;
  }
};

TEST(NibLoading, BothContainersMakeTheMainWindow) {
  // One load at a time: the tests' states share one guest memory.
  std::vector<std::string> counts;
  for (const char* nib : {fixtures::NIB_ARCHIVE_MAIN_WINDOW, fixtures::NIB_KEYED_MAIN_WINDOW}) {
    SCOPED_TRACE(nib);
    // Made anew in each round and destroyed at its end, which is why the last log line is copied
    // out to `counts`.
    MainWindowLoad load("main_window", nib);
    ASSERT_TRUE(load.loaded) << load.loaded.error().message;
    RuntimeState& state = load.state;
    EXPECT_FALSE(state.objc.nib) << "closed after the load";
    // Three outlets and the closing summary. The event connection adds no line, and the outlet
    // that is not found is logged without failing the load.
    ASSERT_EQ(load.log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(load.log.begin(), load.log.begin() + 3),
              (std::vector<std::string>{"nib outlet UIApplication.delegate = GameDelegate (setter)",
                                        "nib outlet GameDelegate.window = UIWindow (ivar)",
                                        "nib outlet GameDelegate.missingOutlet = UIWindow (NOT FOUND)"}));
    EXPECT_TRUE(load.log[3].starts_with("loaded MainWindow.nib: ")) << load.log[3];
    counts.push_back(load.log[3]);
    const GuestMemory& memory = state.core.memory;
    const uint32_t delegate = state.objc.app_delegate;
    ASSERT_NE(delegate, 0u);
    EXPECT_EQ(memory.read_u32(delegate), load.delegate_class);
    // Offset 4 is where the "_window" ivar was placed, right after the class word, so this reads
    // what the outlet wrote.
    const uint32_t window = memory.read_u32(delegate + 4);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(class_name_of(state, memory.read_u32(window)), "UIWindow");
    // The event connection is made, answered as a missing method, and
    // never wired.
    EXPECT_TRUE(state.objc.missing_methods.contains("-[UIRuntimeEventConnection initWithCoder:]"));
  }
  // Each container counts its own objects.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_NE(counts[0], counts[1]);
}

TEST(NibLoading, AnOutletWithoutSetterOrIvarIsNotFound) {
  MainWindowLoad load("main_window_no_ivar", fixtures::NIB_KEYED_MAIN_WINDOW, false);
  ASSERT_TRUE(load.loaded);
  EXPECT_EQ(load.log[1], "nib outlet GameDelegate.window = UIWindow (NOT FOUND)");
  // The word after the class still exists in the object and has to stay untouched.
  EXPECT_EQ(load.state.core.memory.read_u32(load.state.objc.app_delegate + 4), 0u);
}

// Connections whose source is nil (the first responder, or no source at
// all) or whose label is empty are passed over: no setter is sent, nothing
// is written and nothing is logged. Only the whole connection is wired.
TEST(NibLoading, OutletsWithoutASourceOrALabelAreSkipped) {
  ObjcFixture f;
  // A nil source's class would be read from guest word 0.
  f.state.core.memory.write_u32(0, 0);
  // Wired has a setter for "delegate" and one for the empty label, "set:";
  // each notes the class of its receiver and its argument.
  std::vector<std::string> sent;
  auto setter = [&](std::string selector) {
    // The selector is captured by value because it is a parameter of the outer function and is
    // gone when the method runs. `sent` and the fixture outlive the calls.
    return [&sent, &f, selector](Cpu& c) {
      sent.push_back(fmt::format("{} {} {:#x}", selector, class_name_of(f.state, f.state.core.memory.read_u32(c.r[0])),
                                 c.r[2]));
    };
  };
  constexpr uint32_t SET_DELEGATE = 0x7A01, SET_EMPTY = 0x7A03;
  f.code.add(SET_DELEGATE, setter("setDelegate:"));
  f.code.add(SET_EMPTY, setter("set:"));
  const uint32_t wired = f.build.game_class("Wired", class_for_name(f.state, "NSObject"),
                                            f.build.method_list({{"setDelegate:", SET_DELEGATE}, {"set:", SET_EMPTY}}));
  f.build.load({wired});

  // Places 0 to 2 are held for the root and its two lists, which are filled in last, when the
  // numbers of their members are known.
  std::vector<NibObject> objects(3);
  auto add = [&](NibObject object) {
    objects.push_back(std::move(object));
    // Gives the number of the object just added, the form in which the others refer to it. Nested
    // calls run first, so a string gets a lower number than the object that uses it.
    return uint32_t(objects.size() - 1);
  };
  auto text = [&](std::string_view value) { return NibObjectRef{add(text_object(value))}; };
  const uint32_t owner = add({"UIProxyObject", {{"UIProxiedObjectIdentifier", text("IBFilesOwner")}}});
  const uint32_t responder = add({"UIProxyObject", {{"UIProxiedObjectIdentifier", text("IBFirstResponder")}}});
  const uint32_t source = add({"UICustomObject", {{"UIClassName", text("Wired")}}});
  auto outlet = [&](std::vector<NibEntry> entries) { return add({"UIRuntimeOutletConnection", std::move(entries)}); };
  // The first four rows each lack one thing: a source that is not nil, a source entry, text in the
  // label, a label entry. Just the last one may leave a trace in `sent` and in the log.
  const std::vector<uint32_t> connections = {
      // From the first responder, which resolves to nil.
      outlet({{"UILabel", text("delegate")}, ref("UISource", responder), ref("UIDestination", owner)}),
      // Without a source.
      outlet({{"UILabel", text("delegate")}, ref("UIDestination", owner)}),
      // An empty label, and none.
      outlet({{"UILabel", text("")}, ref("UISource", source), ref("UIDestination", owner)}),
      outlet({ref("UISource", source), ref("UIDestination", owner)}),
      // Whole.
      outlet({{"UILabel", text("delegate")}, ref("UISource", source), ref("UIDestination", owner)}),
  };
  objects[0] = {"NSObject", {ref("UINibObjectsKey", 1), ref("UINibConnectionsKey", 2)}};
  objects[1] = {"NSArray", {member(owner), member(responder), member(source)}};
  objects[2] = {"NSArray", {}};
  for (uint32_t connection : connections) objects[2].entries.push_back(member(connection));
  const std::vector<uint8_t> bytes = test::write_nib_archive(objects).bytes;
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // decode_nib opens the file.
  std::ofstream(unpacked_game(f.state, "nib_skipped_outlets") / "Outlets.nib", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  // A plain NSObject as owner. It is the destination of each connection, hence "= NSObject" in the
  // log line and its address as the setter's argument.
  const uint32_t owner_object = f.send(class_for_name(f.state, "NSObject"), "alloc");
  const Status loaded = decode_nib(f.state, f.cpu, "Outlets", owner_object);
  ASSERT_TRUE(loaded) << loaded.error().message;
  const std::vector<std::string>& log = f.state.objc.log_lines;
  ASSERT_FALSE(log.empty());
  // Leaves off the last line, the summary, which is checked by its beginning alone.
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.end() - 1),
            std::vector<std::string>{"nib outlet Wired.delegate = NSObject (setter)"});
  EXPECT_TRUE(log.back().starts_with("loaded Outlets.nib: ")) << log.back();
  EXPECT_EQ(sent, std::vector<std::string>{fmt::format("setDelegate: Wired {:#x}", owner_object)});
}

TEST(NibLoading, FailuresMakeNothing) {
  ObjcFixture f;
  // The magic is right, so the archive reader gets past it and fails later, and then the keyed
  // reader refuses the bytes too. The message has to carry both reasons.
  std::ofstream(unpacked_game(f.state, "nib_failures") / "Broken.nib") << "NIBArchive and then nothing that reads";
  const Status missing = decode_nib(f.state, f.cpu, "Absent", 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Absent.nib")) << missing.error().message;
  const Status broken = decode_nib(f.state, f.cpu, "Broken", 0);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("Broken.nib: ")) << broken.error().message;
  EXPECT_NE(broken.error().message.find("; not a keyed archive either ("), std::string::npos);
  // Checked after both failures: neither the missing nor the broken file may leave log lines or an
  // open context behind.
  EXPECT_TRUE(f.state.objc.log_lines.empty());
  EXPECT_FALSE(f.state.objc.nib);
}

// UIApplicationMain over an unpacked game folder holding the Info.plist
// given (none for empty).
struct LaunchFixture : ObjcFixture {
  double now = 0;

  explicit LaunchFixture(const std::string& folder, const std::string& info) {
    const std::filesystem::path app = unpacked_game(state, folder);
    if (!info.empty()) std::ofstream(app / "Info.plist") << info;
    // The run loop waits out its idle seconds on the test's own clock.
    state.uikit.clock = {[this] { return now; }, [this](double seconds) { now += seconds; }};
  }

  // Sets the four arguments of UIApplicationMain: argc, argv, the principal class name, here nil,
  // and the delegate's class name as a guest string or 0. Gives a copy of the log lines.
  std::vector<std::string> launch(uint32_t delegate_name) {
    cpu.r[0] = 1;
    cpu.r[1] = 0x1000;
    cpu.r[2] = 0;
    cpu.r[3] = delegate_name;
    EXPECT_TRUE(handle_objc_call(state, cpu, "UIApplicationMain"));
    EXPECT_EQ(cpu.r[0], 0u);
    return state.objc.log_lines;
  }

  // A game delegate class with launch methods at 0x7901 upwards.
  uint32_t delegate_class(std::string_view name, std::vector<std::string> launches, std::vector<std::string>* sent,
                          bool stop = false) {
    std::vector<std::pair<std::string, uint32_t>> methods;
    uint32_t imp = 0x7901;
    for (const std::string& launch : launches) {
      // Each method notes its own name with both arguments. `sent` is held as a pointer, so the
      // caller's vector must live until the launch is over.
      code.add(imp, [this, launch, sent, stop](Cpu& c) {
        sent->push_back(fmt::format("{} {:#x} {:#x}", launch, c.r[2], c.r[3]));
        EXPECT_EQ(c.r[2], state.objc.application);
        // Asks the processor to stop from inside the launch message, which must keep the run loop
        // from starting.
        if (stop) c.stop_kind = 9;
      });
      methods.emplace_back(launch, imp);
      // Steps of two keep the addresses odd, with the Thumb bit set, and distinct for each method.
      imp += 2;
    }
    const uint32_t cls = build.game_class(name, class_for_name(state, "UIResponder"), build.method_list(methods));
    build.load({cls});
    return cls;
  }
};

std::string info_plist(std::string_view main_nib) {
  // The name goes into the XML as it is, so it must not hold characters that are markup there,
  // such as & or <.
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>NSMainNibFile</key><string>{}</string></dict></plist>\n",
      main_nib);
}

TEST(UiApplicationMain, ANamedDelegateSkipsInfoPlist) {
  // The main nib named here does not exist. Reading Info.plist would thus add a "main nib:" line,
  // and the exact log below shows that it was not used.
  LaunchFixture f("launch_named", info_plist("Missing"));
  std::vector<std::string> sent;
  // With both launch methods present just the one with options is sent, though it is listed
  // second.
  f.delegate_class("Named", {"applicationDidFinishLaunching:", "application:didFinishLaunchingWithOptions:"}, &sent);
  const auto log = f.launch(new_string_object(f.state, "Named"));
  EXPECT_EQ(log, (std::vector<std::string>{"UIApplicationMain: delegate Named",
                                           "sending -[Named application:didFinishLaunchingWithOptions:]",
                                           "finished launching; running the run loop"}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], fmt::format("application:didFinishLaunchingWithOptions: {:#x} 0x0", f.state.objc.application));
  EXPECT_EQ(class_name_of(f.state, f.state.core.memory.read_u32(f.state.objc.application)), "UIApplication");
  // r14 is the link register; it must hold the caller's return address again after the messages
  // sent in between.
  EXPECT_EQ(f.cpu.r[14], CALLER_LR);
}

TEST(UiApplicationMain, WithoutInfoPlistTheDelegateIsNil) {
  // No file, a file that is no property list, and a list whose main nib is a number instead of a
  // string. The three end alike: a nil delegate, no complaint in the log, and the run loop still
  // starts.
  for (const std::string& info : {std::string(), std::string("not a list"),
                                  std::string("<plist version=\"1.0\"><dict><key>NSMainNibFile</key><integer>3</integer></dict></plist>")}) {
    SCOPED_TRACE(info);
    LaunchFixture f("launch_nil", info);
    EXPECT_EQ(f.launch(0), (std::vector<std::string>{"UIApplicationMain: delegate nil",
                                                     "finished launching; running the run loop"}));
    EXPECT_EQ(f.state.objc.app_delegate, 0u);
  }
}

TEST(UiApplicationMain, AMainNibThatFailsIsLogged) {
  LaunchFixture f("launch_missing", info_plist("Missing"));
  const auto log = f.launch(0);
  // The failure takes one line and the launch goes on as if no nib had been named, so the two
  // usual lines follow.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].starts_with("main nib: Missing.nib")) << log[0];
  EXPECT_EQ(log[1], "UIApplicationMain: delegate nil");
}

// A list deeper than the reader takes is ours to refuse, so it is said.
TEST(UiApplicationMain, AnInfoPlistNestedTooDeepIsLoggedAndPassedOver) {
  const std::vector<uint8_t> deep = test::deep_xml_list(200000);
  LaunchFixture f("launch_deep", std::string(deep.begin(), deep.end()));
  // Unlike the unreadable text in the test above, which passes without a word, this refusal gets a
  // line of its own. The launch then continues with a nil delegate.
  EXPECT_EQ(f.launch(0), (std::vector<std::string>{"Info.plist: not a property list: nested deeper than 512",
                                                   "UIApplicationMain: delegate nil",
                                                   "finished launching; running the run loop"}));
}

TEST(UiApplicationMain, AStopDuringLaunchSkipsTheRunLoop) {
  LaunchFixture f("launch_stop", "");
  std::vector<std::string> sent;
  f.delegate_class("Stopper", {"applicationDidFinishLaunching:"}, &sent, true);
  // The log ends with the message that stopped the launch; the line about the run loop must not
  // appear.
  EXPECT_EQ(f.launch(new_string_object(f.state, "Stopper")),
            (std::vector<std::string>{"UIApplicationMain: delegate Stopper",
                                      "sending -[Stopper applicationDidFinishLaunching:]"}));
  EXPECT_EQ(sent.size(), 1u);
}

TEST(UiApplicationMain, ADelegateWithoutLaunchMessagesGetsNone) {
  LaunchFixture f("launch_quiet", "");
  std::vector<std::string> sent;
  // An empty list of launches gives a class with an empty method list of its own.
  f.delegate_class("Quiet", {}, &sent);
  EXPECT_EQ(f.launch(new_string_object(f.state, "Quiet")),
            (std::vector<std::string>{"UIApplicationMain: delegate Quiet", "finished launching; running the run loop"}));
  // The delegate is made and kept even though there was nothing to send it.
  EXPECT_NE(f.state.objc.app_delegate, 0u);
}

}  // namespace
}  // namespace zuk::run
