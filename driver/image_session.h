// The image for the length of a run: locked against other runs, and, when the run may change it,
// edited on a fresh copy that replaces the image in one step at the end, so that the image on
// disk is at every instant either as it was before the run or the run's complete result.
#pragma once

#include <optional>
#include <string>

#include "components/run_state.h"
#include "platform/file_lock.h"
#include "platform/replacement_file.h"

namespace kesto {

struct ImageSession {
    ImageSession() = default;
    ~ImageSession();
    ImageSession(const ImageSession&) = delete;
    ImageSession& operator=(const ImageSession&) = delete;

    std::optional<FileLock> lock;
    std::optional<Replacement> replacement;  // only for a run that may change the image
};

enum class ImageAccess { read_only, read_write };

// Locks the image, makes the fresh copy a changing run edits and probes it into run.image; prints
// why and gives false when the image cannot be used.
bool open_image_session(RunState& run, ImageSession& session, const std::string& image_name, ImageAccess access);

// Closes the image and, when the run changed it, puts the copy in the image's place; gives false
// after saying so when that failed (the image is then as it was before the run).
bool finish_image_session(RunState& run, ImageSession& session, bool changed);

}  // namespace kesto
