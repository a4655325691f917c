/*
 * Runs one add turn: preparation may end it early, otherwise the module is inserted.
 */
#include "components/add_component.h"

#include "components/component_insertion.h"
#include "components/input_preparation.h"

namespace kesto {

TurnOutcome add_component(RunState& run, TurnState& turn) {
    AddedModule added;
    const std::optional<TurnOutcome> ended = prepare_input(run, turn, added);
    const TurnOutcome outcome = ended ? *ended : insert_module(run, turn, added);
    // Comes last because the insertion can still unpack into added.unpacked.
    write_kept_unpacked(added.unpacked);
    return outcome;
}

}  // namespace kesto
