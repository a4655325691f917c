/*
 * Turns the optional argument after an ISA ROM's file name into a load address, its text kept in
 * the run and its segment in the turn.
 */
#include "components/isa_address.h"

namespace kesto {

bool take_isa_address(RunState& run, TurnState& turn) {
    turn.isa_address = 0;
    const size_t address_index = turn.index + 2;
    if (address_index < run.args.size()) {
        const auto value = parse_hex_address(run.args[address_index], true);
        if (!value) {
            console_printf(run.console, "Input parameter %s error.", run.args[turn.index + 1].c_str());
            return false;
        }
        turn.isa_address = *value;
    }
    // Without an argument, 0 is mapped here; a malformed one has already returned, leaving both
    // load address fields unchanged.
    const IsaLoadAddress address = isa_load_address(turn.isa_address);
    run.load_address_text = address.text;
    turn.load_address_value = address.segment;
    return true;
}

}  // namespace kesto
