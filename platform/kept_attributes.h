// What a fresh copy of a file takes over from the file it is to replace besides its bytes: the
// owner and the group (each on its own, as far as the system lets the run give them), the
// extended attributes (access control lists among them) and the mode, set last, once the copy is
// written, so that neither the change of owner nor a write takes the set-ID bits away again.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace kesto {

// What could not be kept; empty when the copy carries everything over.
struct LostAttributes {
    bool owner = false;
    bool group = false;
    std::vector<std::string> extended;  // names of the extended attributes not copied

    bool any() const { return owner || group || !extended.empty(); }
};

// Gives the copy (open as to) the owner, group and extended attributes of the file open as from,
// whose status is original; gives the mode the copy is to get once it is written (a write by an
// unprivileged process clears the set-ID bits), in which a set-ID bit is kept only with the owner
// or group it belongs to.
mode_t keep_attributes(int from, const struct stat& original, int to, LostAttributes& lost);

// Gives a phrase naming what was lost: "owner", "group and extended attribute user.a", ...
std::string describe(const LostAttributes& lost);

}  // namespace kesto
