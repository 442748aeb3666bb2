// zuk-fixture-link: links clang's armv7 Mach-O objects into a fixture image.
//
//   zuk-fixture-link -o OUT [--map=FILE] [--base=0xADDR] [--install-name=NAME]
//                    [--entry=SYMBOL] [--dylib=FILE]... [--allow=LIB=SYM,SYM...]...
//                    [--imports=FILE]... [--place=SYMBOL=0xADDR]... OBJECT...
//
// --install-name makes a dylib; without it the output is an executable.
// --dylib links against an already linked dylib (its install name and
// exports); --allow and --imports (lines "LIB SYMBOL") name what a library
// may resolve. Libraries get their ordinals in order of first mention.

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex_parse.h"
#include "common/text_file.h"
#include "platform/files.h"
#include "support/fixture_link.h"

namespace {

using zuk::test::LinkLibrary;
using zuk::test::LinkOptions;

// Returns the exit code 1, so that main can report an error and leave in one return statement.
int fail(std::string_view message) {
  fmt::print(stderr, "zuk-fixture-link: {}\n", message);
  return 1;
}

// Looking the name up first lets --dylib, --allow and --imports add to one entry and keep its
// ordinal. Use the returned reference before the next call: adding a library may move the whole
// vector.
LinkLibrary& library_named(LinkOptions& options, std::string_view install_name) {
  for (LinkLibrary& library : options.libraries) {
    if (library.install_name == install_name) return library;
  }
  options.libraries.push_back(LinkLibrary{std::string(install_name), {}});
  return options.libraries.back();
}

// Empty parts are dropped, so "a,,b" gives "a" and "b", and an empty text gives no parts. A caller
// may therefore read the first character of any part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Sets rest only on a match. substr clamps its length, so a text shorter than the prefix just
// compares unequal.
bool starts_with(std::string_view text, std::string_view prefix, std::string_view& rest) {
  if (text.substr(0, prefix.size()) != prefix) return false;
  rest = text.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LinkOptions options;
  std::string output, map_path;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    // An -o with nothing after it fails this test and ends up in the unknown option branch.
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (starts_with(arg, "--map=", value)) {
      map_path = value;
    } else if (starts_with(arg, "--base=", value)) {
      auto base = zuk::parse_hex_u32(value);
      if (!base) return fail(fmt::format("bad base {}", value));
      options.base = *base;
    } else if (starts_with(arg, "--install-name=", value)) {
      options.install_name = value;
    } else if (starts_with(arg, "--entry=", value)) {
      options.entry = value;
    } else if (starts_with(arg, "--dylib=", value)) {
      auto bytes = zuk::platform::read_whole_file(std::string(value));
      if (!bytes) return fail(fmt::format("{}: {}", value, bytes.error().message));
      auto interface = zuk::test::read_dylib_interface(*bytes);
      if (!interface) return fail(fmt::format("{}: {}", value, interface.error().message));
      LinkLibrary& library = library_named(options, interface->install_name);
      // Appends to what earlier options gave this library; a name given twice is stored twice.
      library.symbols.insert(library.symbols.end(), interface->exports.begin(), interface->exports.end());
    } else if (starts_with(arg, "--allow=", value)) {
      // Splits at the last '=', so a library name may hold one itself. An empty symbol list, as in
      // "LIB=", still adds the library, which then takes up an ordinal.
      size_t equals = value.rfind('=');
      if (equals == std::string_view::npos) return fail(fmt::format("bad --allow {}", value));
      LinkLibrary& library = library_named(options, value.substr(0, equals));
      for (std::string& name : split(value.substr(equals + 1), ',')) library.symbols.push_back(std::move(name));
    } else if (starts_with(arg, "--imports=", value)) {
      auto bytes = zuk::platform::read_whole_file(std::string(value));
      if (!bytes) return fail(fmt::format("{}: {}", value, bytes.error().message));
      std::string text(bytes->begin(), bytes->end());
      for (const std::string& line : split(text, '\n')) {
        auto words = split(line, ' ');
        // The empty check must come first, as a blank line has no words[0]. Only a '#' that opens
        // the line's first word marks a comment; after a symbol it makes a third word, which is
        // refused below.
        if (words.empty() || words[0][0] == '#') continue;
        if (words.size() != 2) return fail(fmt::format("{}: bad line {}", value, line));
        library_named(options, words[0]).symbols.push_back(words[1]);
      }
    } else if (starts_with(arg, "--place=", value)) {
      size_t equals = value.rfind('=');
      // The npos test must come before substr: npos + 1 wraps to 0, and the whole text would be
      // parsed as the address. A missing '=' and a bad number share the error below.
      auto address = equals == std::string_view::npos ? std::nullopt : zuk::parse_hex_u32(value.substr(equals + 1));
      if (!address) return fail(fmt::format("bad --place {}", value));
      options.placements.push_back({std::string(value.substr(0, equals)), *address});
    } else if (!arg.empty() && arg[0] == '-') {
      return fail(fmt::format("unknown option {}", arg));
    } else {
      auto bytes = zuk::platform::read_whole_file(std::string(arg));
      if (!bytes) return fail(fmt::format("{}: {}", arg, bytes.error().message));
      options.objects.push_back({std::string(arg), std::move(*bytes)});
    }
  }
  // Tested after the loop, so a bad argument is reported before a missing -o.
  if (output.empty()) return fail("no output (-o)");

  auto linked = zuk::test::link_image(options);
  if (!linked) return fail(linked.error().message);
  if (auto status = zuk::platform::write_whole_file(output, linked->image); !status) {
    return fail(fmt::format("{}: {}", output, status.error().message));
  }
  // The image is already written here, so a map that can't be written gives exit code 1 but leaves
  // the new image in place.
  if (!map_path.empty()) {
    std::string text = zuk::test::format_link_map(linked->map);
    if (auto status = zuk::write_text_file(map_path, text); !status) {
      return fail(fmt::format("{}: {}", map_path, status.error().message));
    }
  }
  return 0;
}
