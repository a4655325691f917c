// The scratch name of a replacement's fresh file: drawn at random beside the target until one is
// free, and registered for removal before any interruption can end the run.
#pragma once

#include <cerrno>
#include <string>

#include "platform/interrupts.h"
#include "platform/replacement_file.h"
#include "platform/unnamed_file.h"

namespace kesto {

// Tries fresh scratch names until one is free; make gives -1 with errno EEXIST for a name taken.
// Registers the name made for removal before any signal can end the run.
template <typename Make>
inline bool claim_scratch_name(Replacement& replacement, Make make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = random_name_beside(replacement.name);
        const InterruptsHeld held;
        if (!make(name)) {
            if (errno == EEXIST) continue;
            return false;
        }
        remove_on_interrupt(replacement.folder.fd, name);
        replacement.scratch = name;
        return true;
    }
    return false;
}

}  // namespace kesto
