// The add operation of a turn: prepare the input, then insert the prepared module.
#pragma once

#include "components/run_state.h"

namespace kesto {

// Adds the turn's component to the image; gives the turn's outcome.
TurnOutcome add_component(RunState& run, TurnState& turn);

}  // namespace kesto
