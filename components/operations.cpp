#include "driver/operations.h"

namespace kesto {

namespace {

TurnOutcome not_built_yet(RunState&, TurnState&) { return TurnOutcome::next; }

}  // namespace

Operations default_operations() {
    return Operations{not_built_yet, not_built_yet, not_built_yet, not_built_yet, not_built_yet};
}

}  // namespace kesto
