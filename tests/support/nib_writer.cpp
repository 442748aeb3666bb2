/*
 * Serializes NibObject lists into NIBArchive bytes and builds a sample object graph to feed in.
 * write_nib_archive first collects the distinct class names and keys, then writes objects, keys,
 * values and class names behind a reserved header, and fills that header once the offsets are
 * known. Knobs replace single fields as they are written, while the real counts and offsets keep
 * driving the layout; the cut is applied last. In the graph from main_window_objects, references
 * are indices into the returned list, so its order must not change.
 */
#include "support/nib_writer.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace zuk::test {

namespace {

using run::NibBool;
using run::NibData;
using run::NibEntry;
using run::NibNil;
using run::NibObject;
using run::NibObjectRef;
using run::NibValue;

// Least significant byte first: 0x01020304 becomes 04 03 02 01.
void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(value >> (8 * k)));
}

void append_u64(std::vector<uint8_t>& out, uint64_t value) {
  append_u32(out, uint32_t(value));
  append_u32(out, uint32_t(value >> 32));
}

// Overwrites bytes that already exist; `at` + 4 must not exceed the size of `out`.
void patch_u32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = uint8_t(value >> (8 * k));
}

// Index of `text` in `list`, appending it on first use.
uint64_t intern(std::vector<std::string>& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == text) return i;
  }
  list.push_back(text);
  return list.size() - 1;
}

// The type byte tells a reader how to take the payload, so these codes and the branches of
// append_payload must change together.
uint8_t type_of(const NibValue& value) {
  return std::visit(
      [](const auto& v) -> uint8_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int8_t>) return 0;
        if constexpr (std::is_same_v<T, int16_t>) return 1;
        if constexpr (std::is_same_v<T, int32_t>) return 2;
        if constexpr (std::is_same_v<T, int64_t>) return 3;
        // A bool lives wholly in its type byte. append_payload writes nothing for it, nor for
        // NibNil.
        if constexpr (std::is_same_v<T, NibBool>) return v.value ? 4 : 5;
        if constexpr (std::is_same_v<T, float>) return 6;
        if constexpr (std::is_same_v<T, double>) return 7;
        if constexpr (std::is_same_v<T, NibData>) return 8;
        if constexpr (std::is_same_v<T, NibNil>) return 9;
        if constexpr (std::is_same_v<T, NibObjectRef>) return 10;
      },
      value);
}

void append_payload(std::vector<uint8_t>& out, const NibValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, int8_t>) out.push_back(uint8_t(v));
        if constexpr (std::is_same_v<T, int16_t>) {
          out.push_back(uint8_t(v));
          out.push_back(uint8_t(uint16_t(v) >> 8));
        }
        if constexpr (std::is_same_v<T, int32_t>) append_u32(out, uint32_t(v));
        if constexpr (std::is_same_v<T, int64_t>) append_u64(out, uint64_t(v));
        if constexpr (std::is_same_v<T, float>) append_u32(out, std::bit_cast<uint32_t>(v));
        if constexpr (std::is_same_v<T, double>) append_u64(out, std::bit_cast<uint64_t>(v));
        if constexpr (std::is_same_v<T, NibData>) {
          // Data is the one payload of variable size, so it carries its length in front.
          append_nib_varint(out, v.bytes.size());
          out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        }
        if constexpr (std::is_same_v<T, NibObjectRef>) append_u32(out, v.index);
      },
      value);
}

// T is deduced from both the knob and the value, so the two types must match exactly; that is why
// a size_t count is cast to uint64_t at the call.
template <typename T>
T knob_or(const std::optional<std::pair<size_t, T>>& knob, size_t index, T value) {
  return knob && knob->first == index ? knob->second : value;
}

}  // namespace

// Emits 7-bit groups, lowest first: 300 becomes 2C 82, and 0 is the single byte 80.
void append_nib_varint(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(uint8_t(value & 0x7F));
    value >>= 7;
  }
  out.push_back(uint8_t(value | 0x80));
}

NibArchiveFile write_nib_archive(const std::vector<NibObject>& objects, const NibArchiveKnobs& knobs) {
  std::vector<std::string> keys;
  std::vector<std::string> classes;
  size_t value_count = 0;
  for (const auto& object : objects) {
    // This pass fixes the order of both lists. The later intern calls only look up indices and add
    // nothing.
    intern(classes, object.class_name);
    for (const auto& entry : object.entries) intern(keys, entry.key);
    value_count += object.entries.size();
  }

  NibArchiveFile file;
  auto& out = file.bytes;
  out.assign(knobs.magic.begin(), knobs.magic.end());
  const size_t header = out.size();
  // Room for ten 32-bit words, whose values depend on the sections written after them.
  out.resize(header + 40, 0);

  file.objects_offset = out.size();
  size_t first = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    append_nib_varint(out, knob_or(knobs.class_index, i, intern(classes, objects[i].class_name)));
    // The index of the object's first value in the file-wide list: objects with 2 and 3 values
    // start at 0 and 2. It advances by the real counts even when a knob misstates one.
    append_nib_varint(out, first);
    append_nib_varint(out, knob_or(knobs.object_value_count, i, uint64_t(objects[i].entries.size())));
    first += objects[i].entries.size();
  }

  file.keys_offset = out.size();
  for (const auto& key : keys) {
    append_nib_varint(out, key.size());
    out.insert(out.end(), key.begin(), key.end());
  }

  file.values_offset = out.size();
  size_t index = 0;
  for (const auto& object : objects) {
    for (const auto& entry : object.entries) {
      // Taken before the key index, so the offset points at the start of the whole entry and not
      // at its type byte.
      file.value_offsets.push_back(out.size());
      append_nib_varint(out, knob_or(knobs.key_index, index, intern(keys, entry.key)));
      // A type knob changes this byte alone; the payload still follows the value's real type.
      out.push_back(knob_or(knobs.type_byte, index, type_of(entry.value)));
      append_payload(out, entry.value);
      ++index;
    }
  }

  file.class_names_offset = out.size();
  for (size_t i = 0; i < classes.size(); ++i) {
    // The length includes the closing NUL, so "NSArray" is written as 8.
    append_nib_varint(out, classes[i].size() + 1);
    // The conditional yields a temporary vector, which the const reference keeps alive until the
    // end of the iteration.
    const auto& fallbacks = i == 0 ? knobs.fallback_classes : std::vector<uint32_t>{};
    append_nib_varint(out, fallbacks.size());
    for (uint32_t fallback : fallbacks) append_u32(out, fallback);
    out.insert(out.end(), classes[i].begin(), classes[i].end());
    out.push_back(0);
  }

  const uint32_t words[10] = {
      1,
      9,
      knobs.object_count.value_or(uint32_t(objects.size())),
      knobs.objects_offset.value_or(uint32_t(file.objects_offset)),
      knobs.key_count.value_or(uint32_t(keys.size())),
      knobs.keys_offset.value_or(uint32_t(file.keys_offset)),
      knobs.value_count.value_or(uint32_t(value_count)),
      knobs.values_offset.value_or(uint32_t(file.values_offset)),
      knobs.class_count.value_or(uint32_t(classes.size())),
      knobs.class_names_offset.value_or(uint32_t(file.class_names_offset)),
  };
  // Must precede the cut, because patch_u32 writes into the full header and a short cut could
  // remove it.
  for (size_t k = 0; k < 10; ++k) patch_u32(out, header + 4 * k, words[k]);
  // A cut at or beyond the end changes nothing. The offsets in `file` describe the uncut layout
  // and may lie past the remaining bytes.
  if (knobs.cut && *knobs.cut < out.size()) out.resize(*knobs.cut);
  return file;
}

std::vector<NibObject> main_window_objects(const std::string& delegate_class) {
  // Slots 0 to 2 are held for the root and the two arrays, whose contents need indices that are
  // not known yet.
  std::vector<NibObject> objects(3);
  auto add = [&](NibObject object) {
    objects.push_back(std::move(object));
    return uint32_t(objects.size() - 1);
  };
  // The string is added while the outer object's arguments are evaluated, so it comes just before
  // its user: the first string is object 3 and the owner proxy object 4.
  auto text = [&](const std::string& value) {
    return NibObjectRef{add(NibObject{"NSString", {{"NS.bytes", NibData{{value.begin(), value.end()}}}}})};
  };
  auto geometry = [](std::vector<float> numbers) {
    // One leading byte, then the raw floats: four numbers give 17 bytes.
    NibData data{{6}};
    for (float number : numbers) append_u32(data.bytes, std::bit_cast<uint32_t>(number));
    return data;
  };
  auto array = [](const std::vector<uint32_t>& members) {
    NibObject object{"NSArray", {}};
    // All members share one key, so the order of the entries alone carries the order of the array.
    for (uint32_t member : members) object.entries.push_back({std::string(run::NIB_EMPTY_KEY), NibObjectRef{member}});
    return object;
  };

  const uint32_t owner = add({"UIProxyObject", {{"UIProxiedObjectIdentifier", text("IBFilesOwner")}}});
  const uint32_t responder = add({"UIProxyObject", {{"UIProxiedObjectIdentifier", text("IBFirstResponder")}}});
  const uint32_t delegate = add({"UICustomObject", {{"UIClassName", text(delegate_class)}}});
  const uint32_t window = add({"UIWindow",
                               {{"UIBounds", geometry({0, 0, 320, 480})}, {"UICenter", geometry({160, 240})}}});
  auto connection = [&](const std::string& cls, const std::string& label, uint32_t source, uint32_t destination) {
    return add({cls,
                {{"UILabel", text(label)}, {"UISource", NibObjectRef{source}},
                 {"UIDestination", NibObjectRef{destination}}}});
  };
  const uint32_t c1 = connection("UIRuntimeOutletConnection", "delegate", owner, delegate);
  const uint32_t c2 = connection("UIRuntimeOutletConnection", "window", delegate, window);
  const uint32_t c3 = connection("UIRuntimeOutletConnection", "missingOutlet", delegate, window);
  const uint32_t c4 = connection("UIRuntimeEventConnection", "buttonPressed:", window, delegate);

  // The references 1 and 2 must match the slots filled on the next two statements.
  objects[0] = {"NSObject", {{"UINibObjectsKey", NibObjectRef{1}}, {"UINibConnectionsKey", NibObjectRef{2}}}};
  objects[1] = array({owner, responder, delegate, window});
  objects[2] = array({c1, c2, c3, c4});
  return objects;
}

}  // namespace zuk::test
