// Taking a component out of the image (release) or writing it, unpacked, to a file (extract).
#pragma once

#include <string>
#include <string_view>

#include "components/run_state.h"

namespace kesto {

// Stored names, as listed and as the default extract name, are kept in a field of 40 bytes: 39
// characters and the terminating zero. A typed answer is taken whole.
inline constexpr size_t kFileNameFieldMax = 39;

// Gives the name an extracted component takes by default: the stored name's last component,
// after the last '/', '\' or ':'.
std::string default_extract_name(std::string_view stored_name);

// Whether a name taken from the image names a plain file of the current directory: not "." or "..",
// no control bytes that would hide in a listing, and no leading '-' that a later command would
// take for an option.
bool names_plain_file(const std::string& name);

// The release operation: for VGA, PCI and ISA turns offers the modules of the kind by slot, finds
// the module by its load segment and takes it out of the chain.
TurnOutcome release_component(RunState& run, TurnState& turn);

// The extract operation: chooses the module as a release does and writes its component, unpacked,
// to a file whose name is asked for.
TurnOutcome extract_component(RunState& run, TurnState& turn);

}  // namespace kesto
