// Runs the CPU kernels of kernels.c three ways in one process: the host
// build, the ARM and Thumb copies taken through functions, recompile (mode
// all) and clang -O2 into rc_game.dll and called through rc_lookup on guest
// memory, and the same guest code under Unicorn. Prints the time of each and
// the ratios recompiled/native and Unicorn/recompiled. The library is bound,
// its images loaded and their imports bound by the runtime's own code, so
// calls of OS functions go through the runtime's dispatcher.
//
//   zuk-kernels-bench [--scale=F] [--only=KERNEL] [--no-unicorn] [--runs=N]
//                     [--folder=DIR [--reuse]]
//
// --scale multiplies every repetition count (a profile wants a small one);
// each time is the median of --runs batches (3 when not given), so one busy
// moment of a shared machine does not make the figure; --folder keeps the
// game folder with rc_game.dll there instead of a temporary one, and
// --reuse takes that folder's rc_game.dll as it is (one relinked with its
// symbols, for a profile) instead of building the chain again.
//
// Under callgrind each part is dumped on its own, named "KERNEL native",
// "KERNEL/CODE recomp" and "KERNEL/CODE unicorn", so each dump's total is
// that part's instruction count.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/json_writer.h"
#include "core/game.h"
#include "core/game_calls.h"
#include "core/game_images.h"
#include "core/game_imports.h"
#include "core/options.h"
#include "core/runtime_state.h"
#include "guest_cpu.h"
#include "platform/files.h"
#include "support/game_library.h"
#include "support/ipa_builder.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define ZUK_CALLGRIND_BEGIN() CALLGRIND_ZERO_STATS
#define ZUK_CALLGRIND_END(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define ZUK_CALLGRIND_BEGIN() (void)0
#define ZUK_CALLGRIND_END(name) (void)(name)
#endif

extern "C" {
uint32_t host_crc32(uint32_t* table, uint8_t* data, uint32_t len, uint32_t rounds);
uint32_t host_sort(uint32_t* a, uint32_t n, uint32_t seed);
uint32_t host_interp(const uint8_t* code, uint32_t* regs, uint32_t* mem, uint32_t count);
uint32_t host_matmul(float* a, float* b, float* c, uint32_t n);
uint32_t host_fib(uint32_t n);
uint32_t host_divide(uint32_t count, uint32_t seed);
uint32_t host_doubles(double* x, double* y, uint32_t n, uint32_t rounds);
}

namespace {

using namespace zuk;
using Clock = std::chrono::steady_clock;

// The kernels' buffers, at the same place in the recompiled guest's memory
// and in Unicorn's; the host build gets a buffer of the same size.
constexpr uint32_t DATA_BASE = 0x20000000;
constexpr uint32_t DATA_SIZE = 8u << 20;

// The interpreter's program sits at the start of the buffers.
constexpr uint32_t CODE_BYTES = 0x1000;

struct Kernel {
  const char* name;
  // Arguments; those whose bit is set in `pointers` are offsets into the buffers.
  std::vector<uint32_t> args;
  uint32_t pointers;
  uint32_t repeats;
  // The guest copies to run: the ARM and Thumb ones, and the ARM one without
  // jump tables where the ARM copy has one.
  std::vector<const char*> copies;
  uint32_t (*native)(uint8_t* data, const std::vector<uint32_t>& args);
  // Unicorn runs no OS functions: a kernel that calls them runs without it.
  bool unicorn = true;
};

std::vector<Kernel> kernels() {
  return {
      {"crc32",
       {CODE_BYTES, CODE_BYTES + 0x400, 1u << 20, 4},
       0b0011,
       12,
       {"arm", "thumb"},
       [](uint8_t* d, const auto& a) {
         return host_crc32(reinterpret_cast<uint32_t*>(d + a[0]), d + a[1], a[2], a[3]);
       }},
      {"sort",
       {CODE_BYTES, 1u << 18, 7},
       0b001,
       6,
       {"arm", "thumb"},
       [](uint8_t* d, const auto& a) { return host_sort(reinterpret_cast<uint32_t*>(d + a[0]), a[1], a[2]); }},
      {"interp",
       {0, CODE_BYTES, CODE_BYTES + 0x100, 200000},
       0b0111,
       12,
       {"arm", "arm_nojt", "thumb"},
       [](uint8_t* d, const auto& a) {
         return host_interp(d + a[0], reinterpret_cast<uint32_t*>(d + a[1]), reinterpret_cast<uint32_t*>(d + a[2]),
                            a[3]);
       }},
      {"matmul",
       {CODE_BYTES, CODE_BYTES + 0x40000, CODE_BYTES + 0x80000, 160},
       0b0111,
       4,
       {"arm", "thumb"},
       [](uint8_t* d, const auto& a) {
         return host_matmul(reinterpret_cast<float*>(d + a[0]), reinterpret_cast<float*>(d + a[1]),
                            reinterpret_cast<float*>(d + a[2]), a[3]);
       }},
      {"fib", {30}, 0, 8, {"arm", "thumb"}, [](uint8_t*, const auto& a) { return host_fib(a[0]); }},
      {"divide",
       {1u << 18, 99},
       0,
       6,
       {"arm", "thumb"},
       [](uint8_t*, const auto& a) { return host_divide(a[0], a[1]); },
       false},
      {"doubles",
       {CODE_BYTES, CODE_BYTES + 0x40000, 4096, 40},
       0b0011,
       6,
       {"arm", "thumb"},
       [](uint8_t* d, const auto& a) {
         return host_doubles(reinterpret_cast<double*>(d + a[0]), reinterpret_cast<double*>(d + a[1]), a[2], a[3]);
       }},
  };
}

// The interpreter's program: a mixing loop run r0 times over its memory.
std::vector<uint8_t> interp_program() {
  enum { HALT, SET, ADD, SUB, MUL, XOR, SHR, SHL, LOAD, STORE, JNZ, DEC };
  const uint8_t code[][4] = {
      {SET, 1, 0x39, 0x05}, {SET, 6, 0x2D, 0x01}, {LOAD, 3, 1, 0}, {ADD, 1, 1, 3},  {SHL, 4, 1, 5},
      {XOR, 1, 1, 4},       {SHR, 4, 1, 7},       {XOR, 1, 1, 4},  {MUL, 5, 1, 6},  {SUB, 1, 5, 0},
      {STORE, 1, 0, 3},     {DEC, 0, 0, 0},       {JNZ, 0, 2, 0},  {HALT, 0, 0, 0},
  };
  return std::vector<uint8_t>(&code[0][0], &code[0][0] + sizeof code);
}

std::vector<uint32_t> guest_args(const Kernel& k) {
  std::vector<uint32_t> args = k.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (k.pointers >> i & 1) args[i] += DATA_BASE;
  }
  return args;
}

struct Timing {
  double seconds = 0;
  std::optional<uint32_t> result;
  std::string error;
};

// One untimed call first, so page faults of fresh buffers and Unicorn's
// translation of the code stay out of the time; then `runs` timed batches of
// `repeats` calls, of which the median counts. A callgrind dump named `part`
// holds the whole of it.
template <typename F>
Timing timed(uint32_t repeats, uint32_t runs, const std::string& part, F&& once) {
  Timing t;
  ZUK_CALLGRIND_BEGIN();
  t.result = once(t.error);
  std::vector<double> batches;
  for (uint32_t run = 0; t.result && run < runs; ++run) {
    auto begin = Clock::now();
    for (uint32_t i = 0; i < repeats; ++i) {
      t.result = once(t.error);
      if (!t.result) break;
    }
    batches.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  ZUK_CALLGRIND_END(part.c_str());
  if (!t.result) return t;
  std::sort(batches.begin(), batches.end());
  t.seconds = batches[batches.size() / 2];
  return t;
}

Status build_chain(const std::filesystem::path& folder) {
  auto analyze = [&](std::vector<std::string> args) { return test::run_program(ZUK_ANALYZE, std::move(args), folder); };
  if (auto s = analyze({"functions", ZUK_KERNELS_IPA, "."}); !s) return s;
  if (auto s = analyze({"recompile", ZUK_KERNELS_IPA, ".", "all"}); !s) return s;
  return test::compile_game_library(folder, ZUK_CC, ZUK_RUNTIME_DIR);
}

struct Options {
  double scale = 1;
  std::string only;
  bool unicorn = true;
  uint32_t runs = 3;
  std::filesystem::path folder;
  bool reuse = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("--scale=")) {
      o.scale = std::strtod(arg.c_str() + 8, nullptr);
      if (!(o.scale > 0)) return std::nullopt;
    } else if (arg.starts_with("--only=")) {
      o.only = arg.substr(7);
    } else if (arg == "--no-unicorn") {
      o.unicorn = false;
    } else if (arg.starts_with("--runs=")) {
      o.runs = uint32_t(std::strtoul(arg.c_str() + 7, nullptr, 10));
      if (o.runs == 0 || o.runs > 99) return std::nullopt;
    } else if (arg.starts_with("--folder=")) {
      o.folder = arg.substr(9);
    } else if (arg == "--reuse") {
      o.reuse = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.reuse && o.folder.empty()) return std::nullopt;
  return o;
}

// The runtime's start-up, as far as guest code needs it: guest memory, the
// images of recomp/images.json at their bases, their imports bound, the state
// published, and the library bound with the runtime's callbacks.
Result<std::vector<run::LoadedImage>> host_like_the_runtime(const std::filesystem::path& folder) {
  auto list = parse_json(test::read_text_file(folder / "recomp" / "images.json"));
  if (!list || !list->is_array() || list->empty()) return Error{"recomp/images.json lists no images"};
  auto memory = run::reserve_guest_memory();
  if (!memory) return memory.error();
  std::unique_ptr<run::RuntimeState> state = run::new_runtime_state(*memory, run::RunOptions{});
  std::vector<run::LoadedImage> loaded;
  for (const Json& element : *list) {
    auto entry = run::read_image_entry(element, folder);
    if (!entry) return entry.error();
    auto image = run::load_image_entry(*entry, state->core.memory);
    if (!image) return image.error();
    loaded.push_back(std::move(*image));
  }
  run::bind_imports(loaded, *state);
  run::publish_runtime_state(std::move(state));
  if (auto s = run::load_game_library(folder); !s) return s.error();
  return loaded;
}

std::string ms(const Timing& t) { return t.result ? fmt::format("{:.1f}", t.seconds * 1e3) : "-"; }

std::string ratio(const Timing& a, const Timing& b) {
  return a.result && b.result && b.seconds > 0 ? fmt::format("{:.2f}", a.seconds / b.seconds) : "-";
}

int run_kernels(const Options& options) {
  std::filesystem::path folder = options.folder;
  if (folder.empty()) {
    auto temp = test::fresh_temp_folder("kernels_bench");
    if (!temp) {
      fmt::print(stderr, "no temporary folder\n");
      return 1;
    }
    folder = *temp;
  } else if (auto s = platform::create_folders(folder); !s) {
    fmt::print(stderr, "{}: {}\n", folder.string(), s.error().message);
    return 1;
  }
  if (options.reuse && std::filesystem::exists(folder / run::GAME_LIBRARY_NAME)) {
    fmt::print("chain: reusing {}\n", folder.string());
  } else {
    auto chain_begin = Clock::now();
    if (auto s = build_chain(folder); !s) {
      fmt::print(stderr, "{}\n", s.error().message);
      return 1;
    }
    fmt::print("chain (functions, recompile, clang -O2): {:.2f} s in {}\n",
               std::chrono::duration<double>(Clock::now() - chain_begin).count(), folder.string());
  }
  auto failed = parse_json(test::read_text_file(folder / "recomp" / "failed.json"));
  if (failed && failed->is_object() && !failed->empty()) fmt::print("failed.json: {}\n", failed->dump());

  auto images = host_like_the_runtime(folder);
  if (!images) {
    fmt::print(stderr, "{}\n", images.error().message);
    return 1;
  }
  const MachoImage& game = images->front().image;
  const run::GuestMemory& memory = run::runtime_state().core.memory;
  const std::vector<uint8_t> program = interp_program();
  std::memcpy(memory.host(DATA_BASE), program.data(), program.size());
  std::vector<uint8_t> host_data(DATA_SIZE);
  std::memcpy(host_data.data(), program.data(), program.size());
  test::GuestCpu unicorn;
  if (!unicorn.map_image(game) || !unicorn.map_memory(DATA_BASE, DATA_SIZE) ||
      !unicorn.write_memory(DATA_BASE, program)) {
    fmt::print(stderr, "unicorn: {}\n", unicorn.error());
    return 1;
  }
  auto symbol = [&](const std::string& name) -> std::optional<ImageSymbol> {
    for (const ImageSymbol& s : game.code_symbols) {
      if (s.name == name) return s;
    }
    return std::nullopt;
  };

  fmt::print("{:<8} {:<8} {:>6} {:>11} {:>11} {:>11} {:>10} {:>10}  {}\n", "kernel", "code", "runs", "native ms",
             "recomp ms", "unicorn ms", "rc/native", "uc/rc", "result");
  bool all_agree = true;
  for (Kernel& k : kernels()) {
    if (!options.only.empty() && options.only != k.name) continue;
    uint32_t repeats = std::max<uint32_t>(1, uint32_t(k.repeats * options.scale + 0.5));
    Timing native = timed(repeats, options.runs, fmt::format("{} native", k.name),
                          [&](std::string&) -> std::optional<uint32_t> { return k.native(host_data.data(), k.args); });
    const std::vector<uint32_t> args = guest_args(k);
    std::array<uint32_t, 4> cpu_args{};
    std::copy(args.begin(), args.end(), cpu_args.begin());
    for (const char* code : k.copies) {
      auto sym = symbol(fmt::format("_{}_{}", code, k.name));
      Timing recompiled;
      Timing emulated;
      if (!sym) {
        recompiled.error = "no such symbol";
      } else {
        uint32_t entry = sym->addr & ~1u;
        RcFn fn = run::game_library().rc_lookup(entry);
        if (!fn) {
          recompiled.error = fmt::format("{:#x} untranslated", entry);
        } else {
          const std::string part = fmt::format("{}/{} recomp", k.name, code);
          recompiled = timed(repeats, options.runs, part, [&](std::string& error) -> std::optional<uint32_t> {
            Cpu cpu = run::fresh_cpu(memory, entry, cpu_args);
            fn(&cpu);
            if (cpu.stop_kind != 0) {
              error = fmt::format("stopped at {:#x}", cpu.stop_address);
              return std::nullopt;
            }
            return cpu.r[0];
          });
        }
        if (options.unicorn && k.unicorn) {
          const std::string part = fmt::format("{}/{} unicorn", k.name, code);
          emulated = timed(repeats, options.runs, part, [&](std::string& error) -> std::optional<uint32_t> {
            auto r = unicorn.call(entry, sym->thumb, args, 0);
            if (!r) error = unicorn.error();
            return r ? std::optional<uint32_t>(uint32_t(*r)) : std::nullopt;
          });
        }
      }
      std::string verdict = native.result ? fmt::format("{:#010x}", *native.result) : "-";
      for (const Timing* t : {&recompiled, &emulated}) {
        if (t->result && t->result != native.result) {
          verdict += fmt::format(" DIFFERS {:#010x}", *t->result);
          all_agree = false;
        }
        if (!t->error.empty()) verdict += " (" + t->error + ")";
      }
      fmt::print("{:<8} {:<8} {:>6} {:>11} {:>11} {:>11} {:>10} {:>10}  {}\n", k.name, code, repeats, ms(native),
                 ms(recompiled), ms(emulated), ratio(recompiled, native), ratio(emulated, recompiled), verdict);
    }
  }
  return all_agree ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    fmt::print(stderr,
               "usage: zuk-kernels-bench [--scale=F] [--only=KERNEL] [--no-unicorn] [--runs=N] "
               "[--folder=DIR [--reuse]]\n");
    return 1;
  }
  return run_kernels(*options);
}
