#include <fmt/format.h>

#include "recomp_impl.h"

namespace zuk {

// TODO: until the Thumb decode table exists, every Thumb instruction is refused
// and Thumb functions stay untranslated.
Result<InsnTranslation> translate_thumb_insn(const FunctionContext& fn, uint32_t addr, bool) {
  return Error{fmt::format("Thumb insn {:04x}", image_read_u16(fn.context.image, addr))};
}

}  // namespace zuk
