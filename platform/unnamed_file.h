// A file made in a folder with no name there, which it gets only once it is whole: a process that
// ends before then leaves nothing behind, and the name it gets replaces whatever stands under that
// name (a link included, which is never written through).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace kesto {

struct UnnamedFile {
    Descriptor descriptor;  // open for reading and writing

    // A path that opens the file while it has no name.
    std::string path() const;
};

// Makes an unnamed file in the folder, with the mode a new file gets (less the process's umask);
// nothing where the file system has no unnamed files or the folder may not be written.
std::optional<UnnamedFile> make_unnamed_file(const std::string& folder, mode_t mode);

// Gives a mkstemp pattern for a fresh name beside target: ".<name>.kesto-XXXXXX", or
// ".kesto-XXXXXX" where the target's name is too long to be part of another.
std::string fresh_name_beside(const std::string& target);

// Gives a fresh name for a scratch file beside the file called name: ".<name>.kesto-" and six
// letters or digits drawn from the system's random source, so that nobody can plant a file under
// it beforehand; ".kesto-" and the six where name is too long to be part of another.
std::string random_name_beside(const std::string& name);

// Gives the unnamed file open as fd the name in the folder open as folder, without a path that
// could be too long for the system: through the descriptor itself where the system allows it,
// else through the process's view of its descriptors. Fails with EEXIST where the name stands.
bool link_unnamed_at(int fd, int folder, const std::string& name);

// Gives the file the name target (a path on the file system it was made on), replacing what
// stands there; gives whether it got it, with errno telling why not. The file keeps its descriptor.
bool name_unnamed_file(const UnnamedFile& file, const std::string& target);

}  // namespace kesto
