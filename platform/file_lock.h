// An advisory lock on a file, held for as long as its owner lives, so that two runs on one image
// take their turns one after the other. The lock also fixes which file the run works on: the path
// is resolved once, here, to the folder that holds the file and the file's name in it, and every
// later step reaches the file through those rather than through the path again.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace kesto {

// A name in a folder that is held open, so that what the name means no longer depends on the
// paths that led there.
struct FilePlace {
    Descriptor folder;
    std::string name;
};

struct FileLock {
    Descriptor descriptor;  // the locked file; closing it lets the lock go
    FilePlace place;        // where the locked file lives: symbolic links followed to the file itself
    FilePlace named;        // the name the caller gave, in its own folder (possibly a link)
};

enum class LockMode { shared, exclusive };

// Locks the regular file at path. When another holder has it, calls on_wait once and waits.
// A file that was replaced by rename while the lock was awaited is no longer the one the path
// names: the lock is then taken again on the file the path names now. Gives nothing when the
// path names no regular file.
std::optional<FileLock> lock_file(const std::string& path, LockMode mode, const std::function<void()>& on_wait);

// Whether the caller's name, links followed, and the file's own place both still name the locked
// file; a name re-pointed or replaced since the lock names another.
bool lock_still_named(const FileLock& lock);

// Whether the stream reads the locked file itself.
bool reads_locked_file(const FileLock& lock, std::FILE* stream);

}  // namespace kesto
