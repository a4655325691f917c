#include "driver/image_session.h"

#include <sys/stat.h>

#include <limits>

#include "platform/interrupts.h"

namespace kesto {

namespace {

// Says why the probe could not use the image.
void report_probe_status(RunState& run, ProbeStatus status) {
    const char* name = run.image.image_name.c_str();
    switch (status) {
        case ProbeStatus::ok:
            return;
        case ProbeStatus::cannot_open:
            console_printf(run.console, "%s file not found", name);
            return;
        case ProbeStatus::too_short:
            console_printf(run.console, "%s file is too small for a system BIOS image (128 KB at least)", name);
            return;
        case ProbeStatus::no_stream:
            console_printf(run.console, "%s file can't be opened for writing", name);
            return;
        case ProbeStatus::too_large:
            console_printf(run.console, "%s file is too large for a system BIOS image (2 GB at most)", name);
            return;
    }
}

// Whether the locked file's length is one the probe takes; the others are refused by the probe
// of the image itself, without a copy.
bool has_image_length(const FileLock& lock) {
    struct stat status {};
    return ::fstat(lock.descriptor.fd, &status) == 0 && status.st_size >= kMinimumImageSize &&
           status.st_size <= std::numeric_limits<int32_t>::max();
}

// Drops the fresh copy: the image keeps its old bytes.
void abandon(ImageSession& session) {
    if (!session.replacement) return;
    abandon_replacement(*session.replacement);
    forget_on_interrupt(session.replacement->fresh);
    session.replacement.reset();
}

}  // namespace

ImageSession::~ImageSession() { abandon(*this); }

bool open_image_session(RunState& run, ImageSession& session, const std::string& image_name, ImageAccess access) {
    run.image.image_name = image_name;
    const LockMode mode = access == ImageAccess::read_write ? LockMode::exclusive : LockMode::shared;
    session.lock = lock_file(image_name, mode, [&run, &image_name] {
        console_write_error(run.console, "Waiting for another run on " + image_name + " to end...\n");
    });
    if (!session.lock) {
        report_probe_status(run, ProbeStatus::cannot_open);
        return false;
    }
    // An image whose length the probe refuses is probed as it is, without a copy.
    ImageOpening opening{"", access == ImageAccess::read_write && has_image_length(*session.lock)};
    if (opening.writable) {
        ReplacementStart start = begin_replacement(image_name);
        if (start.replacement) {
            session.replacement = std::move(start.replacement);
            // A fresh file with a name is removed if a signal ends the run; one without needs nothing.
            if (session.replacement->unnamed.fd < 0) remove_on_interrupt(session.replacement->fresh);
            opening.path = session.replacement->fresh;
        } else if (start.refusal == ReplacementRefusal::not_found) {
            report_probe_status(run, ProbeStatus::cannot_open);
            return false;
        } else {
            // An image that may be read but not replaced is opened for reading: the turns that
            // would change it are refused one by one.
            opening.writable = false;
        }
    }
    const ProbeStatus status = probe_image(image_name, run.work_buffer, run.image, opening);
    report_probe_status(run, status);
    return status == ProbeStatus::ok;
}

bool finish_image_session(RunState& run, ImageSession& session, bool changed) {
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    if (!session.replacement || !changed) {
        abandon(session);
        return true;
    }
    if (commit_replacement(*session.replacement)) {
        session.replacement.reset();
        return true;
    }
    abandon(session);
    console_warning(run.console, run.image.image_name + " file can't be written; it is left as it was.");
    return false;
}

}  // namespace kesto
