// The operations a turn is dispatched to.
#pragma once

#include <functional>

#include "components/run_state.h"

namespace kesto {

using Operation = std::function<TurnOutcome(RunState&, TurnState&)>;

struct Operations {
    Operation add;             // prepare the input, pack it and insert the module
    Operation release;         // take a component out of the image
    Operation extract;         // write a component, unpacked, to a file
    Operation display;         // list the components (/d)
    Operation boot_block_add;  // write a VGA ROM into the boot block's room (/btvga)
};

// Gives the tool's own operations.
Operations default_operations();

}  // namespace kesto
