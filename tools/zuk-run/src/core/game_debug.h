#pragma once

// The debug aids: the coverage file, guest-memory dumps, traced functions
// and their spans, the render diff and the last-OS-call lines of a crash.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

struct Cpu;

namespace zuk::run {

struct GuestMemory;
struct RuntimeState;

// One 0x-hex guest address per map byte whose code ran, joined by "\n".
std::string coverage_file_text(const uint8_t* coverage);

// Clears what ran; the trap flags stay.
void reset_coverage(uint8_t* coverage);

// Writes the bound library's coverage to the path and says so.
void write_coverage_file(const std::string& path);
void write_and_reset_coverage(const std::string& path);

inline constexpr char DUMP_MAGIC[8] = {'H', 'M', '4', 'Q', 'M', 'P', '0', '1'};
inline constexpr uint32_t DUMP_LOW_LENGTH = 0x400000;

// Writes [0, 0x400000) and the heap up to `heap_top`, each region after its
// start and length, without copying guest memory. Gives the file size.
Result<uint64_t> write_dump_file(const GuestMemory& memory, uint32_t heap_top, const std::filesystem::path& path);

// Dumps the published state's guest memory and says so.
void write_guest_memory_dump(const std::string& path);

// The coverage and dump requests of the options due at the frame.
void run_frame_debug_actions(uint64_t frame);

// Adds the addresses to the traced set and starts counting trace lines anew.
void set_traced_functions(std::span<const uint32_t> addresses);

// Called by on_trap for every trapped address.
void trace_function_entry(Cpu& cpu, uint32_t address, uint64_t frame);

// Under ZUK_TRACE_SPANS: the traced function's entry in the frame joins its
// last span when that ended at most three frames before, else starts one.
void record_span(uint32_t address, uint64_t frame);

// "spans {:#x}: ..." lines, in ascending address order; none when the span
// trace recorded nothing.
std::vector<std::string> span_report_lines();
void print_span_report();

// Under ZUK_RENDER_DIFF: once, the guest words that one more run of the
// render entry changes.
void check_render_diff(RuntimeState& state, Cpu& cpu);

// The guest memory base and the last OS call on standard error. Safe inside
// a signal handler.
void print_last_os_call() noexcept;

}  // namespace zuk::run
