// The keyed archive (a property list with "$objects" and "$top") read into
// the same objects as the NIBArchive container, and the choice between the
// two containers for one file.

#include <bit>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "objc/nib.h"
#include "objc/plist.h"

namespace zuk::run {

namespace {

// The type byte that leads a geometry's floats.
constexpr uint8_t GEOMETRY_TYPE = 6;

// A '+', an uppercase 'E' and all other characters separate numbers, just as braces, commas and
// spaces do.
bool number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e'; }

// Copies the string's bytes as they are, with no terminator and no length in front.
NibData utf8_data(const std::string& text) { return NibData{std::vector<uint8_t>(text.begin(), text.end())}; }

// "{{0, 0}, {320, 480}}" as the type byte and its numbers as little-endian
// f32; nothing when the text does not begin with "{" or a run of number
// characters is no f32 (one out of f32's range is none either).
std::optional<NibData> geometry_data(const std::string& text) {
  if (text.empty() || text[0] != '{') return std::nullopt;
  // The vector starts with the one type byte, so "{320, 480}" ends as 1 + 2 * 4 = 9 bytes and a
  // rectangle of four numbers as 17.
  NibData data{{GEOMETRY_TYPE}};
  const char* end = text.data() + text.size();
  for (const char* at = text.data(); at < end;) {
    if (!number_char(*at)) {
      ++at;
      continue;
    }
    const char* run_end = at;
    while (run_end < end && number_char(*run_end)) ++run_end;
    float number = 0;
    auto [stop, ec] = std::from_chars(at, run_end, number);
    // from_chars stops at the first character it can't use, so a run such as "1-2" parses as 1
    // with "-2" left over. Comparing stop with run_end turns that into a refusal of the whole text
    // instead of a geometry with a wrong number in it.
    if (ec != std::errc() || stop != run_end) return std::nullopt;
    // Shifting the word out low byte first gives the same bytes on every host: 320 is 0x43A00000
    // and is stored as 00 00 A0 43.
    const auto word = std::bit_cast<uint32_t>(number);
    for (int k = 0; k < 4; ++k) data.bytes.push_back(uint8_t(word >> (8 * k)));
    at = run_end;
  }
  return data;
}

// Turns single elements of "$objects" into NibObjects. References stay indexes and are not
// followed, apart from one look at a target's text or class record, so objects that refer to each
// other cause no recursion. The array is held by reference and has to outlive the converter.
class KeyedConverter {
 public:
  explicit KeyedConverter(const PlistArray& objects) : objects_(objects) {}

  // A nested array or dictionary matches none of the tests and ends as NibNil, which is why
  // object() unpacks "NS.objects" itself before it calls this.
  NibValue value(const PlistValue& item) const {
    if (const auto* flag = std::get_if<bool>(&item.value)) return NibBool{*flag};
    if (const auto* data = std::get_if<PlistData>(&item.value)) return NibData{data->bytes};
    if (const auto* real = std::get_if<double>(&item.value)) return *real;
    if (const auto* integer = std::get_if<int64_t>(&item.value)) return *integer;
    if (const auto* text = std::get_if<std::string>(&item.value)) return utf8_data(*text);
    if (const auto* uid = std::get_if<PlistUid>(&item.value)) return reference(uid->value);
    return NibNil{};
  }

  // The index must be below the size of "$objects"; it is not checked here. An element that is
  // neither text nor a dictionary still gives an object without entries, because dropping it would
  // shift the index of every later object.
  NibObject object(size_t index) const {
    const PlistValue& item = objects_[index];
    if (const auto* text = item.text()) return NibObject{"NSString", {NibEntry{"NS.bytes", utf8_data(*text)}}};
    const auto* entries = std::get_if<PlistDictionary>(&item.value);
    if (!entries) return NibObject{"NSObject", {}};
    NibObject out{class_name(item), {}};
    for (const auto& entry : *entries) {
      if (entry.key == "$class") continue;
      const auto* members = std::get_if<PlistArray>(&entry.value.value);
      // Each member becomes an entry of its own under the shared empty key, in array order;
      // nib_empty_key_integers picks them out again. An "NS.objects" that holds no array keeps its
      // key and goes through value() like any other entry.
      if (entry.key == "NS.objects" && members) {
        for (const auto& member : *members) out.entries.push_back(NibEntry{std::string(NIB_EMPTY_KEY), value(member)});
      } else {
        out.entries.push_back(NibEntry{entry.key, value(entry.value)});
      }
    }
    return out;
  }

  std::vector<NibEntry> entries(const PlistDictionary& top) const {
    std::vector<NibEntry> out;
    out.reserve(top.size());
    for (const auto& entry : top) out.push_back(NibEntry{entry.key, value(entry.value)});
    return out;
  }

 private:
  // The bound is tested on the full 64-bit uid, before it is used as an index.
  const PlistValue* object_at(uint64_t uid) const { return uid < objects_.size() ? &objects_[uid] : nullptr; }

  // Uid 0 is nil, since a keyed archive keeps "$null" in that slot. No converted value therefore
  // refers to slot 0, which leaves it free for the root's keys. Text that reads as a geometry is
  // placed inline as data; other text stays a reference to its NSString object.
  NibValue reference(uint64_t uid) const {
    if (uid == 0) return NibNil{};
    if (const auto* target = object_at(uid); target && target->text()) {
      if (auto geometry = geometry_data(*target->text())) return std::move(*geometry);
    }
    // No file holds 2^32 objects, so a larger one stays past the end
    // instead of wrapping onto an object that exists.
    const uint64_t largest = std::numeric_limits<uint32_t>::max();
    return NibObjectRef{uint32_t(uid < largest ? uid : largest)};
  }

  // Follows the "$class" uid to the class record and takes its "$classname". A break anywhere in
  // that chain gives an empty name, not an error.
  std::string class_name(const PlistValue& item) const {
    const auto* cls = item.find("$class");
    const auto* uid = cls ? std::get_if<PlistUid>(&cls->value) : nullptr;
    const auto* record = uid ? object_at(uid->value) : nullptr;
    const auto* name = record ? record->find("$classname") : nullptr;
    const auto* text = name ? name->text() : nullptr;
    return text ? *text : std::string();
  }

  const PlistArray& objects_;
};

}  // namespace

// The result has one object for each element of "$objects", at the same position, because a
// NibObjectRef carries the archive's uid as its index.
Result<std::vector<NibObject>> read_keyed_archive(const PlistValue& root) {
  if (!std::holds_alternative<PlistDictionary>(root.value)) return Error{"not a dictionary"};
  const auto* objects_value = root.find("$objects");
  const auto* objects = objects_value ? std::get_if<PlistArray>(&objects_value->value) : nullptr;
  if (!objects) return Error{"no $objects"};
  const auto* top_value = root.find("$top");
  const auto* top = top_value ? std::get_if<PlistDictionary>(&top_value->value) : nullptr;
  if (!top) return Error{"no $top"};

  KeyedConverter convert(*objects);
  std::vector<NibObject> out;
  out.reserve(objects->size());
  for (size_t i = 0; i < objects->size(); ++i) {
    // The root's keys live in "$top", whatever "$objects" holds first.
    out.push_back(i == 0 ? NibObject{"NSObject", convert.entries(*top)} : convert.object(i));
  }
  return out;
}

// The bytes are tried as a NIBArchive first and as a property list after that fails. When both
// parsers refuse them the error gives both reasons; a list that parses but lacks the archive's
// keys reports just what it lacks.
Result<std::vector<NibObject>> parse_nib_file(std::string_view name, std::span<const uint8_t> bytes) {
  auto archive = read_nib_archive(bytes);
  if (archive) return archive;
  auto list = parse_plist(bytes);
  if (!list) {
    return Error{
        fmt::format("{}.nib: {}; not a keyed archive either ({})", name, archive.error().message, list.error().message)};
  }
  auto keyed = read_keyed_archive(*list);
  if (!keyed) return with_context(fmt::format("{}.nib", name), keyed.error());
  return keyed;
}

// Collects the indexes of object references. Other values under the empty key, NibNil among them,
// are skipped, so the result can be shorter than the collection and its positions need not match.
std::vector<uint32_t> nib_empty_key_integers(const std::vector<NibEntry>& entries) {
  std::vector<uint32_t> members;
  for (const auto& entry : entries) {
    if (entry.key != NIB_EMPTY_KEY) continue;
    if (const auto* ref = std::get_if<NibObjectRef>(&entry.value)) members.push_back(ref->index);
  }
  return members;
}

}  // namespace zuk::run
