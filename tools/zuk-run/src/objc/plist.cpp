/*
 * Turns property list bytes into a PlistValue tree or an error. Input that starts with the binary
 * magic goes to BinaryPlistReader and nowhere else; the rest is scanned for nesting depth, parsed
 * by libplist and copied node by node into our own types. Both paths recurse once per level and
 * share one depth limit. The binary reader also keeps a budget and marks the objects it is inside,
 * since references let a small file describe a huge or endless tree.
 */
#include "objc/plist.h"

#include <plist/plist.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/byte_reader.h"
#include "common/text.h"

namespace zuk::run {

namespace {

// Frees the whole tree from its root. The nodes convert visits are borrowed from that tree and
// must not be freed one by one.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using OwnedPlist = std::unique_ptr<void, PlistFree>;

// Deeper lists are refused: the tree is walked, and freed, by recursion,
// ours and libplist's.
constexpr unsigned MAX_DEPTH = 512;

constexpr std::string_view DAMAGED_BINARY = "not a property list: the binary list is damaged or cut short";

// Declared ahead because convert and convert_dictionary call each other.
PlistValue convert(plist_t node, unsigned depth, bool& too_deep);

PlistDictionary convert_dictionary(plist_t node, unsigned depth, bool& too_deep) {
  PlistDictionary entries;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  if (!iter) return entries;
  for (;;) {
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iter, &key, &item);
    // A null item marks the end of the dictionary. The key is a heap copy that belongs to the
    // caller, so it is freed here as well as after a normal entry.
    if (!item) {
      std::free(key);
      break;
    }
    std::string name = key ? key : "";
    std::free(key);
    entries.push_back(PlistEntry{std::move(name), convert(item, depth, too_deep)});
  }
  // The iterator is a plain heap block that libplist leaves to the caller to free.
  std::free(iter);
  return entries;
}

PlistValue convert(plist_t node, unsigned depth, bool& too_deep) {
  // `depth` is passed by value, so siblings do not add up; only the way down from the root counts.
  // `too_deep` is never cleared, so the placeholder returned here can sit in the tree and the
  // caller has to check the flag before using the result.
  if (++depth > MAX_DEPTH) {
    too_deep = true;
    return {};
  }
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      return {convert_dictionary(node, depth, too_deep)};
    case PLIST_ARRAY: {
      PlistArray items;
      uint32_t count = plist_array_get_size(node);
      items.reserve(count);
      for (uint32_t i = 0; i < count; ++i) items.push_back(convert(plist_array_get_item(node, i), depth, too_deep));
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
      // Joins both parts into one number of seconds: 10 and 500000 give 10.5.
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
  // A node without a usable type becomes an empty text, so its array or dictionary keeps its
  // entry.
  return {std::string()};
}

// libplist builds and frees its tree by recursion, so XML nested far deeper
// than we would read must never reach it. A cheap scan bounds the nesting
// of arrays and dictionaries from above: every opening tag counts, wherever
// it stands, while a closing tag counts only outside the stretches a parser
// passes over: comments, CDATA, processing instructions, the doctype and
// the double-quoted values inside tags. Each stretch is taken at least as
// long as a parser takes it, so that no closing tag it skips is counted.
// Only an empty tag written <array/> or <dict /> opens nothing.
bool xml_nests_deeper_than(std::string_view text, unsigned limit) {
  // The character after the name must end it, so "<arrays>" is no array while "<dict/>" and
  // "<dict" at the end of the text both match.
  const auto at_name = [&](size_t at, std::string_view name) {
    if (text.compare(at, name.size(), name) != 0) return false;
    const size_t after = at + name.size();
    return after == text.size() || std::string_view(" \t\r\n/>").find(text[after]) != std::string_view::npos;
  };
  // Just past the first `marker` from `at` on; with `quotes`, one inside
  // double quotes does not count.
  const auto past = [&](size_t at, std::string_view marker, bool quotes) {
    bool quoted = false;
    for (; at < text.size(); ++at) {
      if (quotes && text[at] == '"') quoted = !quoted;
      if (!quoted && text.compare(at, marker.size(), marker) == 0) return at + marker.size();
    }
    // Without a marker the stretch runs to the end of the text, so no later closing tag is counted
    // and the bound stays an upper one.
    return text.size();
  };
  // Ends at "]>" when an internal subset opens before the first ">".
  const auto doctype_end = [&](size_t at) {
    bool quoted = false;
    for (; at < text.size(); ++at) {
      if (text[at] == '"') quoted = !quoted;
      if (quoted) continue;
      if (text[at] == '>') return at + 1;
      if (text[at] == '[') return past(at + 1, "]>", true);
    }
    return text.size();
  };
  unsigned depth = 0;
  size_t skip_until = 0;
  // Steps to the next "<" rather than to `skip_until`, so that opening tags inside skipped
  // stretches are still seen. In "<array><!-- </array> --><array>" the depth reaches 2, as the
  // closing tag in the comment does not count.
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const size_t name = at + 1;
    if (at_name(name, "array") || at_name(name, "dict")) {
      // Skips the name, five letters for array and four for dict, and any white space, so that
      // "/>" is found in "<dict />" too. A tag with attributes counts as opening even if it closes
      // itself.
      const size_t after = text.find_first_not_of(" \t\r\n", name + (text[name] == 'a' ? 5 : 4));
      const bool empty = after != std::string_view::npos && text.compare(after, 2, "/>") == 0;
      if (!empty && ++depth > limit) return true;
    }
    // Must come after the opening count and before the closing one; this is what makes the two
    // kinds of tag differ inside a stretch.
    if (at < skip_until) continue;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skip_until = past(at + 4, "-->", false);
    } else if (rest.starts_with("<![CDATA[")) {
      skip_until = past(at + 9, "]]>", false);
    } else if (rest.starts_with("<?")) {
      skip_until = past(at + 2, "?>", true);
    } else if (rest.starts_with("<!")) {
      skip_until = doctype_end(at + 2);
    } else {
      // A stray closing tag at depth 0 is ignored; the unsigned depth would otherwise wrap and
      // exceed the limit at once.
      if ((at_name(name, "/array") || at_name(name, "/dict")) && depth > 0) --depth;
      skip_until = past(at, ">", true);
    }
  }
  return false;
}

constexpr std::string_view BINARY_MAGIC = "bplist00";

// Binary lists are read here rather than by libplist, which aborts on a key
// holding a NUL and expands shared objects without bound. Objects lie
// between the magic and the offset table; the trailer's last 32 bytes say
// where the table is and how wide its entries and references are.
class BinaryPlistReader {
 public:
  explicit BinaryPlistReader(std::span<const uint8_t> bytes)
      : bytes_(bytes), budget_(8 * uint64_t(bytes.size()) + 65536) {}

  // Checks the trailer, then reads the tree from its top object. The members set here are relied
  // on by the other methods, so nothing else may run before it.
  Result<PlistValue> read() {
    constexpr size_t TRAILER = 32;
    if (bytes_.size() < BINARY_MAGIC.size() + 1 + TRAILER) return Error{std::string(DAMAGED_BINARY)};
    const size_t trailer = bytes_.size() - TRAILER;
    offset_size_ = bytes_[trailer + 6];
    ref_size_ = bytes_[trailer + 7];
    // The length check above puts the whole trailer inside the bytes, so these reads cannot come
    // back empty.
    const uint64_t count = *big_endian(trailer + 8, 8);
    const uint64_t top = *big_endian(trailer + 16, 8);
    table_ = *big_endian(trailer + 24, 8);
    // The order matters: the width is known to be nonzero before the division, and the table to
    // start no later than the trailer before the subtraction. Dividing, not multiplying, keeps a
    // huge count from wrapping.
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8 || top >= count ||
        table_ < BINARY_MAGIC.size() || table_ > trailer || count > (trailer - table_) / offset_size_) {
      return Error{std::string(DAMAGED_BINARY)};
    }
    // The count is already limited by the table's size, so a damaged trailer cannot ask for an
    // enormous allocation.
    on_path_.assign(size_t(count), false);
    auto root = object(top, 0);
    // Only the depth limit and the budget set `failure_`; every other refusal means damage.
    if (!root) return Error{failure_.empty() ? std::string(DAMAGED_BINARY) : failure_};
    return std::move(*root);
  }

 private:
  // The first byte is the highest: 0x01 0x02 gives 258. It checks against the end of the file
  // only, so callers reading an object also use payload to stay before the offset table.
  std::optional<uint64_t> big_endian(uint64_t at, unsigned width) const {
    if (!range_fits(at, width, bytes_.size())) return std::nullopt;
    uint64_t value = 0;
    for (unsigned k = 0; k < width; ++k) value = value << 8 | bytes_[size_t(at + k)];
    return value;
  }

  // Charges one object and its payload bytes; false once the list has
  // expanded far beyond its own size.
  bool charge(uint64_t bytes) {
    // The extra 1 makes empty objects cost something too. A 1000-byte list starts with 73536
    // units, so a 500-byte string at 501 units a visit can be read 146 times at most.
    const uint64_t cost = 1 + bytes;
    if (cost > budget_) {
      failure_ = "not a property list: the binary list refers to its objects too often";
      return false;
    }
    budget_ -= cost;
    return true;
  }

  // The count in a marker's low half, or in the integer that follows it,
  // and where the payload starts.
  std::optional<std::pair<uint64_t, uint64_t>> count_at(uint64_t at) const {
    // Bytes 0x53 mean count 3 with the payload at `at + 1`. Bytes 0x5F 0x10 0x14 mean a one-byte
    // integer follows: count 20, payload at `at + 3`.
    const uint8_t info = bytes_[size_t(at)] & 0x0F;
    if (info != 0x0F) return std::pair{uint64_t(info), at + 1};
    auto marker = big_endian(at + 1, 1);
    if (!marker || (*marker & 0xF0) != 0x10 || (*marker & 0x0F) > 3) return std::nullopt;
    const unsigned width = 1u << (*marker & 0x0F);
    auto count = big_endian(at + 2, width);
    if (!count) return std::nullopt;
    return std::pair{*count, at + 2 + width};
  }

  // `count` items of `width` bytes from `at`, all before the offset table.
  std::optional<std::span<const uint8_t>> payload(uint64_t at, uint64_t count, uint64_t width) const {
    // Compares by subtraction and division because `count` comes from the file and `count * width`
    // could wrap. `width` must not be 0; reference widths were checked in read.
    if (at > table_ || count > (table_ - at) / width) return std::nullopt;
    return bytes_.subspan(size_t(at), size_t(count * width));
  }

  std::optional<PlistValue> object(uint64_t index, unsigned depth) {
    if (depth > MAX_DEPTH) {
      failure_ = plist_too_deep_text();
      return std::nullopt;
    }
    // Being on the path means the object contains itself, as when array 3 refers to object 3. The
    // mark is dropped after parse, so two siblings may share one object.
    if (index >= on_path_.size() || on_path_[size_t(index)]) return std::nullopt;
    auto at = big_endian(table_ + index * offset_size_, offset_size_);
    if (!at || *at < BINARY_MAGIC.size() || *at >= table_) return std::nullopt;
    on_path_[size_t(index)] = true;
    auto value = parse(*at, depth);
    on_path_[size_t(index)] = false;
    return value;
  }

  // `at` is the marker byte, which object has placed between the magic and the table. The high
  // half selects the kind, the low half is a size or count.
  std::optional<PlistValue> parse(uint64_t at, unsigned depth) {
    const uint8_t marker = bytes_[size_t(at)];
    const unsigned info = marker & 0x0F;
    switch (marker >> 4) {
      case 0x0:
        if ((marker != 0x08 && marker != 0x09) || !charge(0)) return std::nullopt;
        return PlistValue(marker == 0x09);
      case 0x1: {
        // Sixteen-byte integers keep their low 64 bits.
        if (info > 4 || !charge(0)) return std::nullopt;
        const unsigned width = 1u << info;
        // For 16 bytes the read starts 8 further on, at the low half, as the high half comes
        // first.
        auto value = big_endian(at + 1 + (width > 8 ? width - 8 : 0), width > 8 ? 8 : width);
        if (!value || !payload(at + 1, 1, width)) return std::nullopt;
        return PlistValue(int64_t(*value));
      }
      case 0x2: {
        if ((info != 2 && info != 3) || !charge(0)) return std::nullopt;
        auto bits = big_endian(at + 1, 1u << info);
        if (!bits || !payload(at + 1, 1, 1u << info)) return std::nullopt;
        return PlistValue(info == 2 ? double(std::bit_cast<float>(uint32_t(*bits))) : std::bit_cast<double>(*bits));
      }
      case 0x3: {
        auto bits = big_endian(at + 1, 8);
        if (marker != 0x33 || !bits || !payload(at + 1, 1, 8) || !charge(0)) return std::nullopt;
        return PlistValue(PlistDate{std::bit_cast<double>(*bits)});
      }
      case 0x4:
      case 0x5:
      case 0x6:
        return bytes_object(at, marker >> 4);
      case 0x8: {
        // The low half is one less than the number of bytes: 0x81 is followed by two.
        auto value = big_endian(at + 1, info + 1);
        if (info > 7 || !value || !payload(at + 1, 1, info + 1) || !charge(0)) return std::nullopt;
        return PlistValue(PlistUid{*value});
      }
      case 0xA:
        return array(at, depth);
      case 0xD:
        return dictionary(at, depth);
      default:
        return std::nullopt;
    }
  }

  // Data, ASCII text or UTF-16 text.
  std::optional<PlistValue> bytes_object(uint64_t at, unsigned kind) {
    auto count = count_at(at);
    if (!count) return std::nullopt;
    // For UTF-16 the count is in code units, so 5 units take 10 bytes.
    auto raw = payload(count->second, count->first, kind == 0x6 ? 2 : 1);
    if (!raw || !charge(raw->size())) return std::nullopt;
    if (kind == 0x4) return PlistValue(PlistData{std::vector<uint8_t>(raw->begin(), raw->end())});
    if (kind == 0x5) return PlistValue(std::string(reinterpret_cast<const char*>(raw->data()), raw->size()));
    std::u16string units(raw->size() / 2, u'\0');
    // High byte first, unlike the guest's own strings: 0x30 0x42 gives 0x3042.
    for (size_t k = 0; k < units.size(); ++k) units[k] = char16_t((*raw)[2 * k] << 8 | (*raw)[2 * k + 1]);
    return PlistValue(utf16_lossy(units));
  }

  // `k` must be below the count `refs` was cut for. With two-byte references, number 3 is at bytes
  // 6 and 7.
  uint64_t reference(std::span<const uint8_t> refs, uint64_t k) const {
    uint64_t value = 0;
    for (unsigned b = 0; b < ref_size_; ++b) value = value << 8 | refs[size_t(k * ref_size_ + b)];
    return value;
  }

  std::optional<PlistValue> array(uint64_t at, unsigned depth) {
    auto count = count_at(at);
    if (!count) return std::nullopt;
    auto refs = payload(count->second, count->first, ref_size_);
    if (!refs || !charge(0)) return std::nullopt;
    PlistArray items;
    // The references were found to fit in the file first, which limits what is reserved here.
    items.reserve(size_t(count->first));
    for (uint64_t k = 0; k < count->first; ++k) {
      auto item = object(reference(*refs, k), depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return PlistValue(std::move(items));
  }

  // All keys' references, then all values' references.
  std::optional<PlistValue> dictionary(uint64_t at, unsigned depth) {
    auto count = count_at(at);
    // Keeps the doubling in the next line from wrapping to a small number that would pass the
    // payload check.
    if (!count || count->first > std::numeric_limits<uint64_t>::max() / 2) return std::nullopt;
    auto refs = payload(count->second, 2 * count->first, ref_size_);
    if (!refs || !charge(0)) return std::nullopt;
    PlistDictionary entries;
    entries.reserve(size_t(count->first));
    for (uint64_t k = 0; k < count->first; ++k) {
      auto key = object(reference(*refs, k), depth + 1);
      // Keys are ordinary objects and could be of any kind; only a text will do, and the move
      // below depends on that.
      if (!key || !key->text()) return std::nullopt;
      // With 3 entries, the key at reference 0 has its value at reference 3.
      auto value = object(reference(*refs, count->first + k), depth + 1);
      if (!value) return std::nullopt;
      entries.push_back(PlistEntry{std::move(*std::get_if<std::string>(&key->value)), std::move(*value)});
    }
    return PlistValue(std::move(entries));
  }

  std::span<const uint8_t> bytes_;
  uint64_t budget_;
  std::string failure_;
  unsigned offset_size_ = 0;
  unsigned ref_size_ = 0;
  uint64_t table_ = 0;
  // The objects being read right now, so that a list holding itself is refused.
  std::vector<bool> on_path_;
};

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

std::string plist_too_deep_text() { return fmt::format("not a property list: nested deeper than {}", MAX_DEPTH); }

Result<PlistValue> parse_plist(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return Error{"not a property list: no bytes"};
  // A damaged binary list gets its error from the reader and is not tried as XML.
  if (bytes.size() >= BINARY_MAGIC.size() && std::memcmp(bytes.data(), BINARY_MAGIC.data(), BINARY_MAGIC.size()) == 0) {
    return BinaryPlistReader(bytes).read();
  }
  // libplist takes the length in 32 bits, so a larger size would be cut off in the cast.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Error{"not a property list: over 4 GiB"};
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  if (xml_nests_deeper_than(std::string_view(data, bytes.size()), MAX_DEPTH)) return Error{plist_too_deep_text()};
  plist_t root = nullptr;
  plist_from_xml(data, uint32_t(bytes.size()), &root);
  // Takes ownership before the check, so each return below frees the tree; a null root is not
  // passed to plist_free.
  OwnedPlist owned(root);
  if (!root) return Error{"not a property list: neither XML nor binary"};
  bool too_deep = false;
  // Copies everything out of libplist's tree, so the result stays valid once `owned` is gone.
  PlistValue value = convert(root, 0, too_deep);
  if (too_deep) return Error{plist_too_deep_text()};
  return value;
}

}  // namespace zuk::run
