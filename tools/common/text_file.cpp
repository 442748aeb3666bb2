#include "common/text_file.h"

#include "common/text_ops.h"
#include "platform/files.h"

namespace zuk {

Status write_text_file(const std::filesystem::path& path, std::string_view text) {
  return platform::write_whole_file(path, as_bytes(text));
}

}  // namespace zuk
