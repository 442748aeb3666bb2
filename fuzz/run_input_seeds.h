#pragma once

// Seeds of the fuzzers of zuk-run's option scripts, settings and save
// files, written from the rows of their unit tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zuk::fuzz {

struct FuzzerSeeds {
  std::string fuzzer;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
};

// Empty when a file the seeds are read from is missing; `error` then says
// which.
std::vector<FuzzerSeeds> run_input_seeds(std::string& error);

}  // namespace zuk::fuzz
