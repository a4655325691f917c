// The first half of every add turn: the component's source becomes the prepared module (converted,
// stripped or packed as its kind needs), and an option ROM is read and checked.
#pragma once

#include <optional>

#include "components/prepared_module.h"

namespace kesto {

// Prepares the turn's input. Gives nothing when the prepared module is open as added.source (with
// the ROM sample and PCI data offset of a VGA, PCI or ISA ROM), or the outcome that ends the turn.
std::optional<TurnOutcome> prepare_input(RunState& run, TurnState& turn, AddedModule& added);

}  // namespace kesto
