#pragma once

// Helpers shared by the data_*.cpp files only.

#include <cstdint>
#include <vector>

#include "functions/code_impl.h"

namespace zuk {

struct ArmLiteral {
  // The literal word, and the first instruction that loads it.
  uint32_t address = 0;
  uint32_t loaded_at = 0;
};

// What the ARM split checks need of one function, decoded once.
struct ArmFunctionIndex {
  uint32_t start = 0;
  // By address, one per literal word.
  std::vector<ArmLiteral> literals;
  // Targets of the conditional and unconditional B words, sorted.
  std::vector<uint32_t> branch_targets;

  // Whether an instruction below t loads the literal word at `address`.
  bool literal_below(uint32_t address, uint32_t t) const;
  // The last instruction before t, literal words skipped.
  uint32_t last_instruction_before(uint32_t t) const;
};

ArmFunctionIndex index_arm_function(const GuestReader& reader, uint32_t start, uint32_t end);
bool arm_code_ends_before(const GuestReader& reader, const ArmFunctionIndex& index, uint32_t t, bool thumb);
bool arm_literal_target_starts_function(const GuestReader& reader, const ArmFunctionIndex& index, uint32_t t,
                                        bool thumb);

}  // namespace zuk
