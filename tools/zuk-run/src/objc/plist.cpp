#include "objc/plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

namespace zuk::run {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using OwnedPlist = std::unique_ptr<void, PlistFree>;

PlistValue convert(plist_t node);

PlistDictionary convert_dictionary(plist_t node) {
  PlistDictionary entries;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  if (!iter) return entries;
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &key, &item);
    if (!item) {
      std::free(key);
      break;
    }
    std::string name = key ? key : "";
    std::free(key);
    entries.push_back(PlistEntry{std::move(name), convert(item)});
  }
  std::free(iter);
  return entries;
}

PlistValue convert(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      return {convert_dictionary(node)};
    case PLIST_ARRAY: {
      PlistArray items;
      uint32_t count = plist_array_get_size(node);
      items.reserve(count);
      for (uint32_t i = 0; i < count; ++i) items.push_back(convert(plist_array_get_item(node, i)));
      return {std::move(items)};
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return {text ? std::string(text, length) : std::string()};
    }
    case PLIST_UINT: {
      uint64_t number = 0;
      plist_get_uint_val(node, &number);
      return {int64_t(number)};
    }
    case PLIST_REAL: {
      double number = 0;
      plist_get_real_val(node, &number);
      return {number};
    }
    case PLIST_BOOLEAN: {
      uint8_t flag = 0;
      plist_get_bool_val(node, &flag);
      return {flag != 0};
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      return {PlistDate{double(seconds) + double(micros) / 1e6}};
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* data = plist_get_data_ptr(node, &length);
      const auto* first = reinterpret_cast<const uint8_t*>(data);
      return {PlistData{data ? std::vector<uint8_t>(first, first + length) : std::vector<uint8_t>()}};
    }
    case PLIST_UID: {
      uint64_t number = 0;
      plist_get_uid_val(node, &number);
      return {PlistUid{number}};
    }
    case PLIST_NONE:
      break;
  }
  return {std::string()};
}

}  // namespace

PlistValue::PlistValue() = default;
PlistValue::PlistValue(Variant v) : value(std::move(v)) {}
PlistValue::PlistValue(const PlistValue&) = default;
PlistValue::PlistValue(PlistValue&&) noexcept = default;
PlistValue& PlistValue::operator=(const PlistValue&) = default;
PlistValue& PlistValue::operator=(PlistValue&&) noexcept = default;
PlistValue::~PlistValue() = default;

const PlistValue* PlistValue::find(std::string_view key) const {
  const auto* entries = std::get_if<PlistDictionary>(&value);
  if (!entries) return nullptr;
  for (const auto& entry : *entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

const std::string* PlistValue::text() const { return std::get_if<std::string>(&value); }

Result<PlistValue> parse_plist(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Error{"not a property list: no bytes"};
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Error{"not a property list: over 4 GiB"};
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const auto length = uint32_t(bytes.size());
  const bool binary = plist_is_binary(data, length) != 0;
  plist_t root = nullptr;
  if (binary) {
    plist_from_bin(data, length, &root);
  } else {
    plist_from_xml(data, length, &root);
  }
  OwnedPlist owned(root);
  if (!root) {
    return Error{binary ? "not a property list: the binary list is damaged or cut short"
                        : "not a property list: neither XML nor binary"};
  }
  return convert(root);
}

}  // namespace zuk::run
