// The address argument that may follow an /isa ROM file.
#pragma once

#include "components/run_state.h"

namespace kesto {

// Parses the address argument that may follow an /isa ROM file and sets isa_address and the load
// address; gives false (after "Input parameter %s error.") when the argument is malformed.
bool take_isa_address(RunState& run, TurnState& turn);

}  // namespace kesto
