// The image for the length of a run: locked against other runs, and, once the run is to change
// it, edited on a fresh copy that replaces the image in one step at the end, so that the image on
// disk is at every instant either as it was before the run or the run's complete result. Until
// then the image itself is read, so that a run that only reads it costs no copy.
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
    std::optional<Replacement> replacement;  // made at the run's first change to the image
};

enum class ImageAccess { read_only, read_write };

// Locks the image (against every other run when this one may change it) and probes it into
// run.image, opened for reading; prints why and gives false when the image cannot be used.
bool open_image_session(RunState& run, ImageSession& session, const std::string& image_name, ImageAccess access);

// Why the image cannot be changed.
enum class ChangeRefusal { none, not_writable, copy_failed };

// Readies run.image to be changed: at the first call, makes the fresh copy and moves the image's
// handles onto it. Gives why not when the image may not be written (run.image is then marked read
// only) or the copy could not be made, which it has said, with the cause; the image is then still
// read where it is.
ChangeRefusal prepare_image_change(RunState& run, ImageSession& session);

// Closes the image and, when the run changed it, puts the copy in the image's place; gives false
// after saying so when that failed (the image is then as it was before the run), also when the
// image's name has been given to another file since the lock, which then stays as it is too.
// Says so when the image's owner, group or an extended attribute could not be kept.
bool finish_image_session(RunState& run, ImageSession& session, bool changed);

}  // namespace kesto
