// The /d listing: one line for the system BIOS module and one for every member of the chain, the
// room of the compressed area, the room used and the room left, then the boot-block VGA notice
// and the micro code table.
#pragma once

#include <cstdint>
#include <string>

#include "components/run_state.h"

namespace kesto {

// Prints a size as its high 16 bits in hexadecimal, four hexadecimal digits of its low 16 bits,
// "h", and its K value with two decimals: 04A54h(18.58K), FFFFFF00h(-0.25K).
void print_size_text(Console& console, int32_t size, bool leading_blanks);

// Gives the 16-character kind that the listing shows for a load address.
std::string listing_item_name(uint16_t load_segment, uint16_t load_offset);

// The display operation: lists the image's components; always gives next.
TurnOutcome list_components(RunState& run, TurnState& turn);

}  // namespace kesto
