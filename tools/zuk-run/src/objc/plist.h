#pragma once

// Property lists, XML or binary, read into a tree of our own so that no
// libplist type reaches the rest of the runtime. Binary lists are read by
// our own bounded reader, XML ones by libplist.
//
// Known gap: every integer is kept as 64 bits (libplist 2.2 keeps them
// unsigned, and the binary reader keeps the low half of a 16-byte one), so
// an integer of 2^63 or more comes out negative here.
// TODO: an integer kind that can say "does not fit" ends this.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace zuk::run {

struct PlistEntry;

// Keys in the order the file gives them.
using PlistDictionary = std::vector<PlistEntry>;

// Seconds since 2001-01-01 00:00 UTC, to the microsecond.
struct PlistDate {
  double seconds = 0;
  bool operator==(const PlistDate&) const = default;
};

struct PlistData {
  std::vector<uint8_t> bytes;
  bool operator==(const PlistData&) const = default;
};

// A keyed archive's object reference.
struct PlistUid {
  uint64_t value = 0;
  bool operator==(const PlistUid&) const = default;
};

struct PlistValue;
using PlistArray = std::vector<PlistValue>;

struct PlistValue {
  using Variant =
      std::variant<PlistDictionary, PlistArray, std::string, int64_t, double, bool, PlistDate, PlistData, PlistUid>;
  Variant value;

  // Out of line: the containers need PlistEntry complete.
  PlistValue();
  PlistValue(Variant v);
  PlistValue(const PlistValue&);
  PlistValue(PlistValue&&) noexcept;
  PlistValue& operator=(const PlistValue&);
  PlistValue& operator=(PlistValue&&) noexcept;
  ~PlistValue();

  // The value of the first entry named `key`; null when there is none or
  // this is no dictionary.
  const PlistValue* find(std::string_view key) const;
  // Null unless this is a text.
  const std::string* text() const;
};

struct PlistEntry {
  std::string key;
  PlistValue value;
};

// The tree of an XML or binary property list; an error when the bytes are
// neither. Lists nested more than 512 arrays and dictionaries deep are
// refused with plist_too_deep_text(), XML ones before libplist reads them.
Result<PlistValue> parse_plist(std::span<const uint8_t> bytes);

// "not a property list: nested deeper than 512": a list that may be sound
// but is deeper than we read.
std::string plist_too_deep_text();

}  // namespace zuk::run
