/*
 * Hands back an empty list without consulting any timing data.
 */
#include "frametime.h"

namespace zuk::run {

std::vector<std::string> frame_time_report() { return {}; }

}  // namespace zuk::run
