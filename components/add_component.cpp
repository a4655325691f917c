#include "components/add_component.h"

#include "components/component_insertion.h"
#include "components/input_preparation.h"

namespace kesto {

TurnOutcome add_component(RunState& run, TurnState& turn) {
    if (auto ended = prepare_input(run, turn)) return *ended;
    return insert_module(run, turn);
}

}  // namespace kesto
