#pragma once

// The frame-time report.

#include <string>
#include <vector>

namespace zuk::run {

// The report lines; none while no frame interval was recorded.
// TODO: gives none until presentation records frame times.
std::vector<std::string> frame_time_report();

}  // namespace zuk::run
