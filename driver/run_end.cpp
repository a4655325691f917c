#include "driver/run_end.h"

#include <cstdio>
#include <iterator>

#include "platform/work_files.h"

namespace kesto {

namespace {

// Whether the check bytes lie where the module chain stands; says that they are then not written,
// since they would overwrite module data.
bool check_bytes_misplaced(RunState& run) {
    if (!check_bytes_inside_chain(run.image)) return false;
    char where[16];
    std::snprintf(where, sizeof where, "%08Xh", static_cast<unsigned>(check_byte_offset(run.image)));
    console_warning(run.console, run.image.image_name + " check bytes at " + where +
                                     " lie inside the module chain; they are not written.");
    return true;
}

// What the check bytes at the end of a run call for, and what they are to read.
struct CheckBytesDue {
    enum class Action { nothing, rewrite, cannot_write } action = Action::nothing;
    CheckBytes bytes;
};

// Reads the check bytes once and, when they are to be rewritten, readies the image to be changed.
CheckBytesDue check_bytes_due_at_close(RunState& run, ImageSession& session) {
    using Action = CheckBytesDue::Action;
    CheckBytesDue due;
    switch (read_check_bytes(run.image.image_stream.get(), run.image, due.bytes)) {
        case CheckBytesPlace::outside_area:
            return due;
        case CheckBytesPlace::unreadable:
            due.action = Action::cannot_write;
            return due;
        case CheckBytesPlace::inside_file:
            // Check bytes that already match cost no copy of the image.
            if (due.bytes.hold()) return due;
            break;
    }
    switch (prepare_image_change(run, session)) {
        case ChangeRefusal::none:
            due.action = Action::rewrite;
            break;
        case ChangeRefusal::not_writable:
            // An image that may not be written keeps its check bytes, as it keeps everything else.
            break;
        case ChangeRefusal::copy_failed:
            due.action = Action::cannot_write;
            break;
    }
    return due;
}

// Rewrites the check bytes when due; gives false, after saying so, when they could not be written.
bool rewrite_check_bytes(RunState& run, const CheckBytesDue& due, bool& written) {
    using Action = CheckBytesDue::Action;
    if (due.action == Action::nothing) return true;
    written = due.action == Action::rewrite && write_check_bytes(run.image.image_stream.get(), due.bytes);
    if (written) return true;
    console_warning(run.console, run.image.image_name + " file can't be written: its check bytes are not updated.");
    return false;
}

// Closes the image, rewrites the check bytes when the run may have changed the area, puts the
// result in the image's place; gives whether all of that went through.
bool close_image(RunState& run, ImageSession& session, const RunRecord& record, bool check_bytes_wanted) {
    // An image opened for reading alone was not changed: its turns read it or were refused. One
    // whose result is discarded keeps its check bytes as it keeps everything else.
    if (run.image.read_only || record.discard) check_bytes_wanted = false;
    const bool misplaced = check_bytes_wanted && check_bytes_misplaced(run);
    const CheckBytesDue due =
        check_bytes_wanted && !misplaced ? check_bytes_due_at_close(run, session) : CheckBytesDue{};
    bool check_bytes_written = false;
    const bool checked = rewrite_check_bytes(run, due, check_bytes_written);
    run.image.image_handle.reset();
    run.image.image_stream.reset();
    run.work_buffer = {};
    // Check bytes that could not be brought up to date leave the image as it was.
    // A copy that a turn could not be undone on is in no known state: the image keeps its bytes.
    const bool changed =
        checked && !record.undo_failed && !record.discard && (run.image_changed || check_bytes_written);
    const bool replaced = finish_image_session(run, session, changed);
    // A dry run leaves no file behind: the work folder goes with everything in it.
    if (!run.dry_run) {
        run.work.leave_behind({std::begin(work_file::kLeftBehind), std::end(work_file::kLeftBehind)}, run.own_files);
    }
    return replaced && checked && !misplaced && !record.undo_failed;
}

}  // namespace

void end_run_after_fatal_error(RunState& run, ImageSession& session, const RunRecord& record) {
    close_image(run, session, record, run.image_changed && run.image.boot_block_found);
}

int end_run(RunState& run, ImageSession& session, RunRecord& record, const RunFlags& flags) {
    const bool strict_refusal = flags.strict && (record.turn_failed || record.verb_failed || run.arguments_skipped);
    record.discard = flags.dry || strict_refusal;
    // Check bytes that no longer match the area are a failure of the whole run, /err or not.
    const bool closed = close_image(run, session, record,
                                    !record.stopped_at_version && !record.only_displays && run.image.boot_block_found);
    if (strict_refusal) {
        console_warning(run.console, run.image.image_name + " is left as it was: a turn of the run failed (/strict).");
    }
    if (flags.dry) console_write_error(run.console, "kesto: dry run: " + run.image.image_name + " is left as it was\n");
    // A verb that failed, and a /strict run that kept nothing, fail the run with or without /err.
    const bool hard_failure = record.verb_failed || strict_refusal;
    if (!run.err_mode) return closed && !hard_failure ? 0 : 1;
    if (run.failure_mask != 0) {
        console_write(run.console, "\n");
        for (ComponentType type = 1; type <= component::last; ++type) {
            if (run.failure_mask & (uint64_t{1} << (type - 1))) {
                const std::string name(component_short_name(type));
                console_warning(run.console, "!!! Combine " + name + " have some error.");
            }
        }
    }
    return (run.failure_mask != 0 || run.arguments_skipped || !closed || hard_failure) ? 1 : 0;
}

}  // namespace kesto
