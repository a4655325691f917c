// How a run ends: the image closed, its check bytes brought up to date, the result put in its place
// or discarded, the /err report and the exit code.
#pragma once

#include "components/run_state.h"
#include "driver/command_words.h"
#include "driver/image_session.h"
#include "driver/run_record.h"

namespace kesto {

// Closes the image, rewrites the check bytes when the run may have changed the area, prints the
// /err report; gives the exit code.
int end_run(RunState& run, ImageSession& session, RunRecord& record, const RunFlags& flags);

// After a fatal error: closes the image and, when earlier turns changed it, rewrites the check
// bytes so that the image is left consistent.
void end_run_after_fatal_error(RunState& run, ImageSession& session, const RunRecord& record);

}  // namespace kesto
