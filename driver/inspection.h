// The options that look at an image and change nothing in it: /check, /json, /extractall DIR,
// /map FILE and /ucodelist. Each stands alone after the image name (or alone, with the image named by
// _last); the image is opened for reading only and no work file is left behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "platform/console.h"

namespace kesto {

// Exit codes of the inspections beyond 0 (sound) and 1 (a fault found, or a file not written): the
// file cannot be used as an image, or standard output could not be written (the report is lost).
inline constexpr int kImageUnusable = 2;
inline constexpr int kOutputUnwritten = 2;
// /map's picture could not be written (a file that can't be written, the image itself, or standard
// output); it goes with the codes of an unusable image, as /json's lost document does.
inline constexpr int kPictureUnwritten = 2;

// The FILE of /map that stands for standard output.
inline constexpr char kStandardOutputName[] = "-";

// Whether the command line is one of the inspection forms.
bool is_inspection(const std::vector<std::string>& args);

// Runs the inspection that the command line asks for; gives its exit code, or nothing when the
// command line is not one of the inspection forms.
std::optional<int> run_inspection(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  Console& console, Codec& codec);

}  // namespace kesto
