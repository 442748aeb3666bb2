// +[NSLocale ...] and -[NSLocale ...]: the phone is set to English (United
// States). The one locale object has no contents; its answers are fixed.

#include "core/cpu.h"
#include "core/runtime_state.h"
#include "objc/foundation.h"
#include "objc/objc.h"
#include "uikit/uikit_objects.h"

namespace zuk::run {

namespace {

// Gives fixed answers about language and region. The class methods that return a locale share one
// object from singleton_object, and the instance methods never look at their receiver but build
// their strings from constants. The language is therefore spelled out in preferred_languages,
// locale_identifier and object_for_key, which have to change together.
uint32_t the_locale(RuntimeState& state, Cpu&, const HostCall&) { return singleton_object(state, "NSLocale"); }

uint32_t preferred_languages(RuntimeState& state, Cpu&, const HostCall&) {
  return new_array_object(state, {new_string_object(state, "en")});
}

uint32_t locale_identifier(RuntimeState& state, Cpu&, const HostCall&) { return new_string_object(state, "en_US"); }

uint32_t object_for_key(RuntimeState& state, Cpu& cpu, const HostCall& call) {
  // The key is matched by its text and not by its address, so any string object with that text
  // will do.
  const std::string key = argument_text(state, cpu, call, 0);
  if (key == "kCFLocaleLanguageCodeKey") return new_string_object(state, "en");
  if (key == "kCFLocaleCountryCodeKey") return new_string_object(state, "US");
  // Every other key answers nil.
  return 0;
}

constexpr InlineMethodRow NS_LOCALE_METHODS[] = {
    {"NSLocale", CLASS_SIDE, "systemLocale", the_locale},
    {"NSLocale", CLASS_SIDE, "currentLocale", the_locale},
    {"NSLocale", CLASS_SIDE, "autoupdatingCurrentLocale", the_locale},
    {"NSLocale", CLASS_SIDE, "preferredLanguages", preferred_languages},
    {"NSLocale", INSTANCE_SIDE, "objectForKey:", object_for_key},
    {"NSLocale", INSTANCE_SIDE, "localeIdentifier", locale_identifier},
};

}  // namespace

std::span<const InlineMethodRow> ns_locale_methods() { return NS_LOCALE_METHODS; }

}  // namespace zuk::run
