// +[NSDictionary ...], -[NSDictionary ...] and the mutable ones: pairs in
// insertion order, keys compared by their text.

#include "core/runtime_state.h"
#include "objc/host_call.h"
#include "objc/objc_text.h"
#include "uikit/uikit_methods.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// dictionaryWithObjectsAndKeys: reads no further than this many pairs.
constexpr uint32_t MOST_LISTED_PAIRS = 101;

// Null when the object has no host dictionary behind it; the callers below read that as empty or
// attach a new one.
HostDictionary* dictionary_of(RuntimeState& state, uint32_t object) {
  return state.objc.host_objects.find_as<HostDictionary>(object);
}

// Matching goes through strings_equal, so another string object with the same text removes the
// pair too. It takes out each matching pair, including duplicates that with_objects_and_keys let
// in.
void remove_key(const RuntimeState& state, HostDictionary& dictionary, uint32_t key) {
  std::erase_if(dictionary.pairs, [&](const auto& pair) { return strings_equal(state, pair.first, key); });
}

// Mutable whichever class received it; the capacity is not used.
uint32_t empty_dictionary(RuntimeState& state, Cpu&, const HostCall&) {
  return new_collection_object(state, "NSMutableDictionary", HostDictionary{});
}

// The guest passes the object first and the key second, while a stored pair is key first, hence
// the swapped indices.
uint32_t with_object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  return new_collection_object(state, "NSDictionary",
                               HostDictionary{{{call_argument(cpu, call, 1), call_argument(cpu, call, 0)}}});
}

// (object, key) pairs up to the first nil object; duplicates stay.
uint32_t with_objects_and_keys(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  HostDictionary dictionary;
  // Pair 0 reads arguments 0 and 1, pair 1 reads 2 and 3, and so on up to 200 and 201. The bound
  // ends the walk when a guest list has no nil terminator. Only the object is tested for nil, as a
  // nil there is what closes the list.
  for (uint32_t pair = 0; pair < MOST_LISTED_PAIRS; ++pair) {
    const uint32_t object = call_argument(cpu, call, 2 * pair);
    if (object == 0) break;
    dictionary.pairs.emplace_back(call_argument(cpu, call, 2 * pair + 1), object);
  }
  return new_collection_object(state, "NSDictionary", std::move(dictionary));
}

uint32_t dictionary_init(RuntimeState& state, Cpu&, const HostCall& call) {
  state.objc.host_objects.insert(call.receiver, HostDictionary{});
  return call.receiver;
}

// Counts stored pairs, not distinct keys: a list that names one key twice counts as 2.
uint32_t count(RuntimeState& state, Cpu&, const HostCall& call) {
  const HostDictionary* dictionary = dictionary_of(state, call.receiver);
  return dictionary ? uint32_t(dictionary->pairs.size()) : 0;
}

uint32_t object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const HostDictionary* dictionary = dictionary_of(state, call.receiver);
  if (!dictionary) return 0;
  const uint32_t key = call_argument(cpu, call, 0);
  // The first match wins, so of duplicate keys the one listed earliest answers. A result of 0 can
  // mean a missing key or a stored nil object.
  for (const auto& [k, v] : dictionary->pairs) {
    if (strings_equal(state, k, key)) return v;
  }
  return 0;
}

// A nil object is stored like any other.
uint32_t set_object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  const uint32_t object = call_argument(cpu, call, 0);
  const uint32_t key = call_argument(cpu, call, 1);
  HostDictionary* dictionary = dictionary_of(state, call.receiver);
  // A receiver with no host dictionary yet gets one that already holds this pair, so setting works
  // without a prior init.
  if (!dictionary) {
    state.objc.host_objects.insert(call.receiver, HostDictionary{{{key, object}}});
    return 0;
  }
  // Removing before appending keeps the key unique and moves it to the end: setting a again in (a,
  // b) leaves (b, a).
  remove_key(state, *dictionary, key);
  dictionary->pairs.emplace_back(key, object);
  return 0;
}

uint32_t remove_object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  HostDictionary* dictionary = dictionary_of(state, call.receiver);
  // There is nothing to remove here, but the receiver still becomes an empty dictionary.
  if (!dictionary) {
    state.objc.host_objects.insert(call.receiver, HostDictionary{});
    return 0;
  }
  remove_key(state, *dictionary, call_argument(cpu, call, 0));
  return 0;
}

constexpr InlineMethodRow NS_DICTIONARY_METHODS[] = {
    {"NSDictionary", CLASS_SIDE, "dictionary", empty_dictionary},
    {"NSDictionary", CLASS_SIDE, "dictionaryWithObject:forKey:", with_object_for_key},
    {"NSDictionary", CLASS_SIDE, "dictionaryWithObjectsAndKeys:", with_objects_and_keys},
    {"NSDictionary", INSTANCE_SIDE, "init", dictionary_init},
    {"NSDictionary", INSTANCE_SIDE, "count", count},
    {"NSDictionary", INSTANCE_SIDE, "objectForKey:", object_for_key},
    {"NSMutableDictionary", CLASS_SIDE, "dictionaryWithCapacity:", empty_dictionary},
    {"NSMutableDictionary", INSTANCE_SIDE, "initWithCapacity:", dictionary_init},
    {"NSMutableDictionary", INSTANCE_SIDE, "setObject:forKey:", set_object_for_key},
    {"NSMutableDictionary", INSTANCE_SIDE, "removeObjectForKey:", remove_object_for_key},
};

}  // namespace

std::span<const InlineMethodRow> ns_dictionary_methods() { return NS_DICTIONARY_METHODS; }

// Equal handles match without any text being read, so a key that is not a string can still be
// found by the very same object, and two nils are equal. Different handles match only when both
// have text and the texts are the same; an object without text therefore equals nothing but
// itself.
bool strings_equal(const RuntimeState& state, uint32_t a, uint32_t b) {
  if (a == b) return true;
  const auto text_a = string_of_object(state, a);
  if (!text_a) return false;
  const auto text_b = string_of_object(state, b);
  return text_b && *text_a == *text_b;
}

}  // namespace zuk::run
