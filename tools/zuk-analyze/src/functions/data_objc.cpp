// The game's Objective-C methods, read from the compiled class metadata.

#include <algorithm>

#include <fmt/format.h>

#include "functions/data.h"
#include "objc_abi.h"

namespace zuk {

namespace {

using namespace objc_abi;

// The end of the section that holds `address`, or of the 4 GiB space when
// no section does (then the readers alone bound the walk).
uint64_t section_end_of(const MachoImage& image, uint32_t address) {
  for (const auto& s : image.sections) {
    if (address >= s.addr && uint64_t(address) < uint64_t(s.addr) + s.size) return uint64_t(s.addr) + s.size;
  }
  return uint64_t(1) << 32;
}

void read_class_methods(const MachoImage& image, uint32_t cls, char prefix, std::vector<ObjcMethodRecord>& out) {
  auto data = image_try_read_u32(image, cls + CLASS_DATA);
  if (!data) return;
  uint32_t ro = *data & ~CLASS_DATA_FLAG_BITS;
  auto name_at = image_try_read_u32(image, ro + CLASS_RO_NAME);
  if (!name_at) return;
  auto class_name = image_read_cstring(image, *name_at);
  if (!class_name) return;
  auto list = image_try_read_u32(image, ro + CLASS_RO_BASE_METHODS);
  if (!list || *list == 0) return;
  auto entry_word = image_try_read_u32(image, *list + METHOD_LIST_ENTRY_SIZE);
  auto count = image_try_read_u32(image, *list + METHOD_LIST_COUNT);
  if (!entry_word || !count) return;
  uint32_t entry_size = *entry_word & ~METHOD_LIST_FLAG_BITS;
  // Smaller entries overlap and would repeat one method up to `count` times.
  if (entry_size < METHOD_SIZE) return;
  // Entries past the list's own section are not entries.
  uint64_t limit = section_end_of(image, *list);
  for (uint64_t i = 0; i < *count; ++i) {
    uint64_t entry = uint64_t(*list) + METHOD_LIST_HEADER_SIZE + i * entry_size;
    if (entry + METHOD_SIZE > limit) return;
    auto selector_at = image_try_read_u32(image, uint32_t(entry + METHOD_NAME));
    if (!selector_at) return;
    auto selector = image_read_cstring(image, *selector_at);
    if (!selector) return;
    auto imp = image_try_read_u32(image, uint32_t(entry + METHOD_IMP));
    if (!imp) return;
    out.push_back({fmt::format("{}[{} {}]", prefix, *class_name, *selector), *imp & ~1u, (*imp & 1) != 0});
  }
}

}  // namespace

ObjcMethods collect_objc_methods(const MachoImage& image) {
  ObjcMethods result;
  const ImageSection* list = image_find_section(image, "__DATA", "__objc_classlist");
  if (!list) return result;
  for (uint32_t i = 0; i < list->size / 4; ++i) {
    auto cls = image_try_read_u32(image, list->addr + 4 * i);
    if (!cls) continue;
    ++result.class_count;
    read_class_methods(image, *cls, '-', result.methods);
    if (auto meta = image_try_read_u32(image, *cls + CLASS_ISA)) read_class_methods(image, *meta, '+', result.methods);
  }
  std::stable_sort(result.methods.begin(), result.methods.end(),
                   [](const ObjcMethodRecord& a, const ObjcMethodRecord& b) { return a.imp < b.imp; });
  return result;
}

}  // namespace zuk
