// The /check report: the probe's findings, one line for every module, how the chain ends, the
// check bytes, the micro code units, the boot-block VGA room, every fault of the image, and a
// last line that sums up.
#pragma once

#include "components/image_report.h"
#include "platform/console.h"

namespace kesto {

void print_image_check(Console& console, const ImageReport& report);

// Gives the last line's text: "N modules, all sound" or "N modules, K faults".
std::string check_summary(const ImageReport& report);

}  // namespace kesto
