// -[NSFileHandle ...] and its opening class methods over the file layer's
// descriptor table, so positions behave as the POSIX calls' do. A closed
// handle, or an object that is none, answers 0 to everything.

#include <algorithm>
#include <limits>

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/host_call.h"
#include "objc/host_methods.h"
#include "system/fs.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Turns file handle messages into calls on the file layer, keyed by a descriptor number that a
// host object keeps under the receiver's address. Opening makes that object, and reading, writing
// and seeking look it up through open_descriptor. Closing stores -1 in its place, after which
// lookups come back empty. The file position is kept by the file layer and not here. The table at
// the end binds selectors to functions, and functions bound to several selectors tell them apart
// by the selector's name where it matters.
constexpr uint32_t WHENCE_SET = 0;
constexpr uint32_t WHENCE_END = 2;

// The receiver's descriptor while it is open.
std::optional<uint32_t> open_descriptor(const RuntimeState& state, const HostCall& call) {
  const auto* handle = state.objc.host_objects.find_as<HostFileHandle>(call.receiver);
  // The null test has to stand first, because the second test reads through the pointer.
  if (!handle || handle->descriptor == -1) return std::nullopt;
  // 0 can be a descriptor like any other number, so callers test whether the optional holds a
  // value and never compare the number with 0.
  return uint32_t(handle->descriptor);
}

uint32_t open_file_handle(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  std::string path = argument_text(state, cpu, call, 0);
  // One function serves three selectors, so the mode comes from the name:
  // "fileHandleForReadingAtPath:" gives 0, the Writing one write-only, and the Updating one, which
  // holds neither word, falls through to read and write.
  const std::string selector = call_selector_name(state, call);
  // No create, truncate or append flag: only existing files open.
  const uint32_t access = selector.find("Reading") != std::string::npos   ? 0
                          : selector.find("Writing") != std::string::npos ? GUEST_O_WRONLY
                                                                          : GUEST_O_RDWR;
  const FileResult opened = open_guest_file(state.system.fs, path, access);
  if (opened.error != 0) {
    // The path is moved away here, so nothing after this line may use it. The guest only sees nil.
    append_missing_path(state.system.fs, std::move(path), opened.error);
    return 0;
  }
  return new_collection_object(state, "NSFileHandle", HostFileHandle{int32_t(opened.value)});
}

uint32_t read_file_handle(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto fd = open_descriptor(state, call);
  if (!fd) return 0;
  FsState& fs = state.system.fs;
  std::vector<uint8_t> bytes;
  // Without a size the buffer stays empty and the guest still gets a data object of length 0. Nil
  // is kept for a closed handle or a foreign receiver.
  if (const FileResult size = open_file_size(fs, *fd); size.error == 0) {
    const uint64_t position = open_file_position(fs, *fd).value_or(0);
    // A seek may have left the position beyond the end. With size 100 and position 120 the
    // unsigned difference would wrap to a huge count, so it is taken as 0.
    const uint64_t left = position < size.value ? size.value - position : 0;
    const bool counted = call_selector_name(state, call) == "readDataOfLength:";
    // Any selector other than readDataOfLength: reads to the end, so a new counted selector in the
    // table must also be named in this test.
    const uint64_t wanted = counted ? call_argument(cpu, call, 0) : left;
    // Limiting the count before the buffer grows keeps a huge request cheap: 0xFFFFFFFF wanted
    // with 6 bytes left allocates 6.
    bytes.resize(size_t(std::min(wanted, left)));
    const FileResult read = read_open_file(fs, *fd, bytes, false, 0);
    // Cuts the buffer to what was really read. Otherwise a short read would hand the guest
    // trailing zeros as file content.
    bytes.resize(read.error == 0 ? size_t(read.value) : 0);
  }
  return new_data_object(state, "NSData", bytes);
}

uint32_t write_data(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto fd = open_descriptor(state, call);
  if (!fd) return 0;
  // An argument that holds no data bytes, nil among them, is passed over without a write.
  if (const auto bytes = data_bytes_of_object(state, call_argument(cpu, call, 0))) {
    // A refused write changes nothing, and the guest learns nothing of it.
    (void)write_open_file(state.system.fs, *fd, *bytes, false, 0);
  }
  return 0;
}

uint32_t seek_to_file_offset(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto fd = open_descriptor(state, call);
  const uint64_t offset = call_argument_u64(cpu, call, 0);
  // The layer itself refuses offsets of 2^63 or more.
  if (fd && offset <= uint64_t(std::numeric_limits<int64_t>::max())) {
    (void)seek_open_file(state.system.fs, *fd, int64_t(offset), WHENCE_SET);
  }
  return answer_u64(cpu, 0);
}

uint32_t offset_in_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto fd = open_descriptor(state, call);
  // A position that cannot be had reads as 0, the same as the start of the file.
  return answer_u64(cpu, fd ? open_file_position(state.system.fs, *fd).value_or(0) : 0);
}

uint32_t seek_to_end_of_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const auto fd = open_descriptor(state, call);
  if (!fd) return answer_u64(cpu, 0);
  // An offset of 0 from the end makes the new position the file's length, so a file of 300 bytes
  // answers 300.
  const FileResult end = seek_open_file(state.system.fs, *fd, 0, WHENCE_END);
  return answer_u64(cpu, end.error == 0 ? end.value : 0);
}

uint32_t close_file(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  if (const auto fd = open_descriptor(state, call)) {
    (void)close_guest_file(state.system.fs, *fd);
    // Stored under the same key, so a second closeFile finds no descriptor. Without it the old
    // number could be closed again after the file layer had given it to another file.
    state.objc.host_objects.insert(call.receiver, HostFileHandle{-1});
  }
  return answer_u64(cpu, 0);
}

constexpr InlineMethodRow NS_FILE_HANDLE_METHODS[] = {
    {"NSFileHandle", CLASS_SIDE, "fileHandleForReadingAtPath:", open_file_handle},
    {"NSFileHandle", CLASS_SIDE, "fileHandleForWritingAtPath:", open_file_handle},
    {"NSFileHandle", CLASS_SIDE, "fileHandleForUpdatingAtPath:", open_file_handle},
    {"NSFileHandle", INSTANCE_SIDE, "readDataOfLength:", read_file_handle},
    {"NSFileHandle", INSTANCE_SIDE, "readDataToEndOfFile", read_file_handle},
    {"NSFileHandle", INSTANCE_SIDE, "availableData", read_file_handle},
    {"NSFileHandle", INSTANCE_SIDE, "writeData:", write_data},
    {"NSFileHandle", INSTANCE_SIDE, "offsetInFile", offset_in_file},
    {"NSFileHandle", INSTANCE_SIDE, "seekToEndOfFile", seek_to_end_of_file},
    {"NSFileHandle", INSTANCE_SIDE, "seekToFileOffset:", seek_to_file_offset},
    {"NSFileHandle", INSTANCE_SIDE, "closeFile", close_file},
    {"NSFileHandle", INSTANCE_SIDE, "synchronizeFile", host_method_nil},
    {"NSFileHandle", INSTANCE_SIDE, "truncateFileAtOffset:", host_method_nil},
};

}  // namespace

// The table is a constant of static storage, so the span stays valid for the whole run.
std::span<const InlineMethodRow> ns_file_handle_methods() { return NS_FILE_HANDLE_METHODS; }

}  // namespace zuk::run
