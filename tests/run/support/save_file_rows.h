#pragma once

// Save files for the save-pair tests: a builder of the game's save layout,
// the save-check rows (bytes and verdict) and the save-pair rows (which of
// two differing files the game reads, and where the other goes). The
// fuzzers' seeds are written from them too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "system/fs.h"

namespace zuk::test {

inline constexpr size_t SAVE_RECORD = 825;

// A save of 22 records with the given name lengths (0 when absent) and
// in-use flags, without its checksum.
inline std::vector<uint8_t> save_file(std::vector<size_t> name_lengths, std::vector<size_t> in_use = {}) {
  name_lengths.resize(22, 0);
  std::vector<uint8_t> bytes = {1};
  for (size_t r = 0; r < 22; ++r) {
    std::vector<uint8_t> record(SAVE_RECORD + name_lengths[r], 0);
    for (size_t i = 0; i < name_lengths[r]; ++i) record[13 + i] = 'n';
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  size_t at = 1;
  for (size_t r = 0; r < 22; ++r) {
    if (std::find(in_use.begin(), in_use.end(), r) != in_use.end()) bytes[at] = 1;
    at += SAVE_RECORD + name_lengths[r];
  }
  return bytes;
}

// The checksum over everything before it, then a last byte.
inline std::vector<uint8_t> with_checksum(std::vector<uint8_t> bytes) {
  const uint32_t sum = uint32_t(adler32(adler32(0, nullptr, 0), bytes.data(), uInt(bytes.size())));
  for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(sum >> (8 * i)));
  bytes.push_back(0x5A);
  return bytes;
}

struct SaveCheckRow {
  const char* name;
  std::vector<uint8_t> bytes;
  run::SaveCheck check;
};

inline std::vector<SaveCheckRow> save_check_rows() {
  using run::SaveCheck;
  std::vector<uint8_t> bad_sum = with_checksum(save_file({}));
  bad_sum[bad_sum.size() - 3] ^= 1;
  std::vector<uint8_t> version_2 = with_checksum(save_file({}));
  version_2[0] = 2;
  std::vector<uint8_t> no_nul = save_file({});
  for (size_t i = 13; i < 45; ++i) no_nul[1 + 3 * SAVE_RECORD + i] = 'x';
  // The last record ends inside the checksum field: still fine.
  std::vector<uint8_t> short_last = save_file({});
  short_last.resize(short_last.size() - 6);
  std::vector<uint8_t> overlapping = save_file({});
  overlapping.resize(overlapping.size() - 3);
  return {
      {"empty", {}, SaveCheck::Invalid},
      {"four bytes", {1, 1, 0, 0}, SaveCheck::Invalid},
      {"five bytes with the empty checksum", {1, 1, 0, 0, 0}, SaveCheck::Invalid},
      {"no record in use", with_checksum(save_file({})), SaveCheck::ValidEmpty},
      {"records with names", with_checksum(save_file({31, 0, 5}, {2})), SaveCheck::ValidWithData},
      {"a wrong checksum", bad_sum, SaveCheck::Invalid},
      {"another version", version_2, SaveCheck::Invalid},
      {"a name without a NUL", with_checksum(no_nul), SaveCheck::Invalid},
      {"the last record short", with_checksum(short_last), SaveCheck::Invalid},
      {"the checksum inside the last record", with_checksum(overlapping), SaveCheck::ValidEmpty},
  };
}

enum class SaveKind { Missing, Invalid, Empty, Data };

// A save of that kind; `variant` tells two of one kind apart.
inline std::vector<uint8_t> save_of(SaveKind kind, uint8_t variant) {
  switch (kind) {
    case SaveKind::Invalid: return {9, variant};
    case SaveKind::Empty: return with_checksum(save_file({variant}));
    case SaveKind::Data: return with_checksum(save_file({variant}, {0}));
    case SaveKind::Missing: break;
  }
  return {};
}

// savedata1 is save_of(first, 1), savedata2 save_of(second, 2).
struct SavePairRow {
  const char* name;
  SaveKind first;
  SaveKind second;
  // savedata1's time minus savedata2's.
  int64_t seconds;
  // Names already in Documents.
  std::vector<std::string> taken;
  std::string line;
  std::vector<std::string> after;
  // savedata2's time after SAVE_PAIR_TIME.
  int64_t second_after = 0;
};

// savedata2's time in the rows, seconds since 1970 (2020-09-13).
inline constexpr int64_t SAVE_PAIR_TIME = 1600000000;

inline std::vector<SavePairRow> save_pair_rows() {
  using enum SaveKind;
  const std::string s1 = "savedata1.i3d", s2 = "savedata2.i3d";
  return {
      {"only savedata1", Data, Missing, 0, {}, "", {s1}},
      {"both invalid", Invalid, Invalid, 0, {}, "", {s1, s2}},
      {"savedata2 invalid", Data, Invalid, 0, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}},
      {"savedata2 invalid, .old taken", Data, Invalid, 0, {s2 + ".old"},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old2, the game reads savedata1.i3d",
       {s1, s2 + ".old", s2 + ".old2"}},
      {"savedata1 invalid", Invalid, Empty, 0, {s1 + ".old", s1 + ".old2"},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old3, the game reads savedata2.i3d",
       {s1 + ".old", s1 + ".old2", s1 + ".old3", s2}},
      {"data wins over empty", Empty, Data, 100, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
      {"both with data, savedata1 5 s newer", Data, Data, 5, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
      {"both with data, savedata1 10 s newer", Data, Data, 10, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}},
      {"both empty, savedata2 newer", Empty, Empty, -30, {},
       "save: two save files; savedata1.i3d put aside as savedata1.i3d.old, the game reads savedata2.i3d",
       {s1 + ".old", s2}},
      // Past 2262 a time no longer fits 64 bits of nanoseconds.
      {"both with data, savedata1 from 2300", Data, Data, 10413792000 - SAVE_PAIR_TIME, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}},
      // 2200 and 1902 lie further apart than 64 bits of nanoseconds.
      {"both with data, savedata1 from 2200, savedata2 from 1902", Data, Data, 7258118400 + 2145916800, {},
       "save: two save files; savedata2.i3d put aside as savedata2.i3d.old, the game reads savedata1.i3d",
       {s1, s2 + ".old"}, -2145916800 - SAVE_PAIR_TIME},
  };
}

}  // namespace zuk::test
