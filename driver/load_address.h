// The load address of a turn: the text the packer stores and the segment the image operations use.
#pragma once

#include "components/run_state.h"

namespace kesto {

// Sets load_address_text and load_address_value for the turn's type; gives false when the turn
// stops (no load address, /btvga without the banked layout, a bad or missing /other address).
bool set_load_address(RunState& run, TurnState& turn);

}  // namespace kesto
