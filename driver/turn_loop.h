// The turns of a run, one option after another on the open image, each undone whole when it fails.
#pragma once

#include <optional>

#include "components/run_state.h"
#include "driver/command_line.h"
#include "driver/image_session.h"
#include "driver/operations.h"
#include "driver/run_record.h"

namespace kesto {

// Runs the turns from the line's first option on; gives the exit code when a fatal error ended the
// run (the image is then closed), nothing when the run goes on to its end.
std::optional<int> run_turns(RunState& run, ImageSession& session, const CommandLine& line,
                             const Operations& operations, RunRecord& record);

}  // namespace kesto
