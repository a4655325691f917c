// A file replaced in one step: its new bytes go to a fresh file beside it, which is made durable
// and renamed over it, so that whatever ends the process (a signal, a crash, a power loss) the
// file holds either all of its old bytes or all of its new ones.
#pragma once

#include <optional>
#include <string>

#include "platform/unnamed_file.h"

namespace kesto {

struct Replacement {
    std::string target;  // the file replaced; a symbolic link is followed to the file it names
    std::string fresh;   // where the new bytes are opened: a file in the target's folder
    // Where the system allows, the fresh file has no name in the folder until the commit gives it
    // one, so that a process killed before then leaves nothing behind; fresh then names it
    // through the unnamed file's descriptor.
    std::optional<UnnamedFile> unnamed;
};

// Why a replacement could not be begun: the file is missing or no regular file; it or its folder
// may not be written; or the copy could not be made (a full disk, a file-size limit).
enum class ReplacementRefusal { not_found, not_writable, copy_failed };

// Makes the fresh copy of the regular file at path, with the target's mode (and owner, where the
// system allows); gives why not.
struct ReplacementStart {
    std::optional<Replacement> replacement;
    ReplacementRefusal refusal = ReplacementRefusal::not_found;
};
ReplacementStart begin_replacement(const std::string& path);

// Flushes the fresh file to disk, renames it over the target and flushes the folder's entry;
// gives whether the target now holds the new bytes.
bool commit_replacement(Replacement& replacement);

// Deletes the fresh file; the target keeps its old bytes.
void abandon_replacement(Replacement& replacement);

}  // namespace kesto
