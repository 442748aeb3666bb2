#include "gfx/gfx.h"

namespace zuk::run {

bool handle_gl_call(RuntimeState&, Cpu&, std::string_view) { return false; }

GlCacheCheckCounts gl_cache_check_counts() { return {}; }

}  // namespace zuk::run
