/*
 * Carries one image through a run: open, prepare before a change, finish. Opening locks the file
 * and probes it into run.image; preparing makes a copy beside it and moves run.image's handles
 * there; finishing closes the handles and commits or drops the copy. The three share session.lock,
 * session.replacement and run.image.read_only. A replacement exists only while the lock is held,
 * which lets the commit use the lock unchecked.
 */
#include "driver/image_session.h"

#include <cstring>

#include "platform/path_kind.h"

namespace kesto {

namespace {

// Says why the probe could not use the image.
void report_probe_status(RunState& run, ProbeStatus status) {
    const char* name = run.image.image_name.c_str();
    switch (status) {
        case ProbeStatus::ok:
            return;
        case ProbeStatus::cannot_open:
            // Both texts take the name as their single argument, so either can be the format here.
            console_printf(run.console, is_folder(run.image.image_name) ? "%s is a folder, not a file" : "%s file not found", name);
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
void abandon(ImageSession& session) { session.replacement.reset(); }

// Says that the image's name no longer names the file the run locked and read.
void report_renamed_away(RunState& run) {
    console_write_error(run.console, run.image.image_name +
                                         " file now names another file than the one this run locked; no file was changed.\n");
}

// Says why the fresh copy of an image that may be written could not be made.
void report_copy_failure(RunState& run, const ReplacementStart& start) {
    const std::string copy = run.image.image_name + " file can't be copied: ";
    switch (start.refusal) {
        // These two refusals print nothing here; prepare_image_change turns them into
        // not_writable, and the caller learns of them from that.
        case ReplacementRefusal::not_found:
        case ReplacementRefusal::not_writable:
            return;
        case ReplacementRefusal::folder_not_writable:
            console_warning(run.console, copy + "its folder may not be written");
            return;
        case ReplacementRefusal::no_room: {
            std::string text = copy + std::to_string(start.needed) + " bytes are needed in its folder";
            // A negative count means the free space is not known, and the text then ends after the
            // needed bytes. With 262144 needed and 1000 free it ends in "262144 bytes are needed
            // in its folder, 1000 are free".
            if (start.available >= 0) text += ", " + std::to_string(start.available) + " are free";
            console_warning(run.console, text);
            return;
        }
        case ReplacementRefusal::size_limit:
            console_warning(run.console, copy + "its " + std::to_string(run.image.file_size) + " bytes pass the file-size limit");
            return;
        case ReplacementRefusal::name_too_long:
            console_warning(run.console, copy + "a name on its path is too long");
            return;
        case ReplacementRefusal::failed:
            console_warning(run.console, copy + std::strerror(start.error));
            return;
    }
}

}  // namespace

// Covers a run that returns before finishing: the copy is dropped while the lock is still held, as
// members are destroyed after this body.
ImageSession::~ImageSession() { abandon(*this); }

bool open_image_session(RunState& run, ImageSession& session, const std::string& image_name, ImageAccess access) {
    // The name is set before anything can fail, because the reports below read it from run.image.
    run.image.image_name = image_name;
    const LockMode mode = access == ImageAccess::read_write ? LockMode::exclusive : LockMode::shared;
    session.lock = lock_file(image_name, mode, [&run, &image_name] {
        console_write_error(run.console, "Waiting for another run on " + image_name + " to end...\n");
    });
    // Whatever kept the lock from being taken is reported as cannot_open, so the message is about
    // a folder or a file not found.
    if (!session.lock) {
        report_probe_status(run, ProbeStatus::cannot_open);
        return false;
    }
    const ProbeStatus status = probe_image(image_name, run.work_buffer, run.image, ImageOpening{"", false});
    report_probe_status(run, status);
    if (status != ProbeStatus::ok) return false;
    // The probe opens the image by its name: that must still be the file the lock holds.
    if (!reads_locked_file(*session.lock, run.image.image_handle.get()) ||
        !reads_locked_file(*session.lock, run.image.image_stream.get())) {
        report_renamed_away(run);
        return false;
    }
    run.image.read_only = access == ImageAccess::read_only;
    return true;
}

ChangeRefusal prepare_image_change(RunState& run, ImageSession& session) {
    // Later changes of the same run go on with the copy made at the first one, so each turn may
    // call this.
    if (session.replacement) return ChangeRefusal::none;
    if (run.image.read_only || !session.lock) return ChangeRefusal::not_writable;
    // The lock keeps other runs away, so the copy holds the bytes the probe read.
    ReplacementStart start = begin_replacement(*session.lock);
    if (!start.replacement) {
        // A failed copy leaves read_only alone, so the next change tries again, whereas an image
        // that can't be written is marked and later calls stop at the check above.
        if (start.refusal != ReplacementRefusal::not_found && start.refusal != ReplacementRefusal::not_writable) {
            report_copy_failure(run, start);
            return ChangeRefusal::copy_failed;
        }
        run.image.read_only = true;
        return ChangeRefusal::not_writable;
    }
    session.replacement = std::move(start.replacement);
    Replacement& fresh = *session.replacement;
    // On failure the copy has to be dropped, or the next call would find a replacement and report
    // the image ready for change.
    if (!reopen_image_for_update(run.image, take_opening(fresh, 0), take_opening(fresh, 1), run.image.image_name)) {
        abandon(session);
        console_warning(run.console, run.image.image_name + " file can't be copied: its copy can't be opened");
        return ChangeRefusal::copy_failed;
    }
    return ChangeRefusal::none;
}

bool finish_image_session(RunState& run, ImageSession& session, bool changed) {
    // After a change these handles are on the copy, so they are closed before it is committed or
    // dropped. The image can't be read through run.image from here on.
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    // Without a change the edits on a copy are thrown away, and that counts as success.
    if (!session.replacement || !changed) {
        abandon(session);
        return true;
    }
    // Taken out first, because the replacement is reset before the warning reads it.
    const LostAttributes lost = session.replacement->lost;
    switch (commit_replacement(*session.replacement, *session.lock)) {
        case CommitOutcome::replaced:
            session.replacement.reset();
            if (lost.any()) console_warning(run.console, "WARNING: " + run.image.image_name + " file's " + describe(lost) + " could not be kept.");
            return true;
        case CommitOutcome::renamed_away:
            abandon(session);
            report_renamed_away(run);
            return false;
        case CommitOutcome::failed:
            break;
    }
    abandon(session);
    console_warning(run.console, run.image.image_name + " file can't be written; it is left as it was.");
    return false;
}

}  // namespace kesto
