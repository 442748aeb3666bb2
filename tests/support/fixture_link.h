#pragma once

// A linker for clang's armv7 Mach-O objects, for test fixtures only: links
// them into an executable or a dylib at a chosen base, laid out as the phone's
// binaries are (symbol stubs, lazy and non-lazy pointers, dyld rebase, bind,
// lazy-bind and export information, symbol and indirect symbol tables), and
// reports where it put everything in a link map.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuk::test {

inline constexpr uint32_t DEFAULT_EXECUTABLE_BASE = 0x1000;
inline constexpr std::string_view LIBSYSTEM_INSTALL_NAME = "/usr/lib/libSystem.B.dylib";

// One LC_LOAD_DYLIB; its ordinal is its position in the list plus 1.
struct LinkLibrary {
  std::string install_name;
  // The undefined names this library may resolve.
  std::vector<std::string> symbols;
};

struct LinkObject {
  std::string name;
  std::vector<uint8_t> bytes;
};

// A named function put at a chosen guest address.
struct Placement {
  std::string symbol;
  uint32_t address = 0;
};

struct LinkOptions {
  // Set: a dylib with this install name; empty: an executable.
  std::string install_name;
  // The __TEXT address (an executable maps page zero below it).
  uint32_t base = DEFAULT_EXECUTABLE_BASE;
  std::string entry = "_main";
  std::vector<LinkObject> objects;
  std::vector<LinkLibrary> libraries;
  std::vector<Placement> placements;
};

struct MapSection {
  std::string segname;
  std::string sectname;
  uint32_t addr = 0;
  uint32_t size = 0;
};

struct MapSymbol {
  std::string name;
  // Bit 0 clear; `thumb` tells the mode of a function.
  uint32_t addr = 0;
  bool thumb = false;
  bool global = false;
};

// A stub, lazy pointer or non-lazy pointer slot and the import it serves.
struct MapSlot {
  std::string name;
  uint32_t addr = 0;
};

struct MapBind {
  std::string name;
  uint32_t addr = 0;
  int32_t ordinal = 0;
  int64_t addend = 0;
  bool lazy = false;
};

struct MapExport {
  std::string name;
  // Absolute address; bit 0 set for Thumb functions.
  uint32_t addr = 0;
};

struct MapVeneer {
  uint32_t addr = 0;
  // Bit 0 set for a Thumb target.
  uint32_t target = 0;
};

struct LinkMap {
  std::vector<MapSection> sections;
  std::vector<MapSymbol> symbols;
  std::vector<MapSlot> stubs;
  std::vector<MapSlot> lazy_pointers;
  std::vector<MapSlot> pointers;
  std::vector<MapBind> binds;
  std::vector<uint32_t> rebases;
  std::vector<MapExport> exports;
  std::vector<MapVeneer> veneers;
  std::optional<uint32_t> entry;

  const MapSymbol* find_symbol(std::string_view name) const;
  const MapSection* find_section(std::string_view segname, std::string_view sectname) const;
};

struct LinkResult {
  std::vector<uint8_t> image;
  LinkMap map;
};

Result<LinkResult> link_image(const LinkOptions& options);

// One line per item, e.g. "symbol _main 0x2000 thumb global"; parse_link_map
// reads it back.
std::string format_link_map(const LinkMap& map);
Result<LinkMap> parse_link_map(std::string_view text);

// What an already linked dylib offers to images linked against it.
struct DylibInterface {
  std::string install_name;
  std::vector<std::string> exports;
};

Result<DylibInterface> read_dylib_interface(std::span<const uint8_t> bytes);

}  // namespace zuk::test
