// The turns that change the processor micro code of an image unit by unit: "/ucode FILE" and
// "/ucodeforce FILE" merge the units of a file into the CPU micro code module, "/ucodedel
// SIGNATURE[,FLAGS]" takes units out of it. Each prints what became of every unit.
#pragma once

#include <functional>

#include "components/run_state.h"
#include "driver/command_words.h"
#include "driver/image_session.h"

namespace kesto {

// Runs the verb's turn from turn.index, which it moves to the verb's argument. A failure is said on
// standard error and sets verb_failed, which costs the run its exit code 0; nothing is written
// then. refuse_write ends the turn, with the reason, when the image may not be changed.
TurnOutcome run_microcode_verb(RunState& run, ImageSession& session, TurnState& turn, MicrocodeVerb verb,
                               bool& verb_failed, const std::function<TurnOutcome(ChangeRefusal)>& refuse_write);

}  // namespace kesto
