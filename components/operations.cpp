#include "driver/operations.h"

#include "components/add_component.h"

namespace kesto {

namespace {

TurnOutcome not_built_yet(RunState&, TurnState&) { return TurnOutcome::next; }

}  // namespace

Operations default_operations() {
    return Operations{
        add_component,
        not_built_yet,
        not_built_yet,
        not_built_yet,
        not_built_yet,
    };
}

}  // namespace kesto
