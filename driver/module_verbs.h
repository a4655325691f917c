// The turns that name a module instead of asking for it: "/get ID [FILE|-]" writes the module's
// component, unpacked, to a file or to standard output; "/drop ID" takes the module out of the
// chain as a release does. Neither asks anything.
#pragma once

#include <functional>

#include "components/run_state.h"
#include "driver/command_words.h"
#include "driver/image_session.h"

namespace kesto {

// Runs the verb's turn from turn.index, which it moves to the ID (file_given tells whether a file
// follows the ID). A failure is said on standard error and sets verb_failed, which costs the run
// its exit code 0. refuse_write ends the turn, with the reason, when the image may not be changed.
TurnOutcome run_module_verb(RunState& run, ImageSession& session, TurnState& turn, ModuleVerb verb, bool& verb_failed,
                            const std::function<TurnOutcome(ChangeRefusal)>& refuse_write);

// Whether the arguments hold "/get ID -": the component then goes to standard output, and every
// message of the run to standard error.
bool writes_module_to_standard_output(const std::vector<std::string>& args);

}  // namespace kesto
