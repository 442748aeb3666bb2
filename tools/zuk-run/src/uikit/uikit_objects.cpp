/*
 * Allocates guest objects by class name and ties host data to their addresses, through a name
 * table for shared objects and a host-value table for collections.
 */
#include "uikit/uikit_objects.h"

#include <string>

#include "core/runtime_state.h"
#include "objc/ns_object.h"
#include "objc/objc.h"

namespace zuk::run {

uint32_t singleton_object(RuntimeState& state, std::string_view class_name) {
  auto& singletons = state.uikit.singletons;
  // The map's keys are std::string with no lookup by view, hence the temporary.
  if (auto found = singletons.find(std::string(class_name)); found != singletons.end()) return found->second;
  const uint32_t object = allocate_instance(state, class_for_name(state, class_name));
  singletons.emplace(std::string(class_name), object);
  return object;
}

uint32_t new_collection_object(RuntimeState& state, std::string_view class_name, HostValue contents) {
  const uint32_t object = allocate_instance(state, class_for_name(state, class_name));
  // The object's address is the key, so allocation comes first.
  state.objc.host_objects.insert(object, std::move(contents));
  return object;
}

}  // namespace zuk::run
