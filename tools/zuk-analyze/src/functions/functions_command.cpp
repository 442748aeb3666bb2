// The functions command: load, discover, analyse, write the nine reports and
// print the summary.

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "functions/code_impl.h"
#include "common/hex.h"
#include "common/text.h"
#include "common/text_file.h"
#include "ipa.h"
#include "platform/files.h"

namespace zuk {

namespace {

// The last component when it names a file or folder; "" for "..", a root or
// an empty path.
std::string display_name(const std::filesystem::path& path) {
  std::string last;
  for (const auto& part : path.lexically_normal()) {
    std::string text = part.string();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  if (last == ".." || last == "/") return "";
  return utf8_lossy(last);
}

Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{platform::system_error_text(ec.value())};
  // create_directories accepts an existing file without a complaint on some systems.
  if (!platform::is_folder(folder)) return Error{platform::system_error_text(ENOTDIR)};
  return {};
}

Status write_report_file(const std::filesystem::path& out_dir, std::string_view name, const Json& list) {
  return write_text_file(out_dir / name, json_text(list));
}

Status write_image_json(const std::filesystem::path& image_path, const std::filesystem::path& out_dir,
                        std::optional<uint32_t> base) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(image_path, ec);
  std::string path_text = ec ? image_path.string() : absolute.lexically_normal().string();
  if (utf8_lossy(path_text) != path_text) return Error{"path contains invalid UTF-8 characters"};
  Json info = Json::object();
  info["base"] = base ? Json(hex_addr(*base)) : Json(nullptr);
  info["path"] = path_text;
  return write_text_file(out_dir / "image.json", json_text(info));
}

std::string sources_text(const std::vector<FoundBy>& sources) {
  std::string text = "[";
  for (size_t i = 0; i < sources.size(); ++i) {
    if (i > 0) text += ", ";
    text += found_by_name(sources[i]);
  }
  return text + "]";
}

// What the reports need beyond discovery and analysis; the classes are
// collected while their report is made.
struct ReportInputs {
  const std::vector<CodePointerRecord>& pointer_rows;
  std::vector<ClassRecord>& classes;
};

struct SummaryInput {
  const Analysis& analysis;
  const Discovery& discovery;
  const std::vector<ClassRecord>& classes;
  const std::vector<CodePointerRecord>& pointer_rows;
  size_t import_rows = 0;
};

void print_summary(const SummaryInput& in, std::string& out) {
  const auto& records = in.analysis.records;
  const auto& counters = in.analysis.counters;
  auto named = std::count_if(records.begin(), records.end(), [](const FunctionRecord& r) { return r.name.has_value(); });
  auto thumb = std::count_if(records.begin(), records.end(), [](const FunctionRecord& r) { return r.thumb; });
  out += fmt::format("functions: {} ({} named, {} Thumb)\n", records.size(), named, thumb);

  std::map<std::string, uint32_t> by_sources;
  for (const auto& r : records) {
    if (!r.name) ++by_sources[sources_text(r.sources)];
  }
  out += "unnamed functions by how they were found:\n";
  for (const auto& [text, count] : by_sources) out += fmt::format("  {:>6} {}\n", count, text);

  std::map<std::string, std::pair<uint32_t, uint64_t>> families;
  for (const auto& r : records) {
    auto& family = families[r.subsystem];
    ++family.first;
    family.second += r.size;
  }
  std::vector<std::pair<std::string, std::pair<uint32_t, uint64_t>>> family_lines(families.begin(), families.end());
  std::stable_sort(family_lines.begin(), family_lines.end(),
                   [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
  out += "by subsystem (functions, code bytes):\n";
  for (const auto& [label, totals] : family_lines) {
    out += fmt::format("  {:<12} {:>6} {:>9}\n", label, totals.first, totals.second);
  }

  uint64_t game_edges = 0;
  uint64_t import_edges = 0;
  uint64_t indirect_calls = 0;
  uint64_t indirect_jumps = 0;
  uint64_t unreached = 0;
  for (const auto& r : records) {
    game_edges += r.calls.size() + r.tail_calls.size();
    import_edges += r.imports.size();
    indirect_calls += r.indirect_calls;
    indirect_jumps += r.indirect_jumps;
    if (r.callers == 0 && !r.address_taken) ++unreached;
  }
  out += fmt::format("call graph: {} game edges, {} import edges, {} indirect calls, {} indirect jumps\n", game_edges,
                     import_edges, indirect_calls, indirect_jumps);
  out += fmt::format("  {} functions with no known caller and no stored pointer\n", unreached);

  out += fmt::format("objc: {} classes, {} methods; vtables: {}\n", in.discovery.objc.class_count,
                     in.discovery.objc.methods.size(), in.discovery.vtables.size());
  auto with_vtable = std::count_if(in.classes.begin(), in.classes.end(),
                                   [](const ClassRecord& c) { return c.vtable.has_value(); });
  out += fmt::format("c++ classes (typeinfo): {} ({} root, {} single base, {} multiple), {} with a vtable\n",
                     in.classes.size(), count_classes_of_kind(in.classes, ClassKind::Root),
                     count_classes_of_kind(in.classes, ClassKind::Single),
                     count_classes_of_kind(in.classes, ClassKind::Multiple),
                     with_vtable);

  out += "calls/jumps through a register:\n";
  for (const auto& [kind_jump, count] : counters.indirect_classes) {
    out += fmt::format("  {:>6} {:<8} {}\n", count, kind_jump.first, kind_jump.second ? "jump (bx)" : "call (blx)");
  }
  out += fmt::format("  {} virtual calls with a slot no vtable has\n", counters.virtual_without_candidates);

  uint64_t pads = 0;
  for (const auto& r : records) pads += r.landing_pads.size();
  out += fmt::format("sjlj: {} functions, {} landing pads ({} with none found, {} with several)\n", counters.sjlj, pads,
                     counters.sjlj_without_pads, counters.sjlj_several_pads);

  for (const auto& [kind, totals] : counters.switch_kinds) {
    out += fmt::format("switches {:<13} {:>4} ({} without a cmp bound)\n", kind, totals.first, totals.second);
  }

  out += "checks:\n";
  out += fmt::format("  {} switches with a case outside their function\n", counters.outside_case);
  out += fmt::format("  {} switches with a case on another function's start\n", counters.other_start);
  out += fmt::format("  {} calls whose ARM/Thumb mode disagrees with the start\n", in.discovery.mode_mismatches);
  out += fmt::format("  {} tail calls into the middle of a function\n", counters.middle);
  out += fmt::format("  {} branch targets outside __text and stubs\n", counters.outside);

  // By text, so the lines come in the order of the texts.
  std::map<std::pair<std::string_view, std::string_view>, uint32_t> hits;
  for (const auto& row : in.pointer_rows) ++hits[{code_pointer_source_text(row.from), code_pointer_hit_text(row.hit)}];
  out += "code pointers by what they hit:\n";
  for (const auto& [from_hit, count] : hits) {
    out += fmt::format("  {:>6} {:<8} {}\n", count, from_hit.first, from_hit.second);
  }
  out += fmt::format("imports: {} OS symbols\n", in.import_rows);
}

}  // namespace

Status run_functions_command(const std::filesystem::path& image_path, const std::filesystem::path& out_dir,
                             std::optional<uint32_t> base, std::string& out, std::string& err) {
  CommandConsole console{out, err};
  auto loaded = load_image(image_path, base);
  if (!loaded) return loaded.error();
  const MachoImage& image = *loaded;
  // Every scan reads instructions straight from __text.
  if (image.text_size > 0 && !image_bytes_at(image, image.text_addr, image.text_size)) {
    return Error{"__text lies outside the file-backed segments"};
  }
  std::string name = display_name(image_path);

  if (auto status = create_folder(out_dir); !status) return status;
  if (auto status = write_image_json(image_path, out_dir, base); !status) return status;
  out += fmt::format("{}: slice 0 of {} ({} bytes), __text {}..{}\n", name, image.slice_count, image.data.size(),
                     hex_addr(image.text_addr), hex_addr(uint64_t(image.text_addr) + image.text_size));

  Discovery discovery = discover_functions(image, console);
  Analysis analysis = analyse_functions(image, discovery, console);
  auto cases = switch_case_targets(analysis.scans);
  auto pointer_rows = classify_code_pointers(discovery.code_pointers, discovery.map, analysis.ranges, cases);

  if (auto status = create_folder(out_dir); !status) return status;
  // Each list is made just before its file is written, so that only one is held at a time.
  std::vector<ClassRecord> classes;
  using MakeReport = Json (*)(const MachoImage&, const Discovery&, const Analysis&, const ReportInputs&);
  const std::pair<std::string_view, MakeReport> reports[] = {
      {"functions.json", [](auto&, auto&, auto& a, auto&) { return functions_json(a.records); }},
      {"imports.json", [](auto& image, auto&, auto&, auto&) { return imports_json(image.imports); }},
      {"objc_methods.json", [](auto&, auto& d, auto&, auto&) { return objc_methods_json(d.objc.methods); }},
      {"vtables.json", [](auto&, auto& d, auto&, auto&) { return vtables_json(d.vtables); }},
      {"switches.json", [](auto&, auto&, auto& a, auto&) { return switches_json(a.scans); }},
      {"code_pointers.json", [](auto&, auto&, auto&, auto& in) { return code_pointers_json(in.pointer_rows); }},
      {"classes.json",
       [](auto& image, auto& d, auto&, auto& in) {
         in.classes = collect_cxx_classes(image, d.vtables);
         return classes_json(in.classes);
       }},
      {"indirect_calls.json", [](auto&, auto&, auto& a, auto&) { return indirect_calls_json(a.indirect_calls); }},
  };
  ReportInputs inputs{pointer_rows, classes};
  for (const auto& [file, make] : reports) {
    if (auto status = write_report_file(out_dir, file, make(image, discovery, analysis, inputs)); !status) {
      return status;
    }
  }

  print_summary({analysis, discovery, classes, pointer_rows, image.imports.size()}, out);
  out += fmt::format("wrote {}\n", out_dir.string());
  return {};
}

}  // namespace zuk
