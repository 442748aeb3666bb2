#pragma once

// Host calls into guest code. Each runs on the game thread; a stop the guest
// records stays in the record for the caller to read.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "core/cpu.h"

namespace zuk::run {

struct RuntimeState;
struct GuestMemory;

// Where host code finds guest code to run: the bound library in a run; a
// test serves host functions in its place.
class GameCode {
 public:
  virtual ~GameCode() = default;
  // Whether the address has code to run.
  virtual bool has_code(uint32_t address) const = 0;
  // Runs the code at the address on the record as it is; where there is
  // none, stops the record as untranslated code (kind 2) at the address.
  virtual void run(Cpu& cpu, uint32_t address) const = 0;
};

// The bound library, or the code a test installed.
const GameCode& game_code();

// From now on guest code comes from `code`, which must outlive its use;
// null goes back to the bound library.
void install_game_code(const GameCode* code);

// A record as guest code starts in it: the arguments in r0-r3, sp at the top
// of the main stack, r15 the address, everything else zero.
Cpu fresh_cpu(const GuestMemory& memory, uint32_t address, std::array<uint32_t, 4> args);

// Runs the code at the address on the record as it is (game_code()).
void enter_guest(Cpu& cpu, uint32_t address);

// Runs the guest function on the running record with up to four arguments
// and gives r0; r0-r3, r12 and lr are as they were afterwards, and a stop
// stays in the record.
uint32_t call_guest_function(Cpu& cpu, uint32_t address, std::span<const uint32_t> args);

// Runs the guest function on a fresh record; a stop becomes its message.
Result<uint32_t> run_guest_function(const RuntimeState& state, uint32_t address, std::array<uint32_t, 4> args);

struct GuestComparator {
  Cpu& cpu;
  uint32_t compare = 0;
  uint32_t base = 0;
  uint32_t size = 0;
};

// A stable sort of element indexes: i before j when the guest compare
// function gives a negative r0 for the elements at i and j. Safe whatever
// the guest function answers; once the record holds a stop, the function is
// not called again and the list is left as some order of its indexes.
void sort_with_guest_comparator(std::vector<uint32_t>& indexes, const GuestComparator& comparator);

}  // namespace zuk::run
