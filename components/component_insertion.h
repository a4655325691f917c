// The second half of every add turn: the prepared module goes to the end of the module chain,
// after the walk has taken out what it replaces and chosen a free slot for an option ROM.
#pragma once

#include "components/prepared_module.h"

namespace kesto {

// The copy of a module that the same-ROM test unpacks.

// Inserts the prepared module open as added.source into the image; gives next when it was written
// and next_failed for every refusal (the run driver then puts the image back as it was).
TurnOutcome insert_module(RunState& run, TurnState& turn, AddedModule& added);

}  // namespace kesto
