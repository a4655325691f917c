#include "driver/image_session.h"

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
    const ProbeStatus status = probe_image(image_name, run.work_buffer, run.image, ImageOpening{"", false});
    report_probe_status(run, status);
    if (status != ProbeStatus::ok) return false;
    run.image.read_only = access == ImageAccess::read_only;
    return true;
}

ChangeRefusal prepare_image_change(RunState& run, ImageSession& session) {
    if (session.replacement) return ChangeRefusal::none;
    if (run.image.read_only) return ChangeRefusal::not_writable;
    // The lock keeps other runs away, so the copy holds the bytes the probe read.
    ReplacementStart start = begin_replacement(run.image.image_name);
    if (!start.replacement) {
        if (start.refusal == ReplacementRefusal::copy_failed) return ChangeRefusal::copy_failed;
        run.image.read_only = true;
        return ChangeRefusal::not_writable;
    }
    session.replacement = std::move(start.replacement);
    // A fresh file with a name is removed if a signal ends the run; one without needs nothing.
    if (!session.replacement->unnamed) remove_on_interrupt(session.replacement->fresh);
    if (!reopen_image_for_update(run.image, session.replacement->fresh)) {
        abandon(session);
        return ChangeRefusal::copy_failed;
    }
    return ChangeRefusal::none;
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
