// Descriptors 0, 1 and 2 as the run finds them. A parent may start the run with one of them closed;
// the first file the run opens would then take its number, and an image's bytes would be read as
// the answers to prompts, or messages written into a work file.
#pragma once

namespace kesto {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null (or, where there is none, on
// the root folder, which gives no bytes and takes none); called before anything else is opened.
// Gives false when one stays closed: the run must not go on then.
bool occupy_closed_standard_descriptors();

}  // namespace kesto
