// TODO: replaced by the readers of both containers.
#include "objc/nib.h"

namespace zuk::run {

Result<std::vector<NibObject>> parse_nib_file(std::string_view name, std::span<const uint8_t>) {
  return Error{std::string(name) + ".nib: no reader yet"};
}

}  // namespace zuk::run
