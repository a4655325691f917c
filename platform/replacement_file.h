// A file replaced in one step: its new bytes go to a fresh file beside it, which is made durable
// and renamed over it, so that whatever ends the process (a signal, a crash, a power loss) the
// file holds either all of its old bytes or all of its new ones. The file is the one a lock holds,
// reached through the folder the lock opened, so that a path of any length works and a name
// re-pointed during the run is noticed instead of followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/descriptor.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/kept_attributes.h"

namespace kesto {

struct Replacement {
    Descriptor folder;    // the target's folder
    std::string name;     // the target's name in it
    Descriptor fresh;     // the fresh copy, open for reading and writing
    // Where the system allows, the fresh file has no name in the folder until the commit gives it
    // one, so that a process killed before then leaves nothing behind; otherwise it has a scratch
    // name there (registered for removal if a signal ends the run).
    std::string scratch;  // empty while the fresh file has no name
    // Two more openings of the fresh copy, each with a position of its own, for the caller to take.
    Descriptor openings[2];
    LostAttributes lost;  // what of the target's owner, group and attributes the copy could not keep
    mode_t mode = 0600;   // the target's mode, given to the copy at the commit

    Replacement() = default;
    // A moved replacement hands its fresh file over: the one it leaves has none to delete.
    Replacement(Replacement&& other) noexcept;
    Replacement& operator=(Replacement&& other) noexcept;
    ~Replacement();
};

// Why a replacement could not be begun: the file is missing or no regular file; it may not be
// written; its folder may not be written; the file system has no room for the copy; the copy
// passes the process's file-size limit; a name is too long; or another failure (error says which).
enum class ReplacementRefusal { not_found, not_writable, folder_not_writable, no_room, size_limit, name_too_long, failed };

// How the fresh file is made: unnamed where the system can, or always under a scratch name (the
// way taken where it cannot, which a test may ask for).
enum class FreshFileWay { unnamed_where_possible, named };

struct ReplacementStart {
    std::optional<Replacement> replacement;
    ReplacementRefusal refusal = ReplacementRefusal::not_found;
    int error = 0;           // the system's error number behind the refusal
    int64_t needed = 0;      // with no_room: the bytes the copy needs
    int64_t available = -1;  // with no_room: the bytes free for the run there, when known
};

// Gives the refusal that the system's error number (errno) stands for.
ReplacementRefusal refusal_for(int error);

// Makes the fresh copy of the locked file, with its owner, group, extended attributes and mode as
// far as the system allows (what could not be kept is in lost); gives why not.
ReplacementStart begin_replacement(const FileLock& lock, FreshFileWay way = FreshFileWay::unnamed_where_possible);

// Gives one of the fresh copy's two openings as a stream for reading and writing, bytes as they
// are; null when it was taken already.
FileHandle take_opening(Replacement& replacement, size_t which);

enum class CommitOutcome { replaced, renamed_away, failed };

// Gives the fresh file the target's mode, flushes it to disk and, while the lock's names still name the locked file, renames
// it over the target and flushes the folder's entry. renamed_away: a name now names another file,
// and neither that file nor the locked one was touched; failed: the target keeps its old bytes.
CommitOutcome commit_replacement(Replacement& replacement, const FileLock& lock);

// Deletes the fresh file and closes every opening of it; the target keeps its old bytes.
void abandon_replacement(Replacement& replacement);

}  // namespace kesto
