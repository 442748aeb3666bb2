#pragma once

// A fresh state for the Foundation host classes: messages sent as the game
// sends them (arguments past r3 on the stack), and a fixture bundle, from an
// archive or the same entries unpacked, over a temporary home.

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime_state.h"
#include "objc/objc.h"
#include "objc/objc_impl.h"
#include "objc/objc_send.h"
#include "objc/objc_text.h"
#include "platform/files.h"
#include "runtime_fixture.h"
#include "support/ipa_builder.h"
#include "system/fs.h"
#include "system/os_heap.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

inline const std::string SANDBOX(SANDBOX_PATH);
inline const std::string BUNDLE = SANDBOX + "/G.app";

inline std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A file of the application folder G.app.
inline test::ArchiveEntry app_file(const std::string& name, std::vector<uint8_t> bytes) {
  return test::archive_file("Payload/G.app/" + name, std::move(bytes));
}

enum class BundleForm { Archive, Unpacked };

inline std::string bundle_form_name(const testing::TestParamInfo<BundleForm>& info) {
  return info.param == BundleForm::Archive ? "Archive" : "Unpacked";
}

struct FoundationFixture {
  std::unique_ptr<RuntimeState> owned = fresh_test_state();
  RuntimeState& state = *owned;
  Cpu cpu = running_cpu({0, 0, 0, 0});
  std::filesystem::path game;
  std::filesystem::path home;

  FsState& fs() { return state.system.fs; }

  // Opens the entries (G.app with a placeholder executable unless given)
  // as the game and a fresh home beside them.
  void open_game(const std::string& name, std::vector<test::ArchiveEntry> entries, BundleForm form) {
    auto folder = test::fresh_temp_folder(name);
    ASSERT_TRUE(folder);
    entries.push_back(app_file("G", bytes_of("exe")));
    home = *folder / "home";
    if (form == BundleForm::Archive) {
      game = *folder / "game.ipa";
      ASSERT_TRUE(platform::write_whole_file(game, test::build_zip(entries)));
    } else {
      game = *folder / "unpacked";
      ASSERT_TRUE(test::unpack_entries(entries, game));
    }
    ASSERT_TRUE(open_bundle_and_home(fs(), game, home));
    set_current_guest_dir(std::nullopt);
  }

  uint32_t str(std::string text) { return new_string_object(state, std::move(text)); }
  uint32_t cls(std::string_view name) { return class_for_name(state, name); }

  // objc_msgSend with the arguments from r2 on, past r3 on the stack; the
  // answer in r0 (r1 too for 64-bit answers).
  uint32_t send(uint32_t receiver, std::string_view selector, std::vector<uint32_t> args = {}) {
    cpu.r[0] = receiver;
    cpu.r[1] = register_selector(state, selector);
    for (size_t k = 0; k < args.size(); ++k) {
      if (k < 2) {
        cpu.r[2 + k] = args[k];
      } else {
        state.core.memory.write_u32(cpu.r[13] + 4 * uint32_t(k - 2), args[k]);
      }
    }
    objc_send(state, cpu, SendKind::Plain);
    return cpu.r[0];
  }

  uint64_t send_u64(uint32_t receiver, std::string_view selector, std::vector<uint32_t> args = {}) {
    const uint32_t low = send(receiver, selector, std::move(args));
    return uint64_t(low) | uint64_t(cpu.r[1]) << 32;
  }

  // The text of a string object; none for nil and other objects.
  std::optional<std::string> text(uint32_t object) const { return string_of_object(state, object); }

  std::vector<std::string> texts(uint32_t array) const {
    std::vector<std::string> out;
    const HostValue* value = state.objc.host_objects.find(array);
    const auto* list = value ? std::get_if<HostArray>(value) : nullptr;
    if (!list) return {"<no array>"};
    for (uint32_t element : list->objects) out.push_back(text(element).value_or("<no text>"));
    return out;
  }

  // The Data value of the object; none for other objects.
  std::optional<HostData> data_value(uint32_t object) const {
    const HostValue* value = state.objc.host_objects.find(object);
    const auto* data = value ? std::get_if<HostData>(value) : nullptr;
    if (!data) return std::nullopt;
    return *data;
  }

  std::string data_text(uint32_t object) const {
    auto data = data_value(object);
    if (!data) return "<no data>";
    auto bytes = state.core.memory.bytes(data->bytes, data->length);
    if (!bytes) return "<past the end>";
    return std::string(bytes->begin(), bytes->end());
  }

  // A new data object holding the text's bytes.
  uint32_t data_of(std::string_view text) {
    const uint32_t buffer = guest_malloc(state, uint32_t(text.size()) + 1);
    std::memcpy(state.core.memory.host(buffer), text.data(), text.size());
    return send(cls("NSData"), "dataWithBytes:length:", {buffer, uint32_t(text.size())});
  }

  std::string class_of(uint32_t object) const {
    return object == 0 ? "nil" : class_name_of(state, state.core.memory.read_u32(object));
  }

  std::vector<std::string> missing_paths() const {
    std::vector<std::string> out;
    for (const MissingPath& missing : state.system.fs.missing_paths) {
      out.push_back(missing.path + " " + std::to_string(missing.error_number));
    }
    return out;
  }
};

}  // namespace zuk::run
