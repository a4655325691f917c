#include "driver/load_address.h"

#include "components/boot_block_vga.h"

namespace kesto {

bool set_load_address(RunState& run, TurnState& turn) {
    const ComponentInfo& info = component_info(turn.type);
    if (info.address_text) {
        run.load_address_text = info.address_text;
        turn.load_address_value = info.segment;
        return true;
    }
    switch (turn.type) {
        case component::display:
            turn.load_address_value = kNoLoadSegment;
            return true;
        case component::btvga:
            turn.load_address_value = kNoLoadSegment;
            // Only the banked layout keeps a room for a VGA ROM in front of the boot block.
            if (!run.image.banked_layout) warn_no_boot_vga_room(run.console, run.image.image_name);
            return run.image.banked_layout;
        case component::other: {
            if (turn.index + 1 >= run.args.size()) return false;
            ++turn.index;
            const std::string& address = run.args[turn.index];
            const auto value = parse_hex_address(address, false);
            // The text is stored whole in a field of six characters: a longer one is refused too.
            if (!value || address.size() > kLoadAddressTextMax) {
                console_printf(run.console, "Input parameter %s error.", address.c_str());
                return false;
            }
            run.load_address_text = address;
            turn.load_address_value = *value;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kesto
