/*
 * Runs each case of a family of ARM or Thumb code twice from the same registers and data, once in
 * Unicorn and once as translated C compiled into a shared library, and reports differences as test
 * failures. Bench first lays all code out in one image, translates it, compiles and loads the
 * result, and sets up Unicorn; these steps depend on each other in that order. The case loop then
 * refills the data window for both sides, runs them and compares registers, flags and memory.
 * Import stubs reach their host versions through callbacks that find the family in a global. The
 * BenchRng methods at the end draw values and start states weighted towards edge cases.
 */
#include "recomp/bench.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include "rc_cpu.h"
#include "recomp/recomp.h"
#include "recomp/recomp_fixture.h"
#include "support/run_tool.h"

namespace zuk::test {
namespace {

// The bench fills in a Cpu that the separately compiled library then works on, so both must agree
// on its layout; a change in size stops the build here.
static_assert(sizeof(Cpu) == 360);

constexpr uint64_t GUEST_SPACE = 1ull << 32;
// Room past the top of the guest space: a 4-byte access at 0xFFFFFFFE ends two bytes beyond 4 GiB
// and still hits mapped memory.
constexpr uint64_t GUARD = 1ull << 16;
constexpr uint32_t PAGE = 0x1000;
// Reported disagreements per family; the rest are only counted.
constexpr int REPORTED_FAILURES = 8;
// Enough for the loops and calls of one case; a case that runs away stops here.
constexpr size_t UNICORN_STEPS = 4096;

// An ARM branch counts words from its own address plus 8. A branch to itself gives -8 / 4 = -2, or
// 0xFFFFFE in 24 bits, hence 0xEAFFFFFE. The distance is masked, not checked, so the target must
// lie within about 32 MB.
uint32_t branch_to(uint32_t from, uint32_t to) { return 0xEA000000u | (((to - (from + 8)) >> 2) & 0x00FFFFFFu); }

// B.W from a Thumb address, as the word that holds its two halfwords.
uint32_t thumb_branch_to(uint32_t from, uint32_t to) {
  // Thumb counts halfwords from the address plus 4; the 24 bits kept reach about 16 MB either way.
  uint32_t off = ((to - (from + 4)) >> 1) & 0xFFFFFFu;
  // The two bits below the sign are stored inverted and XORed with it. A branch to itself has off
  // = 0xFFFFFE, so s, j1 and j2 are all 1 and the halfwords are 0xF7FF and 0xBFFE.
  uint32_t s = off >> 23, j1 = 1 ^ ((off >> 22) & 1) ^ s, j2 = 1 ^ ((off >> 21) & 1) ^ s;
  uint32_t hw1 = 0xF000u | s << 10 | ((off >> 11) & 0x3FFu);
  uint32_t hw2 = 0x9000u | j1 << 13 | j2 << 11 | (off & 0x7FFu);
  // The first halfword goes in the low half because the word is stored little-endian and Thumb
  // fetches the lower address first.
  return hw1 | hw2 << 16;
}

std::string listing(const std::vector<uint32_t>& words, uint32_t addr, bool thumb) {
  return thumb ? disassemble_thumb(words, addr) : disassemble_arm(words, addr);
}

// Leaves exact multiples alone: with a unit of 0x1000, 0x1000 stays and 0x1001 becomes 0x2000. The
// sum must not overflow 32 bits.
uint32_t round_up(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

// The family whose import stubs the lookup-miss callback serves.
const BenchFamily* serving = nullptr;

// The runtime's callbacks, reduced to what the bench needs: calls that leave
// a case (its fall-through exit or a jump to BENCH_RETURN) just come back,
// and import stubs, called directly or through a register, run their host version.
void serve_import(Cpu* c, uint32_t addr) {
  if (!serving) return;
  for (const BenchImport& import : serving->imports) {
    // A call to a Thumb stub may carry bit 0 in its address, so it is dropped before the match;
    // the addresses in the family's list must be even.
    if (import.addr == (addr & ~1u) && import.serve) import.serve(c);
  }
}
void bench_lookup_miss(Cpu* c, uint32_t addr) { serve_import(c, addr); }
void bench_call_address(Cpu* c, uint32_t addr) { serve_import(c, addr); }
uint32_t bench_trap(Cpu*, uint32_t) { return 0; }

// Maps the whole 32-bit guest space, so that a guest address is simply an offset from base. Pages
// take memory only once touched, and untouched ones read as zero. A failed mapping leaves base
// null, which run() checks. Copying is deleted because two owners would unmap the same range.
struct GuestMemory {
  uint8_t* base = nullptr;
  GuestMemory() {
    void* p =
        mmap(nullptr, GUEST_SPACE + GUARD, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) base = static_cast<uint8_t*>(p);
  }
  ~GuestMemory() {
    if (base) munmap(base, GUEST_SPACE + GUARD);
  }
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;
};

struct Library {
  void* handle = nullptr;
  ~Library() {
    if (handle) dlclose(handle);
  }
};

struct Unicorn {
  uc_engine* uc = nullptr;
  ~Unicorn() {
    if (uc) uc_close(uc);
  }
};

std::string state_text(const BenchState& s, bool vfp) {
  std::string text;
  for (int i = 0; i < 15; ++i) text += fmt::format("{}r{}={:#010x}", i % 5 == 0 ? "\n  " : " ", i, s.r[i]);
  text += fmt::format("\n  nzcv={}{}{}{}", s.n, s.z, s.c, s.v);
  if (!vfp) return text;
  text += fmt::format(" fpscr={:#010x}", s.fpscr);
  for (int i = 0; i < 32; ++i) {
    // The odd word is the high half of a D register, so it is printed first.
    text += fmt::format("{}d{}={:08x}{:08x}", i % 4 == 0 ? "\n  " : " ", i, s.ext[2 * i + 1], s.ext[2 * i]);
  }
  return text;
}

// What one side ended with.
struct Outcome {
  BenchState state;
  std::vector<uint8_t> data;
};

// Lists only what differs, so an empty result means agreement; run_case relies on that. FPSCR bits
// outside fpscr_mask are ignored, and without vfp neither the extension registers nor FPSCR are
// compared.
std::string diff_text(const Outcome& unicorn, const Outcome& translated, bool vfp, uint32_t fpscr_mask) {
  std::string text;
  auto line = [&](const std::string& name, uint64_t u, uint64_t t) {
    if (u != t) text += fmt::format("  {:<9} unicorn {:#010x}  translated {:#010x}  <<\n", name, u, t);
  };
  for (int i = 0; i < 15; ++i) {
    if (unicorn.state.r[i] != translated.state.r[i])
      line(fmt::format("r{}", i), unicorn.state.r[i], translated.state.r[i]);
  }
  line("n", unicorn.state.n, translated.state.n);
  line("z", unicorn.state.z, translated.state.z);
  line("c", unicorn.state.c, translated.state.c);
  line("v", unicorn.state.v, translated.state.v);
  if (vfp) {
    for (int i = 0; i < 64; ++i) {
      if (unicorn.state.ext[i] != translated.state.ext[i])
        line(fmt::format("ext[{}]", i), unicorn.state.ext[i], translated.state.ext[i]);
    }
    line("fpscr", unicorn.state.fpscr & fpscr_mask, translated.state.fpscr & fpscr_mask);
  }
  if (unicorn.data == translated.data) return text;
  // Reached only when the windows differ somewhere. The 4-byte steps need BENCH_DATA_SIZE to be a
  // multiple of 4, or the last copy would run past the end.
  for (uint32_t off = 0; off < BENCH_DATA_SIZE; off += 4) {
    uint32_t u, t;
    std::memcpy(&u, &unicorn.data[off], 4);
    std::memcpy(&t, &translated.data[off], 4);
    if (u != t) line(fmt::format("[{:x}]", BENCH_DATA + off), u, t);
  }
  return text;
}

// Made for a single run(): build_image appends to functions_, so a second run would enter each
// function twice. The family is held by reference and must outlive the object.
class Bench {
 public:
  explicit Bench(const BenchFamily& family) : family_(family) {}

  void run() {
    fmt::print("bench {}: seed {:#x}, {} cases\n", family_.name, family_.seed, family_.cases.size());
    // Each step reports its own failure, so run() only has to stop.
    if (!build_image() || !translate() || !compile() || !start_unicorn()) return;
    if (!memory_.base) {
      ADD_FAILURE() << "no guest memory";
      return;
    }
    // Code is copied once, while the data window is refilled for each case. Cases should therefore
    // store only inside the window: changes elsewhere would carry over to later cases and are not
    // compared.
    std::memcpy(memory_.base + BENCH_RETURN, return_page_.data(), PAGE);
    std::memcpy(memory_.base + image_start_, image_bytes_.data(), image_bytes_.size());
    int failures = 0;
    serving = &family_;
    for (size_t i = 0; i < family_.cases.size(); ++i) {
      // A case that could not be translated has no text and was already reported by translate().
      if (!translation_.texts.contains(bench_case_addr(i))) continue;
      std::string report = run_case(i);
      if (report.empty()) continue;
      if (++failures <= REPORTED_FAILURES) ADD_FAILURE() << report;
    }
    serving = nullptr;
    if (failures > REPORTED_FAILURES)
      ADD_FAILURE() << fmt::format("{} more disagreements", failures - REPORTED_FAILURES);
  }

 private:
  bool build_image() {
    BenchRng rng(family_.seed ^ 0x5bd1e995u);
    image_start_ = BENCH_CODE;
    uint32_t end = round_up(bench_case_addr(family_.cases.size()) + BENCH_CODE_MARGIN, PAGE);
    image_bytes_.resize(end - image_start_);
    // Bytes that no code covers keep this noise. It comes from the family's seed, so it is the
    // same in each run, and both sides load the same copy.
    for (auto& b : image_bytes_) b = uint8_t(rng.u32());
    auto put = [&](uint32_t addr, uint32_t w) {
      for (int k = 0; k < 4; ++k) image_bytes_[addr - image_start_ + k] = uint8_t(w >> (8 * k));
    };
    for (size_t i = 0; i < family_.cases.size(); ++i) {
      const BenchCase& c = family_.cases[i];
      // The extra word is the exit branch that is put behind each case; it has to fit in the
      // stride as well.
      if (c.words.empty() || (c.words.size() + 1) * 4 > BENCH_CASE_STRIDE) {
        ADD_FAILURE() << fmt::format("case {} has {} words", i, c.words.size());
        return false;
      }
      uint32_t addr = bench_case_addr(i);
      for (size_t k = 0; k < c.words.size(); ++k) put(addr + 4 * uint32_t(k), c.words[k]);
      uint32_t end = addr + 4 * uint32_t(c.words.size());
      // The exit must be in the case's own instruction set, since execution falls into it without
      // a mode switch.
      put(end, c.thumb ? thumb_branch_to(end, BENCH_RETURN) : branch_to(end, BENCH_RETURN));
      // The length leaves out the exit branch: for the translator the case ends at its last own
      // word.
      functions_.push_back({addr, 4 * uint32_t(c.words.size()), c.thumb});
      starts_[addr] = c.thumb;
    }
    auto in_library = [](uint32_t addr, size_t words) {
      return addr % 4 == 0 && addr >= BENCH_LIBRARY && words * 4 <= BENCH_LIBRARY + BENCH_LIBRARY_SIZE - addr;
    };
    for (const BenchFunction& f : family_.functions) {
      if (f.words.empty() || !in_library(f.addr, f.words.size())) {
        ADD_FAILURE() << fmt::format("function {:#x} lies outside the library", f.addr);
        return false;
      }
      for (size_t k = 0; k < f.words.size(); ++k) put(f.addr + 4 * uint32_t(k), f.words[k]);
      functions_.push_back({f.addr, 4 * uint32_t(f.words.size()), f.thumb});
      starts_[f.addr] = f.thumb;
    }
    std::vector<ImageImport> imports;
    for (const BenchImport& import : family_.imports) {
      // Thumb stubs may sit at a halfword.
      uint32_t first = import.addr & ~3u;
      // A stub at a halfword straddles one more word: two words at an address ending in 2 cover
      // bytes 2 to 9, which touches three words counted from first.
      if (!in_library(first, import.words.size() + (import.addr != first))) {
        ADD_FAILURE() << fmt::format("import stub {:#x} lies outside the library", import.addr);
        return false;
      }
      for (size_t k = 0; k < import.words.size(); ++k) {
        for (int b = 0; b < 4; ++b) {
          image_bytes_[import.addr + 4 * uint32_t(k) + b - image_start_] = uint8_t(import.words[k] >> (8 * b));
        }
      }
      // Stubs are not added to functions_, so they are not handed over for translation. Unicorn
      // executes their words while the translated side calls serve, so the two must have the same
      // effect.
      imports.push_back({fmt::format("{:#x}", import.addr), ImportKind::Stub, import.name});
    }
    uint32_t text_start = bench_case_addr(0);
    image_ = code_image(image_start_, image_bytes_, text_start, bench_case_addr(family_.cases.size()) - text_start);
    // Has to follow the assignment of image_, which would overwrite the list.
    image_.imports = std::move(imports);
    return_page_.assign(PAGE, 0);
    for (uint32_t off = 0; off < PAGE; off += 4) {
      uint32_t loop = 0xEAFFFFFEu;  // b .
      std::memcpy(&return_page_[off], &loop, 4);
    }
    return true;
  }

  bool translate() {
    // Needs starts_ and the image's imports complete, so that calls between cases, functions and
    // stubs can be resolved.
    TranslatorContext context = context_for(image_, starts_);
    context.stub_imports = map_stub_imports(image_);
    context.switch_tables = family_.switch_tables;
    translation_ = translate_function(context, functions_);
    // A failure here does not end the run; the cases that did translate are still compared.
    for (const auto& [addr, reason] : translation_.failures) {
      if (addr < bench_case_addr(0)) {
        ADD_FAILURE() << fmt::format("{} function {:#x} not translated: {}", family_.name, addr, reason);
        continue;
      }
      // Undoes bench_case_addr to get the case number back from the address.
      size_t i = (addr - bench_case_addr(0)) / BENCH_CASE_STRIDE;
      ADD_FAILURE() << fmt::format("{} case {} not translated: {}\n{}", family_.name, i, reason,
                                   listing(family_.cases[i].words, addr, family_.cases[i].thumb));
    }
    return true;
  }

  bool compile() {
    // One folder per family keeps the generated sources and libraries of different families apart.
    std::filesystem::path dir = std::filesystem::path(ZUK_BENCH_DIR) / family_.name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream(dir / "rc_funcs_000.c") << generated_code_file(translation_.texts, starts_);
    std::ofstream(dir / "rc_table.c") << generated_table_file(translation_.texts, starts_);
    std::filesystem::path library = dir / "rc_game.so";
    // With the trap option, undefined behaviour in the generated C stops the process instead of
    // passing with a chance result. The string ends in -o, so the output path has to come right
    // after it.
    std::string args = fmt::format(
        "-shared -fPIC -O0 -fsanitize=undefined -fsanitize-trap=undefined -fvisibility=hidden -I'{0}' "
        "'{0}/rc_runtime.c' '{1}/rc_funcs_000.c' '{1}/rc_table.c' -lm -o",
        ZUK_RUNTIME_DIR, dir.string());
    ToolRun run = run_tool(ZUK_CC, args, library);
    if (run.status != 0) {
      ADD_FAILURE() << "compiling the bench library failed:\n" << run.output;
      return false;
    }
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a case.
    // RTLD_LOCAL keeps the symbols private, as each family's library defines the same names.
    lib_.handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_.handle) {
      ADD_FAILURE() << dlerror();
      return false;
    }
    auto init = reinterpret_cast<uint32_t (*)(const DllInitRecord*)>(dlsym(lib_.handle, "rc_dll_init"));
    lookup_ = reinterpret_cast<RcFn (*)(uint32_t)>(dlsym(lib_.handle, "rc_lookup"));
    if (!init || !lookup_) {
      ADD_FAILURE() << "bench library lacks its exports";
      return false;
    }
    // The callbacks must be in place before the first case runs, because translated code leaves a
    // case through them.
    DllInitRecord record{32, bench_lookup_miss, bench_call_address, bench_trap};
    if (init(&record) != 1) {
      ADD_FAILURE() << "rc_dll_init refused the callbacks";
      return false;
    }
    return true;
  }

  bool start_unicorn() {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) {
      ADD_FAILURE() << "uc_open failed";
      return false;
    }
    // Stored at once, so that the engine is closed on the failure paths too.
    unicorn_.uc = uc;
    // The model has to be chosen before the engine is first used; mapping memory already counts as
    // use.
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_A8);
    // Only these three ranges exist for Unicorn. A case that touches another address ends with an
    // error, although the translated side has the whole space mapped.
    bool ok = uc_mem_map(uc, BENCH_RETURN, PAGE, UC_PROT_ALL) == UC_ERR_OK &&
              uc_mem_map(uc, image_start_, image_bytes_.size(), UC_PROT_ALL) == UC_ERR_OK &&
              uc_mem_map(uc, BENCH_DATA, BENCH_DATA_SIZE, UC_PROT_ALL) == UC_ERR_OK &&
              uc_mem_write(uc, BENCH_RETURN, return_page_.data(), PAGE) == UC_ERR_OK &&
              uc_mem_write(uc, image_start_, image_bytes_.data(), image_bytes_.size()) == UC_ERR_OK;
    // Full access to coprocessors 10 and 11, then VFP on.
    uint32_t cpacr = 0x00F00000, fpexc = 0x40000000;
    ok = ok && uc_reg_write(uc, UC_ARM_REG_C1_C0_2, &cpacr) == UC_ERR_OK &&
         uc_reg_write(uc, UC_ARM_REG_FPEXC, &fpexc) == UC_ERR_OK;
    uint32_t enabled = 0;
    // The register is read back to confirm that the enable bit really took effect.
    ok = ok && uc_reg_read(uc, UC_ARM_REG_FPEXC, &enabled) == UC_ERR_OK && (enabled & fpexc);
    if (!ok) ADD_FAILURE() << "setting up Unicorn with VFP failed";
    return ok;
  }

  void fill_data(size_t index, std::vector<uint8_t>& data) const {
    // Seeded by family and case number, so a case gets the same data whichever other cases run.
    BenchRng rng(family_.seed * 0x9E3779B97F4A7C15ull + index);
    data.resize(BENCH_DATA_SIZE);
    for (uint32_t off = 0; off < BENCH_DATA_SIZE; off += 4) {
      uint32_t w = rng.u32();
      std::memcpy(&data[off], &w, 4);
    }
    for (const auto& [addr, value] : family_.cases[index].memory) {
      // The first test keeps the subtraction from wrapping, and the second requires a whole word
      // to fit. Entries outside the window are skipped silently.
      if (addr >= BENCH_DATA && addr - BENCH_DATA <= BENCH_DATA_SIZE - 4)
        std::memcpy(&data[addr - BENCH_DATA], &value, 4);
    }
  }

  Outcome run_translated(uint32_t addr, const BenchState& start, const std::vector<uint8_t>& data) {
    std::memcpy(memory_.base + BENCH_DATA, data.data(), data.size());
    // A fresh, zeroed Cpu for each case, so nothing carries over; fields whose start value must
    // not be zero, such as mem_base and budget, are set below.
    Cpu cpu{};
    for (int i = 0; i < 15; ++i) cpu.r[i] = start.r[i];
    cpu.r[15] = addr;
    cpu.n = start.n;
    cpu.z = start.z;
    cpu.c = start.c;
    cpu.v = start.v;
    cpu.mem_base = reinterpret_cast<uintptr_t>(memory_.base);
    cpu.budget = RC_BUDGET_FULL;
    std::memcpy(cpu.ext, start.ext.data(), sizeof cpu.ext);
    cpu.fpscr = start.fpscr;
    // The lookup result is called without a check; run() gets here only for addresses that have
    // translated text.
    lookup_(addr)(&cpu);
    Outcome out;
    for (int i = 0; i < 15; ++i) out.state.r[i] = cpu.r[i];
    out.state.n = cpu.n;
    out.state.z = cpu.z;
    out.state.c = cpu.c;
    out.state.v = cpu.v;
    std::memcpy(out.state.ext.data(), cpu.ext, sizeof cpu.ext);
    out.state.fpscr = cpu.fpscr;
    out.data.assign(memory_.base + BENCH_DATA, memory_.base + BENCH_DATA + BENCH_DATA_SIZE);
    return out;
  }

  std::optional<Outcome> run_unicorn(uint32_t addr, bool thumb, const BenchState& start, const std::vector<uint8_t>& data,
                                     std::string& error) {
    uc_engine* uc = unicorn_.uc;
    // User mode first: the mode switch banks r13 and r14.
    uint32_t cpsr = 0x10u | (start.n << 31) | (start.z << 30) | (start.c << 29) | (start.v << 28);
    // Flags must be 0 or 1, since a larger value spills into its neighbour: v = 2 would set bit
    // 29, the carry. The Thumb bit stays clear here and is chosen by the start address.
    uc_reg_write(uc, UC_ARM_REG_CPSR, &cpsr);
    // The ids of r0 to r12 are consecutive; those of SP and LR do not follow on, so they are
    // written separately.
    for (int i = 0; i < 13; ++i) uc_reg_write(uc, UC_ARM_REG_R0 + i, &start.r[i]);
    uc_reg_write(uc, UC_ARM_REG_SP, &start.r[13]);
    uc_reg_write(uc, UC_ARM_REG_LR, &start.r[14]);
    for (int i = 0; i < 32; ++i) {
      // Each D register is a pair of words with the low one first: d1 is ext[2] and ext[3].
      uint64_t d = uint64_t(start.ext[2 * i]) | (uint64_t(start.ext[2 * i + 1]) << 32);
      uc_reg_write(uc, UC_ARM_REG_D0 + i, &d);
    }
    uc_reg_write(uc, UC_ARM_REG_FPSCR, &start.fpscr);
    uc_mem_write(uc, BENCH_DATA, data.data(), data.size());
    // Bit 0 of the start address selects Thumb. Emulation stops on reaching BENCH_RETURN, before
    // the loop there executes; the 0 means no time limit, so the step count is what ends a runaway
    // case.
    uc_err err = uc_emu_start(uc, addr | (thumb ? 1 : 0), BENCH_RETURN, 0, UNICORN_STEPS);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // Running out of steps is not an error to Unicorn, so the PC must be checked as well.
    if (err != UC_ERR_OK || pc != BENCH_RETURN) {
      error = fmt::format("Unicorn stopped at {:#x}: {}", pc, uc_strerror(err));
      return std::nullopt;
    }
    Outcome out;
    for (int i = 0; i < 13; ++i) uc_reg_read(uc, UC_ARM_REG_R0 + i, &out.state.r[i]);
    uc_reg_read(uc, UC_ARM_REG_SP, &out.state.r[13]);
    uc_reg_read(uc, UC_ARM_REG_LR, &out.state.r[14]);
    uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
    out.state.n = cpsr >> 31;
    out.state.z = (cpsr >> 30) & 1;
    out.state.c = (cpsr >> 29) & 1;
    out.state.v = (cpsr >> 28) & 1;
    for (int i = 0; i < 32; ++i) {
      uint64_t d = 0;
      uc_reg_read(uc, UC_ARM_REG_D0 + i, &d);
      out.state.ext[2 * i] = uint32_t(d);
      out.state.ext[2 * i + 1] = uint32_t(d >> 32);
    }
    uc_reg_read(uc, UC_ARM_REG_FPSCR, &out.state.fpscr);
    out.data.resize(BENCH_DATA_SIZE);
    uc_mem_read(uc, BENCH_DATA, out.data.data(), out.data.size());
    return out;
  }

  // Empty when both sides agree; else the report.
  std::string run_case(size_t index) {
    const BenchCase& c = family_.cases[index];
    uint32_t addr = bench_case_addr(index);
    std::vector<uint8_t> data;
    fill_data(index, data);
    std::string error;
    auto unicorn = run_unicorn(addr, c.thumb, c.start, data, error);
    Outcome translated = run_translated(addr, c.start, data);
    // If Unicorn failed there is nothing to compare with. The error text takes the place of the
    // diff, and being non-empty it makes the case count as failed.
    std::string diff =
        unicorn ? diff_text(*unicorn, translated, family_.compare_vfp, family_.fpscr_mask) : error + "\n";
    if (diff.empty()) return {};
    return fmt::format("{} case {} (seed {:#x}):\n{}start:{}\ndiff:\n{}C:\n{}", family_.name, index, family_.seed,
                       listing(c.words, addr, c.thumb), state_text(c.start, family_.compare_vfp), diff,
                       translation_.texts.at(addr));
  }

  const BenchFamily& family_;
  uint32_t image_start_ = 0;
  std::vector<uint8_t> image_bytes_;
  std::vector<uint8_t> return_page_;
  MachoImage image_;
  std::vector<FunctionListEntry> functions_;
  // Start address of each case and library function, mapped to true for Thumb.
  std::map<uint32_t, bool> starts_;
  ImageTranslation translation_;
  Library lib_;
  // Points into the library held by lib_, so it is valid only while that stays loaded.
  RcFn (*lookup_)(uint32_t) = nullptr;
  GuestMemory memory_;
  Unicorn unicorn_;
};

}  // namespace

void run_bench(const BenchFamily& family) { Bench(family).run(); }

uint32_t BenchRng::value() {
  // Seven of the nine choices are edge values: 0, 1, all ones, either side of the sign boundary,
  // small numbers, single bits and small negatives. For example, below(64) = 3 in case 6 gives
  // 0xFFFFFFFD. The other two draw a full random word.
  switch (below(9)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 0xFFFFFFFFu;
    case 3:
      return 0x80000000u - below(2);
    case 4:
      return below(64);
    case 5:
      return 1u << below(32);
    case 6:
      return 0u - below(64);
    default:
      return u32();
  }
}

uint32_t BenchRng::shift_amount() {
  // ARM takes a register shift amount from the low byte, and results change around 32. Four of six
  // draws therefore stay within 0 to 40, one covers the whole byte and one also fills the bits
  // above it.
  switch (below(6)) {
    case 0:
      return below(256);
    case 1:
      return u32();
    default:
      return below(41);
  }
}

// The order of the draws is part of what a seed means: moving or adding one changes the states
// that follow. Flags come out as 0 or 1, as run_unicorn needs, and fpscr keeps the default of
// BenchState.
BenchState BenchRng::state() {
  BenchState s;
  for (auto& r : s.r) r = value();
  s.n = below(2);
  s.z = below(2);
  s.c = below(2);
  s.v = below(2);
  for (auto& e : s.ext) e = u32();
  return s;
}

}  // namespace zuk::test
