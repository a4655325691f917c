#include "components/add_component.h"

#include "components/component_insertion.h"
#include "components/input_preparation.h"

namespace kesto {

TurnOutcome add_component(RunState& run, TurnState& turn) {
    const std::optional<TurnOutcome> ended = prepare_input(run, turn);
    const TurnOutcome outcome = ended ? *ended : insert_module(run, turn);
    write_kept_unpacked(turn.unpacked);
    return outcome;
}

}  // namespace kesto
