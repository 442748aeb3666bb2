#pragma once

// Guest memory: the one accessor for the 4 GiB guest address space.
//
// Guest address a lies at host byte base + a. Single values wrap as the
// guest's own accesses do: an access that crosses 0xFFFFFFFF continues at
// guest 0, byte by byte; every other access is a plain copy. Ranges that host
// code copies, allocates for or hands on in one piece come from bytes(),
// which refuses a range that passes 4 GiB instead of wrapping it.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"

struct Cpu;

namespace zuk::run {

// The guest is little-endian, and so are the hosts we build for: values are
// copied as they lie.
static_assert(std::endian::native == std::endian::little);

inline constexpr uint64_t GUEST_MEMORY_SIZE = uint64_t(1) << 32;

struct GuestMemory {
  uint8_t* base = nullptr;

  // The memory a compiled record works on.
  static GuestMemory of(const Cpu& cpu);

  // The host byte of one guest address; only for single bytes or ranges
  // that bytes() has checked.
  uint8_t* host(uint32_t address) const { return base + address; }

  uint8_t read_u8(uint32_t address) const { return base[address]; }
  uint16_t read_u16(uint32_t address) const { return load<uint16_t>(address); }
  uint32_t read_u32(uint32_t address) const { return load<uint32_t>(address); }
  uint64_t read_u64(uint32_t address) const { return load<uint64_t>(address); }
  float read_f32(uint32_t address) const { return std::bit_cast<float>(load<uint32_t>(address)); }
  double read_f64(uint32_t address) const { return std::bit_cast<double>(load<uint64_t>(address)); }

  void write_u8(uint32_t address, uint8_t value) const { base[address] = value; }
  void write_u16(uint32_t address, uint16_t value) const { store(address, value); }
  void write_u32(uint32_t address, uint32_t value) const { store(address, value); }
  void write_u64(uint32_t address, uint64_t value) const { store(address, value); }
  void write_f32(uint32_t address, float value) const { store(address, std::bit_cast<uint32_t>(value)); }
  void write_f64(uint32_t address, double value) const { store(address, std::bit_cast<uint64_t>(value)); }

  // The guest bytes [address, address + length); nothing when the range
  // passes the end of guest memory.
  std::optional<std::span<uint8_t>> bytes(uint32_t address, uint64_t length) const {
    if (uint64_t(address) + length > GUEST_MEMORY_SIZE) return std::nullopt;
    return std::span<uint8_t>(base + address, size_t(length));
  }

  // Copies the bytes to the address; fails, writing nothing, when they
  // would pass the end of guest memory.
  Status write_bytes(uint32_t address, std::span<const uint8_t> bytes) const;

  // The guest's C string at the address: the bytes up to the first NUL, at
  // most `max` of them, the address wrapping at 4 GiB; invalid UTF-8 is
  // replaced. Never fails.
  std::string cstring(uint32_t address, uint32_t max) const;

  // As cstring, for texts that may be long: at most `max` bytes, and never
  // past the top of guest memory, where the text ends instead of wrapping.
  std::string long_cstring(uint32_t address, uint64_t max) const;

 private:
  // True when the value's bytes run past 0xFFFFFFFF.
  template <typename T>
  static bool wraps(uint32_t address) {
    return address > UINT32_MAX - (sizeof(T) - 1);
  }

  template <typename T>
  T load(uint32_t address) const {
    uint8_t raw[sizeof(T)];
    if (!wraps<T>(address)) {
      std::memcpy(raw, base + address, sizeof(T));
    } else {
      for (uint32_t i = 0; i < sizeof(T); ++i) raw[i] = base[uint32_t(address + i)];
    }
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  }

  template <typename T>
  void store(uint32_t address, T value) const {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if (!wraps<T>(address)) {
      std::memcpy(base + address, raw, sizeof(T));
    } else {
      for (uint32_t i = 0; i < sizeof(T); ++i) base[uint32_t(address + i)] = raw[i];
    }
  }
};

inline constexpr std::string_view NO_GUEST_MEMORY = "could not allocate 4 GiB of guest memory";

// Zero-filled, never released; an access past its end faults.
Result<GuestMemory> reserve_guest_memory();

}  // namespace zuk::run
