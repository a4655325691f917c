// What the turns of a run did, for the end of the run.
#pragma once

namespace kesto {

struct RunRecord {
    bool stopped_at_version = false;
    bool only_displays = true;
    bool turn_failed = false;  // a turn ended otherwise than with next
    bool verb_failed = false;  // a /get or /drop failed: the exit code is 1, /err or not
    bool discard = false;      // the image keeps its bytes: a dry run, or a /strict run with a failed turn
    bool undo_failed = false;  // a turn's writes could not all be put back
};

}  // namespace kesto
