#include "functions/data.h"

#include <algorithm>
#include <array>

#include "common/hex.h"

namespace zuk {

namespace {

constexpr std::array<std::string_view, 3> CLASS_KIND_TEXTS = {"root", "single", "multiple"};
static_assert(CLASS_KIND_TEXTS.size() == size_t(ClassKind::Multiple) + 1);

constexpr std::array<std::string_view, 4> CODE_POINTER_SOURCE_TEXTS = {"vtable", "data", "literal", "pic"};
static_assert(CODE_POINTER_SOURCE_TEXTS.size() == size_t(CodePointerSource::Pic) + 1);

constexpr std::array<std::string_view, 6> CODE_POINTER_HIT_TEXTS = {
    "start, same mode",        "start, other mode",        "switch case",
    "mid-function, same mode", "mid-function, other mode", "outside",
};
static_assert(CODE_POINTER_HIT_TEXTS.size() == size_t(CodePointerHit::Outside) + 1);

Json hex_list(const std::vector<uint32_t>& values) {
  Json list = Json::array();
  for (uint32_t v : values) list.push_back(hex_addr(v));
  return list;
}

}  // namespace

std::string_view class_kind_text(ClassKind kind) { return CLASS_KIND_TEXTS[size_t(kind)]; }

std::string_view code_pointer_source_text(CodePointerSource source) {
  return CODE_POINTER_SOURCE_TEXTS[size_t(source)];
}

std::string_view code_pointer_hit_text(CodePointerHit hit) { return CODE_POINTER_HIT_TEXTS[size_t(hit)]; }

uint32_t count_classes_of_kind(const std::vector<ClassRecord>& classes, ClassKind kind) {
  return uint32_t(std::count_if(classes.begin(), classes.end(), [&](const ClassRecord& c) { return c.kind == kind; }));
}

void append_scan_code_pointers(const MachoImage& image, const std::vector<BranchScan>& scans,
                               std::vector<CodePointer>& pointers) {
  uint64_t t0 = image.text_addr;
  uint64_t t1 = t0 + image.text_size;
  auto in_text = [&](uint32_t a) { return a >= t0 && a < t1; };
  for (const auto& scan : scans) {
    for (uint32_t v : scan.literal_values) {
      if (in_text(v & ~1u)) pointers.push_back({CodePointerSource::Literal, 0, v & ~1u, (v & 1) != 0});
    }
    for (const auto& ref : scan.pic_refs) {
      if (in_text(ref.address & ~1u)) {
        pointers.push_back({CodePointerSource::Pic, ref.at, ref.address & ~1u, (ref.address & 1) != 0});
      }
    }
  }
}

std::vector<CodePointerRecord> classify_code_pointers(const std::vector<CodePointer>& pointers,
                                                      const FunctionMap& map,
                                                      const std::vector<ScanRange>& ranges,
                                                      const std::vector<uint32_t>& case_targets) {
  std::vector<CodePointerRecord> records;
  records.reserve(pointers.size());
  for (const auto& pointer : pointers) {
    CodePointerRecord record{pointer.from, CodePointerHit::Outside, pointer.at, pointer.target, 0, pointer.thumb};
    auto holder = find_range(ranges, pointer.target);
    if (holder) record.function = ranges[*holder].start;
    auto start = map.find(pointer.target);
    if (start != map.end()) {
      record.hit =
          start->second.thumb == pointer.thumb ? CodePointerHit::StartSameMode : CodePointerHit::StartOtherMode;
    } else if (std::binary_search(case_targets.begin(), case_targets.end(), pointer.target)) {
      record.hit = CodePointerHit::SwitchCase;
    } else if (holder) {
      record.hit = ranges[*holder].thumb == pointer.thumb ? CodePointerHit::MidFunctionSameMode
                                                          : CodePointerHit::MidFunctionOtherMode;
    }
    records.push_back(std::move(record));
  }
  return records;
}

bool code_pointer_is_written(const CodePointerRecord& record) {
  return record.from != CodePointerSource::Literal || record.hit == CodePointerHit::StartSameMode ||
         record.hit == CodePointerHit::StartOtherMode;
}

std::vector<S3eSymbol> collect_s3e_symbols(const std::vector<ImageSymbol>& code_symbols) {
  std::vector<S3eSymbol> symbols;
  for (const auto& symbol : code_symbols) {
    if (symbol.name == "_g_s3e_code") symbols.push_back({symbol.addr, symbol.thumb, symbol.name});
  }
  return symbols;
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
    item["kind"] = class_kind_text(c.kind);
    Json bases = Json::array();
    for (const auto& b : c.bases) bases.push_back(b);
    item["bases"] = std::move(bases);
    item["vtable"] = c.vtable ? Json(hex_addr(*c.vtable)) : Json(nullptr);
    list.push_back(std::move(item));
  }
  return list;
}

// Data sections can hold a pointer per word, so the rows are made in place.
Json code_pointers_json(const std::vector<CodePointerRecord>& records) {
  Json list = Json::array();
  auto& rows = list.get_ref<Json::array_t&>();
  rows.reserve(records.size());
  for (const auto& r : records) {
    if (!code_pointer_is_written(r)) continue;
    Json& item = rows.emplace_back(Json::object());
    auto& fields = item.get_ref<Json::object_t&>();
    fields.reserve(6);
    fields.emplace("from", code_pointer_source_text(r.from));
    fields.emplace("at", hex_addr(r.at));
    fields.emplace("target", hex_addr(r.target));
    fields.emplace("thumb", r.thumb);
    fields.emplace("hit", code_pointer_hit_text(r.hit));
    fields.emplace("function", hex_addr(r.function));
  }
  return list;
}

}  // namespace zuk
