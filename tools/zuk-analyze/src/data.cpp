#include "data.h"

#include <algorithm>

#include "common/hex.h"

namespace zuk {

namespace {

Json hex_list(const std::vector<uint32_t>& values) {
  Json list = Json::array();
  for (uint32_t v : values) list.push_back(hex_addr(v));
  return list;
}

}  // namespace

// TODO: read the class list of __objc_classlist; until then no methods are found.
ObjcMethods collect_objc_methods(const MachoImage&) { return {}; }

// TODO: read the groups behind the vtable symbols; until then there are none.
std::vector<VtableRecord> collect_vtables(const MachoImage&) { return {}; }

// TODO: read the typeinfo records; until then there are no classes.
std::vector<ClassRecord> collect_cxx_classes(const MachoImage&, const std::vector<VtableRecord>&) { return {}; }

uint32_t count_classes_of_kind(const std::vector<ClassRecord>& classes, std::string_view kind) {
  return uint32_t(std::count_if(classes.begin(), classes.end(), [&](const ClassRecord& c) { return c.kind == kind; }));
}

// TODO: sweep the data sections; until then only code yields pointers.
std::vector<CodePointer> find_data_code_pointers(const MachoImage&) { return {}; }

void append_scan_code_pointers(const MachoImage& image, const std::vector<BranchScan>& scans,
                               std::vector<CodePointer>& pointers) {
  uint64_t t0 = image.text_addr;
  uint64_t t1 = t0 + image.text_size;
  auto in_text = [&](uint32_t a) { return a >= t0 && a < t1; };
  for (const auto& scan : scans) {
    for (uint32_t v : scan.literal_values) {
      if (in_text(v & ~1u)) pointers.push_back({"literal", 0, v & ~1u, (v & 1) != 0});
    }
    for (const auto& ref : scan.pic_refs) {
      if (in_text(ref.address & ~1u)) pointers.push_back({"pic", ref.at, ref.address & ~1u, (ref.address & 1) != 0});
    }
  }
}

// TODO: weigh data, literal and pic pointers as starts; until then none becomes one.
std::vector<CodeStart> code_pointer_starts(const MachoImage&, const std::vector<CodePointer>&, const PassFacts&) {
  return {};
}

std::vector<CodePointerRecord> classify_code_pointers(const std::vector<CodePointer>& pointers,
                                                      const FunctionMap& map,
                                                      const std::vector<ScanRange>& ranges,
                                                      const std::vector<uint32_t>& case_targets) {
  std::vector<CodePointerRecord> records;
  records.reserve(pointers.size());
  for (const auto& pointer : pointers) {
    CodePointerRecord record{pointer.from, "", pointer.at, pointer.target, 0, pointer.thumb};
    auto holder = find_range(ranges, pointer.target);
    if (holder) record.function = ranges[*holder].start;
    auto start = map.find(pointer.target);
    if (start != map.end()) {
      record.hit = start->second.thumb == pointer.thumb ? "start, same mode" : "start, other mode";
    } else if (std::binary_search(case_targets.begin(), case_targets.end(), pointer.target)) {
      record.hit = "switch case";
    } else if (holder) {
      record.hit = ranges[*holder].thumb == pointer.thumb ? "mid-function, same mode" : "mid-function, other mode";
    } else {
      record.hit = "outside";
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool code_pointer_is_written(const CodePointerRecord& record) {
  return record.from != "literal" || record.hit.starts_with("start");
}

std::vector<S3eSymbol> collect_s3e_symbols(const std::vector<ImageSymbol>& code_symbols) {
  std::vector<S3eSymbol> symbols;
  for (const auto& symbol : code_symbols) {
    if (symbol.name == "_g_s3e_code") symbols.push_back({symbol.addr, symbol.thumb, symbol.name});
  }
  return symbols;
}

// TODO: scan each blob for instruction patterns; until then blobs add no starts.
void scan_s3e_blob_starts(const MachoImage&, const std::vector<S3eSymbol>&, FunctionMap&) {}

// TODO: sweep each blob's pointers and offset tables; until then nothing is excluded.
std::vector<ExcludedRange> scan_s3e_blob_pointers(const MachoImage&, const std::vector<S3eSymbol>&, FunctionMap&) {
  return {};
}

Json objc_methods_json(const std::vector<ObjcMethodRecord>& methods) {
  Json list = Json::array();
  for (const auto& m : methods) {
    Json item = Json::object();
    item["name"] = m.name;
    item["imp"] = hex_addr(m.imp);
    item["thumb"] = m.thumb;
    list.push_back(std::move(item));
  }
  return list;
}

Json vtables_json(const std::vector<VtableRecord>& vtables) {
  Json list = Json::array();
  for (const auto& v : vtables) {
    Json item = Json::object();
    item["class"] = v.class_name;
    item["addr"] = hex_addr(v.addr);
    Json groups = Json::array();
    for (const auto& g : v.groups) {
      Json group = Json::object();
      group["offset_to_top"] = g.offset_to_top;
      group["slots_at"] = hex_addr(g.slots_at);
      group["slots"] = hex_list(g.slots);
      groups.push_back(std::move(group));
    }
    item["groups"] = std::move(groups);
    list.push_back(std::move(item));
  }
  return list;
}

Json classes_json(const std::vector<ClassRecord>& classes) {
  Json list = Json::array();
  for (const auto& c : classes) {
    Json item = Json::object();
    item["name"] = c.name;
    item["typeinfo"] = hex_addr(c.typeinfo);
    item["kind"] = c.kind;
    Json bases = Json::array();
    for (const auto& b : c.bases) bases.push_back(b);
    item["bases"] = std::move(bases);
    item["vtable"] = c.vtable ? Json(hex_addr(*c.vtable)) : Json(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

Json code_pointers_json(const std::vector<CodePointerRecord>& records) {
  Json list = Json::array();
  for (const auto& r : records) {
    if (!code_pointer_is_written(r)) continue;
    Json item = Json::object();
    item["from"] = r.from;
    item["at"] = hex_addr(r.at);
    item["target"] = hex_addr(r.target);
    item["thumb"] = r.thumb;
    item["hit"] = r.hit;
    item["function"] = hex_addr(r.function);
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace zuk
