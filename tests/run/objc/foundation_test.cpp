// The Foundation link of the lookup chain and the OS data symbols.

#include <cstring>

#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"
#include "objc/host_methods.h"

namespace zuk::run {
namespace {

// Looks a method up through the class chain, as a message would, where lookup_foundation_method
// answers for one class name alone. A game method and a failed lookup both give nullptr, so a test
// that compares two results should first make sure that one of them is not null.
struct LookupFixture : FoundationFixture {
  // The host method lookup_method finds for the class (or its metaclass).
  HostMethod found(std::string_view class_name, bool class_side, std::string_view selector) {
    uint32_t at = cls(class_name);
    // The first word of a class is its isa, the metaclass, where the search for class methods
    // starts.
    if (class_side) at = state.core.memory.read_u32(at);
    const MethodLookup lookup = lookup_method(state, at, register_selector(state, selector));
    return lookup.kind == MethodLookup::Kind::Host ? lookup.host : nullptr;
  }
};

TEST(FoundationLookup, RowsMatchWholeNamesOnTheirSideOnly) {
  struct Row {
    const char* name;
    std::string_view class_name;
    bool class_side;
    std::string_view selector;
    bool answered;
  };
  // The refused rows differ from real ones in one respect. A selector cut short and one with more
  // behind catch a comparison by prefix in either direction, and NSDat and NSDataX do the same for
  // the class name.
  const Row rows[] = {
      {"an instance row", "NSData", false, "length", true},
      {"a class row", "NSBundle", true, "mainBundle", true},
      {"cut short", "NSData", false, "lengt", false},
      {"with more behind", "NSData", false, "lengthX", false},
      {"the other side", "NSBundle", false, "mainBundle", false},
      {"no instance rows of NSTimeZone", "NSTimeZone", false, "localTimeZone", false},
      {"no class rows of NSDateFormatter", "NSDateFormatter", true, "stringFromDate:", false},
      {"no class rows of NSFileManager", "NSFileManager", true, "fileExistsAtPath:", false},
      {"defaultManager is not ours", "NSFileManager", true, "defaultManager", false},
      {"the class name matched whole", "NSDat", false, "length", false},
      {"a class name with more behind", "NSDataX", false, "length", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Called without a state or a class record, so no superclass can help: a row has to match by
    // itself.
    EXPECT_EQ(lookup_foundation_method(row.class_name, row.class_side, row.selector) != nullptr, row.answered);
  }
}

TEST(FoundationLookup, EachLevelOfTheClassChainIsAsked) {
  LookupFixture f;
  // NSMutableData's own class method, not NSData's.
  ASSERT_NE(f.found("NSMutableData", true, "data"), nullptr);
  // Both classes answer the selector, so the nearer row has to win over the inherited one.
  EXPECT_NE(f.found("NSMutableData", true, "data"), f.found("NSData", true, "data"));
  // One level up for the instance side.
  ASSERT_NE(f.found("NSMutableData", false, "length"), nullptr);
  // NSMutableData gets this one from its superclass, so both lookups give the same function.
  EXPECT_EQ(f.found("NSMutableData", false, "length"), f.found("NSData", false, "length"));
  EXPECT_EQ(f.found("NSMutableData", false, "appendData:") != nullptr, true);
  // The search goes up the chain and not down: what the subclass adds stays unknown to NSData.
  EXPECT_EQ(f.found("NSData", false, "appendData:"), nullptr);
  // Constant strings reach the path rows through NSString.
  EXPECT_EQ(f.found("__NSCFConstantString", false, "lastPathComponent"),
            f.found("NSString", false, "lastPathComponent"));
  // One method for the class and the instance forms of reading a file.
  EXPECT_EQ(f.found("NSString", true, "stringWithContentsOfFile:"),
            f.found("NSString", false, "initWithContentsOfFile:"));
  EXPECT_EQ(f.found("NSTimeZone", false, "localTimeZone"), nullptr);
  // Accepted messages without effect share one function, so comparing addresses tells them from a
  // selector that is not found, which gives nullptr here.
  EXPECT_EQ(f.found("NSFileHandle", false, "synchronizeFile"), &host_method_nil);
  EXPECT_EQ(f.found("NSDateFormatter", false, "setLocale:"), &host_method_nil);
}

TEST(FoundationLookup, AcceptedMessagesThatDoNothing) {
  FoundationFixture f;
  const uint32_t formatter = f.send(f.cls("NSDateFormatter"), "alloc");
  f.cpu.r[1] = 0x77;
  EXPECT_EQ(f.send(formatter, "setLocale:", {f.str("fr_FR")}), 0u);
  // send left the selector's address in r1, so this zero comes from the method. Both halves have
  // to be cleared for a caller that reads a 64-bit answer, as send_u64 does.
  EXPECT_EQ(f.cpu.r[1], 0u);
  EXPECT_EQ(f.state.objc.host_objects.find(formatter), nullptr);
  const uint32_t handle = f.send(f.cls("NSFileHandle"), "alloc");
  EXPECT_EQ(f.send(handle, "synchronizeFile"), 0u);
  // An answer of 0 alone would not show that the selectors were found; the empty list does.
  EXPECT_EQ(f.state.objc.missing_methods.size(), 0u);
}

// ---- OS data symbols ----

struct OsDataFixture : FoundationFixture {
  void bind(std::vector<std::string> names) {
    // Clears one slot per name, so a byte that is not zero afterwards was written by the binding.
    // This has to come before the move below, which takes the names that give the count.
    std::memset(state.core.memory.host(OS_DATA_BASE), 0, OS_DATA_SLOT_SIZE * names.size());
    state.core.os_data_names = std::move(names);
    // Takes its names from the state, so they have to be stored first. The position of a name in
    // the list is the number of its slot.
    bind_os_data_symbols(state);
  }
  uint32_t slot_word(uint32_t i) const { return state.core.memory.read_u32(OS_DATA_BASE + OS_DATA_SLOT_SIZE * i); }
  // Checks the bytes from the given offset to the end of the slot: 0 for a slot left untouched, 4
  // behind a pointer, 24 behind six floats.
  bool slot_zero_from(uint32_t i, uint32_t from) const {
    const uint8_t* slot = state.core.memory.host(OS_DATA_BASE + OS_DATA_SLOT_SIZE * i);
    for (uint32_t at = from; at < OS_DATA_SLOT_SIZE; ++at) {
      if (slot[at] != 0) return false;
    }
    return true;
  }
};

TEST(OsDataSymbols, StringSlotsHoldAStringOfTheirOwn) {
  OsDataFixture f;
  const std::vector<std::string> names = {
      "UIApplicationDidBecomeActiveNotification",
      "MPMoviePlayerPlaybackDidFinishNotification",
      "Notification",
      "NotificationName",
      "kGameNotificationName",
      "NSDefaultRunLoopMode",
      "kCFRunLoopDefaultMode",
      "NSLocaleCountryCode",
      "kCAMediaTimingFunctionEaseOut",
      "NSGregorianCalendar",
  };
  // Passes a copy, so names can still label the rows below.
  f.bind(names);
  struct Row {
    uint32_t slot;
    std::string_view text;
  };
  // Names that end in Notification or NotificationName hold their own spelling. The slots from 5
  // on hold fixed texts, which can differ from the symbol, as in slots 5, 7, 8 and 9.
  const Row rows[] = {
      {0, "UIApplicationDidBecomeActiveNotification"},
      {1, "MPMoviePlayerPlaybackDidFinishNotification"},
      {2, "Notification"},
      {3, "NotificationName"},
      {4, "kGameNotificationName"},
      {5, "kCFRunLoopDefaultMode"},
      {6, "kCFRunLoopDefaultMode"},
      {7, "kCFLocaleCountryCodeKey"},
      {8, "easeOut"},
      {9, "gregorian"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(names[row.slot]);
    EXPECT_EQ(f.text(f.slot_word(row.slot)), std::string(row.text));
    EXPECT_TRUE(f.slot_zero_from(row.slot, 4));
  }
  // Slots 5 and 6 read the same but hold two objects, so comparing their addresses does not show
  // that the texts are equal.
  EXPECT_NE(f.slot_word(5), f.slot_word(6));
  // Slot 3 lies at 0xE0000300.
  EXPECT_EQ(f.text(f.state.core.memory.read_u32(0xE0000300)), "NotificationName");
}

TEST(OsDataSymbols, TransformStreamsAndUnknownNames) {
  OsDataFixture f;
  // Notificatio and xNotificationNam stop one letter short of the endings that are recognised, so
  // their slots stay zero like that of the unknown constant.
  f.bind({"kUnknownConstant", "Notificatio", "CGAffineTransformIdentity", "__stdinp", "__stdoutp", "__stderrp",
          "xNotificationNam"});
  EXPECT_TRUE(f.slot_zero_from(0, 0));
  EXPECT_TRUE(f.slot_zero_from(1, 0));
  EXPECT_TRUE(f.slot_zero_from(6, 0));
  const GuestMemory& memory = f.state.core.memory;
  const uint32_t transform = OS_DATA_BASE + 2 * OS_DATA_SLOT_SIZE;
  const float expected[] = {1, 0, 0, 1, 0, 0};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(memory.read_f32(transform + 4 * i), expected[i]) << i;
  // The six floats lie in the slot itself and fill its first 24 bytes; a string or stream slot
  // holds a pointer instead.
  EXPECT_TRUE(f.slot_zero_from(2, 24));
  for (uint32_t fd = 0; fd < 3; ++fd) {
    SCOPED_TRACE(fd);
    // Slots 3 to 5 are the streams for descriptors 0 to 2. Each symbol is a pointer variable, so
    // the slot leads to the stream record and is not the record.
    const uint32_t stream = f.slot_word(3 + fd);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(memory.read_u16(stream + 12), 12);
    EXPECT_EQ(memory.read_u16(stream + 14), fd);
    EXPECT_TRUE(f.slot_zero_from(3 + fd, 4));
    // Asks through the C library call as well, so the record has to be one that the file functions
    // accept, not merely one with the right bytes.
    Cpu fileno = running_cpu({stream, 0, 0, 0});
    ASSERT_TRUE(handle_file_call(f.state, fileno, "fileno"));
    EXPECT_EQ(fileno.r[0], fd);
  }
  EXPECT_NE(f.slot_word(3), f.slot_word(4));

  // The game's fputs through __stderrp reaches descriptor 2.
  const uint32_t line = guest_malloc(f.state, 16);
  // Ten characters and the NUL that fputs stops at.
  std::memcpy(memory.host(line), "to stderr\n", 11);
  Cpu cpu = running_cpu({line, f.slot_word(5), 0, 0});
  ASSERT_TRUE(handle_file_call(f.state, cpu, "fputs"));
  EXPECT_EQ(cpu.r[0], 0u);
  EXPECT_EQ(f.fs().game_output, (std::vector<std::string>{"to stderr\n"}));
}

}  // namespace
}  // namespace zuk::run
