// NSData and NSMutableData: buffers in guest memory, the classes class
// methods make, appends that grow a buffer in place or move the bytes, and
// guest ranges checked against the end of guest memory.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "foundation_fixture.h"
#include "objc/foundation.h"
#include "system/os_heap.h"

namespace zuk::run {
namespace {

// Opens an archive game whose bundle holds one file, blob.bin with the text "blob"; the tests that
// read files depend on that name and content.
struct DataFixture : FoundationFixture {
  DataFixture() { open_game("data", {app_file("blob.bin", bytes_of("blob"))}, BundleForm::Archive); }

  // Guest bytes holding the text.
  uint32_t guest_text(std::string_view text) {
    // One byte more than the text is allocated, so even an empty text asks for a block. That byte
    // is not written, so callers must pass the length and not count on a terminator.
    const uint32_t at = guest_malloc(state, uint32_t(text.size()) + 1);
    std::memcpy(state.core.memory.host(at), text.data(), text.size());
    return at;
  }
  uint32_t length(uint32_t data) { return send(data, "length"); }
};

TEST(NsData, ClassMethodsMakeObjectsOfTheReceiver) {
  DataFixture f;
  const uint32_t empty = f.send(f.cls("NSData"), "data");
  EXPECT_EQ(f.class_of(empty), "NSData");
  EXPECT_EQ(f.length(empty), 0u);
  // An empty object from a class method still has a buffer address, unlike one that was only
  // allocated, whose bytes are nil.
  EXPECT_NE(f.send(empty, "bytes"), 0u);
  const uint32_t mutable_empty = f.send(f.cls("NSMutableData"), "data");
  EXPECT_EQ(f.class_of(mutable_empty), "NSMutableData");
  EXPECT_EQ(f.length(mutable_empty), 0u);

  const uint32_t source = f.guest_text("abcdef");
  struct Row {
    const char* name;
    std::string_view receiver, selector;
    std::vector<uint32_t> args;
    std::string expected;
  };
  // The strings and the source buffer are guest objects of this fixture, so the table can be used
  // only while f lives. The first row takes 3 of the 6 source bytes and expects "abc".
  const Row rows[] = {
      {"copied bytes", "NSData", "dataWithBytes:length:", {source, 3}, "abc"},
      {"copied into mutable data", "NSMutableData", "dataWithBytes:length:", {source, 6}, "abcdef"},
      {"zero bytes", "NSMutableData", "dataWithLength:", {3}, std::string(3, '\0')},
      {"a bundle file", "NSData", "dataWithContentsOfFile:", {f.str(BUNDLE + "/blob.bin")}, "blob"},
      {"a file into mutable data", "NSMutableData", "dataWithContentsOfFile:", {f.str(BUNDLE + "/blob.bin")}, "blob"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint32_t made = f.send(f.cls(row.receiver), row.selector, row.args);
    // The result takes the class the message was sent to, so the same selector gives mutable data
    // when sent to NSMutableData.
    EXPECT_EQ(f.class_of(made), row.receiver);
    EXPECT_EQ(f.data_text(made), row.expected);
  }
  EXPECT_EQ(f.send(f.cls("NSData"), "dataWithContentsOfFile:", {f.str(BUNDLE + "/none")}), 0u);

  // The copy is the object's own.
  const uint32_t copy = f.send(f.cls("NSData"), "dataWithBytes:length:", {source, 6});
  // If the object shared the source, this write would turn its text into "Xbcdef".
  f.state.core.memory.write_u8(source, 'X');
  EXPECT_EQ(f.data_text(copy), "abcdef");
  // Empty copies have buffers of their own.
  const uint32_t a = f.send(f.cls("NSData"), "dataWithBytes:length:", {source, 0});
  const uint32_t b = f.send(f.cls("NSData"), "dataWithBytes:length:", {source, 0});
  EXPECT_EQ(f.length(a), 0u);
  EXPECT_NE(f.send(a, "bytes"), 0u);
  // Two zero-length copies of the same source must not share an address, neither with each other
  // nor through a common empty buffer.
  EXPECT_NE(f.send(a, "bytes"), f.send(b, "bytes"));
}

TEST(NsData, NoCopyFormsShowTheGamesOwnMemory) {
  DataFixture f;
  const uint32_t source = f.guest_text("shared");
  for (std::string_view selector : {"dataWithBytesNoCopy:length:", "dataWithBytesNoCopy:length:freeWhenDone:"}) {
    SCOPED_TRACE(selector);
    // The trailing 1 is freeWhenDone for the second selector; the first takes two arguments and
    // has no use for it.
    const uint32_t data = f.send(f.cls("NSMutableData"), selector, {source, 6, 1});
    EXPECT_EQ(f.class_of(data), "NSMutableData");
    EXPECT_EQ(f.send(data, "bytes"), source);
    EXPECT_EQ(f.send(data, "mutableBytes"), source);
    // The write goes to the source and is read back through the object, which works only if both
    // are the same memory.
    f.state.core.memory.write_u8(source, 'S');
    EXPECT_EQ(f.data_text(data), "Shared");
    // Restores the text for the next selector. Otherwise the capital would already be there and
    // the check would pass even for a copy.
    f.state.core.memory.write_u8(source, 's');
  }
  const uint32_t object = f.send(f.cls("NSData"), "alloc");
  // Here freeWhenDone is 0, and the address is still the source itself. Only 4 of the 6 bytes are
  // covered.
  EXPECT_EQ(f.send(object, "initWithBytesNoCopy:length:freeWhenDone:", {source, 4, 0}), object);
  EXPECT_EQ(f.send(object, "bytes"), source);
  EXPECT_EQ(f.length(object), 4u);
}

TEST(NsData, InitialisersSetTheReceiverButReadingAFileMakesANewObject) {
  DataFixture f;
  const uint32_t source = f.guest_text("bytes");
  auto fresh = [&](std::string_view cls) { return f.send(f.cls(cls), "alloc"); };
  uint32_t object = fresh("NSData");
  EXPECT_EQ(f.send(object, "initWithBytes:length:", {source, 5}), object);
  EXPECT_EQ(f.data_text(object), "bytes");
  // The bytes were copied, so the object's address differs from the source.
  EXPECT_NE(f.send(object, "bytes"), source);
  object = fresh("NSData");
  EXPECT_EQ(f.send(object, "initWithLength:", {2}), object);
  EXPECT_EQ(f.data_text(object), std::string(2, '\0'));
  const uint32_t copied = fresh("NSData");
  EXPECT_EQ(f.send(copied, "initWithData:", {object}), copied);
  EXPECT_EQ(f.data_text(copied), std::string(2, '\0'));
  // Data made from other data gets its own buffer, not a second reference to the same one.
  EXPECT_NE(f.send(copied, "bytes"), f.send(object, "bytes"));
  const uint32_t from_nil = fresh("NSData");
  // A nil source still returns the receiver, now with length 0; it does not turn the result into
  // nil.
  EXPECT_EQ(f.send(from_nil, "initWithData:", {0}), from_nil);
  EXPECT_EQ(f.length(from_nil), 0u);
  EXPECT_EQ(f.send(fresh("NSData"), "length"), 0u);
  // An object that was allocated but never initialised has no Data value, and both getters answer
  // 0 for it.
  EXPECT_EQ(f.send(fresh("NSData"), "bytes"), 0u);

  const uint32_t receiver = fresh("NSMutableData");
  const uint32_t read = f.send(receiver, "initWithContentsOfFile:", {f.str(BUNDLE + "/blob.bin")});
  // The caller must use the returned address: the file's bytes go into a new object of the
  // receiver's class, and the receiver is left without a value.
  EXPECT_NE(read, receiver);
  EXPECT_EQ(f.class_of(read), "NSMutableData");
  EXPECT_EQ(f.data_text(read), "blob");
  EXPECT_FALSE(f.data_value(receiver));
  EXPECT_EQ(f.send(receiver, "initWithContentsOfFile:", {f.str(BUNDLE + "/none")}), 0u);
}

TEST(NsData, AnAppendPastABufferMadeToSizeMovesTheBytes) {
  DataFixture f;
  const uint32_t data = f.send(f.cls("NSMutableData"), "dataWithBytes:length:", {f.guest_text("ab"), 2});
  const uint32_t before = f.send(data, "mutableBytes");
  EXPECT_EQ(f.send(data, "appendData:", {f.data_of("cde")}), 0u);
  EXPECT_EQ(f.length(data), 5u);
  EXPECT_EQ(f.data_text(data), "abcde");
  // The buffer was made for exactly 2 bytes, so 3 more cannot fit and the data moves.
  EXPECT_NE(f.send(data, "mutableBytes"), before);
  // The old address still reads "ab" after the move, because the game may have kept it.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(f.state.core.memory.host(before)), 2), "ab");
  // Appending nil leaves the length and the bytes as they were.
  f.send(data, "appendData:", {0});
  EXPECT_EQ(f.data_text(data), "abcde");

  // No Data value yet: just the appended bytes.
  const uint32_t bare = f.send(f.cls("NSMutableData"), "alloc");
  EXPECT_EQ(f.send(bare, "appendBytes:length:", {f.guest_text("xyz"), 3}), 0u);
  EXPECT_EQ(f.data_text(bare), "xyz");
  f.send(bare, "appendBytes:length:", {f.guest_text("!"), 0});
  EXPECT_EQ(f.data_text(bare), "xyz");
}

// 29,000 appends of 4 bytes once ran the heap full: each made a new buffer
// of the whole length. Now the heap they take stays linear in the data,
// whether or not the game asks for the address between appends.
TEST(NsData, ManySmallAppendsTakeHeapLinearInTheData) {
  constexpr uint32_t APPENDS = 29000;
  // 116,000 bytes. A new buffer of the full length for every append would add up to about 1.68
  // billion bytes.
  constexpr uint32_t TOTAL = 4 * APPENDS;
  struct Case {
    const char* name;
    bool ask_for_bytes;
    // The heap's own rounding to powers of two included.
    uint64_t most_heap;
  };
  // The limits come to 232,000 and 348,000 bytes. The second is higher because a buffer whose
  // address the game has seen cannot be reused after the data moves on.
  const Case cases[] = {
      {"never asked for its bytes", false, 2 * uint64_t(TOTAL)},
      {"asked for its bytes after every append", true, 3 * uint64_t(TOTAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFixture f;
    const uint32_t word = f.guest_text("wxyz");
    const uint32_t data = f.send(f.cls("NSMutableData"), "data");
    // Read after the word and the data object exist, so only what the loop takes is counted.
    const uint64_t heap_before = f.state.system.heap.bytes_in_use;
    std::set<uint32_t> addresses;
    for (uint32_t k = 0; k < APPENDS; ++k) {
      // The one guest word is reused and only its first byte changes, so each append must copy the
      // bytes at once. The value is k modulo 256.
      f.state.core.memory.write_u8(word, uint8_t(k));
      f.send(data, "appendBytes:length:", {word, 4});
      if (c.ask_for_bytes) addresses.insert(f.send(data, "bytes"));
    }
    const uint64_t heap_used = f.state.system.heap.bytes_in_use - heap_before;
    RecordProperty(std::string(c.ask_for_bytes ? "heap_asked" : "heap_unasked"), std::to_string(heap_used));
    EXPECT_LE(heap_used, c.most_heap);
    // The reads below go up to the full length, so a shorter buffer must end the test here.
    ASSERT_EQ(f.length(data), TOTAL);
    const uint32_t at = f.send(data, "bytes");
    // Samples 30 of the words. For k = 997 the byte at offset 3988 must be 229, which is 997
    // modulo 256.
    for (uint32_t k = 0; k < APPENDS; k += 997) {
      SCOPED_TRACE(k);
      EXPECT_EQ(f.state.core.memory.read_u8(at + 4 * k), uint8_t(k));
      EXPECT_EQ(f.state.core.memory.read_u8(at + 4 * k + 3), uint8_t('z'));
    }
    // The bytes moved a few times, not once per append.
    if (c.ask_for_bytes) {
      // Doubling from 4 bytes passes 116,000 after 15 steps, so 20 addresses leave some slack
      // while growth by a fixed small amount would fail.
      EXPECT_LE(addresses.size(), 20u);
    }
  }
}

// The bytes before an append never change, so an address the game holds
// shows them still: in place, and after the bytes move, since a buffer the
// game was given is never handed out again.
TEST(NsData, AddressesTakenBeforeAppendsKeepTheirBytes) {
  DataFixture f;
  const uint32_t data = f.send(f.cls("NSMutableData"), "dataWithBytes:length:", {f.guest_text("ab"), 2});
  // The first buffer is exactly full, so this append moves the data into one with spare room. The
  // address is taken after it for that reason.
  f.send(data, "appendBytes:length:", {f.guest_text("c"), 1});
  const uint32_t grown = f.send(data, "mutableBytes");
  // Room to spare: the next appends stay in place.
  f.send(data, "appendBytes:length:", {f.guest_text("de"), 2});
  EXPECT_EQ(f.send(data, "bytes"), grown);
  EXPECT_EQ(f.data_text(data), "abcde");
  // Enough to move on; the old buffer keeps its five bytes while the heap
  // serves blocks of every size.
  const std::string more(5000, 'm');
  f.send(data, "appendBytes:length:", {f.guest_text(more), uint32_t(more.size())});
  EXPECT_NE(f.send(data, "bytes"), grown);
  // Takes 13 blocks, from 1 to 4096 bytes, and fills each with 0xEE. Had the old buffer gone back
  // to the heap, one of them could land on it and overwrite "abcde".
  for (uint32_t size = 1; size < 8192; size *= 2) {
    const uint32_t block = guest_malloc(f.state, size);
    std::memset(f.state.core.memory.host(block), 0xEE, size);
  }
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(f.state.core.memory.host(grown)), 5), "abcde");
  EXPECT_EQ(f.data_text(data), "abcde" + more);

  // The game's own memory is never written past the length it gave.
  const uint32_t own = f.guest_text("12345");
  const uint32_t borrowed = f.send(f.cls("NSMutableData"), "dataWithBytesNoCopy:length:", {own, 3});
  // The object knows of 3 bytes only, and the game owns what follows. Writing in place would turn
  // the game's "12345" into "123!5", so the data has to move first.
  f.send(borrowed, "appendBytes:length:", {f.guest_text("!"), 1});
  EXPECT_NE(f.send(borrowed, "bytes"), own);
  EXPECT_EQ(f.data_text(borrowed), "123!");
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(f.state.core.memory.host(own)), 5), "12345");
}

TEST(NsData, WritesOnlyUnderTheHome) {
  DataFixture f;
  const uint32_t data = f.data_of("saved");
  EXPECT_EQ(f.send(data, "writeToFile:atomically:", {f.str(SANDBOX + "/Documents/save"), 1}), 1u);
  auto written = platform::read_whole_file(f.home / "Documents" / "save");
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), "saved");
  // A path inside the bundle is refused with 0, and reading the file back shows that its content
  // did not change.
  EXPECT_EQ(f.send(data, "writeToFile:atomically:", {f.str(BUNDLE + "/blob.bin"), 1}), 0u);
  EXPECT_EQ(f.data_text(f.send(f.cls("NSData"), "dataWithContentsOfFile:", {f.str(BUNDLE + "/blob.bin")})), "blob");
  // Allocated only, so it has no Data value. Writing it still succeeds and makes an empty file; if
  // none were made, value() would throw and fail the test.
  const uint32_t empty = f.send(f.cls("NSData"), "alloc");
  EXPECT_EQ(f.send(empty, "writeToFile:atomically:", {f.str(SANDBOX + "/Documents/empty"), 0}), 1u);
  EXPECT_EQ(platform::read_whole_file(f.home / "Documents" / "empty").value().size(), 0u);
}

TEST(NsData, GuestRangesPastTheEndStopTheGuest) {
  DataFixture f;
  struct Row {
    std::string_view receiver;
    bool class_side;
    std::string_view selector;
  };
  const Row rows[] = {
      {"NSData", true, "dataWithBytes:length:"},
      {"NSData", true, "dataWithBytesNoCopy:length:"},
      {"NSData", true, "dataWithBytesNoCopy:length:freeWhenDone:"},
      {"NSData", false, "initWithBytes:length:"},
      {"NSData", false, "initWithBytesNoCopy:length:"},
      {"NSData", false, "initWithBytesNoCopy:length:freeWhenDone:"},
      {"NSMutableData", false, "appendBytes:length:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    // The row before left its stop here, which would hide a row that fails to stop the guest.
    f.cpu.stop_kind = STOP_NONE;
    // Instance methods get a newly allocated object, so the last check of the loop can show that
    // the failed call stored nothing in it.
    const uint32_t receiver = row.class_side ? f.cls(row.receiver) : f.send(f.cls(row.receiver), "alloc");
    // Counted after the alloc, so any difference comes from the failing call alone.
    const size_t objects = f.state.objc.host_objects.values.size();
    testing::internal::CaptureStderr();
    // 0xFFFFFFF0 plus 0x11 is 0x100000001, one byte past the 32-bit space. A 32-bit sum would wrap
    // to 1 and look like a low address. The last 0 serves the selectors with freeWhenDone.
    EXPECT_EQ(f.send(receiver, row.selector, {0xFFFFFFF0, 0x11, 0}), 0u);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, std::string(row.selector) + ": 17 bytes at 0xfffffff0 pass the end of guest memory; the guest stops\n");
    EXPECT_EQ(f.cpu.stop_kind, STOP_BAD_GUEST_RANGE);
    EXPECT_EQ(f.state.objc.host_objects.values.size(), objects);
    EXPECT_FALSE(f.data_value(receiver));
  }
  // The last 16 bytes of guest memory are a range like any other.
  f.cpu.stop_kind = STOP_NONE;
  // 0xFFFFFFF0 plus 0x10 ends exactly at 0x100000000, which is allowed although the same sum in 32
  // bits is 0.
  const uint32_t top = f.send(f.cls("NSData"), "dataWithBytesNoCopy:length:", {0xFFFFFFF0, 0x10});
  EXPECT_EQ(f.cpu.stop_kind, STOP_NONE);
  EXPECT_EQ(f.length(top), 16u);
}

TEST(NsData, DataValuesPastTheEndGiveNoBytes) {
  DataFixture f;
  // Builds the value directly and so passes by the range checks of the initialisers. Its 32 bytes
  // start 16 before the end of guest memory.
  const uint32_t broken = new_collection_object(f.state, "NSData", HostData{0xFFFFFFF0, 0x20});
  EXPECT_FALSE(data_bytes_of_object(f.state, broken));
  // Copying from such an object gives empty data and does not stop the guest, unlike a bad range
  // passed as arguments.
  const uint32_t copy = f.send(f.send(f.cls("NSData"), "alloc"), "initWithData:", {broken});
  EXPECT_EQ(f.length(copy), 0u);
  EXPECT_EQ(f.cpu.stop_kind, STOP_NONE);
  // An object of another kind and nil both answer with no bytes, so callers can pass whatever
  // address they were given.
  EXPECT_FALSE(data_bytes_of_object(f.state, f.str("text")));
  EXPECT_FALSE(data_bytes_of_object(f.state, 0));
}

}  // namespace
}  // namespace zuk::run
