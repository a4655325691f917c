// An advisory lock on a file, held for as long as its owner lives, so that two runs on one image
// take their turns one after the other.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace kesto {

struct FileLock {
    Descriptor descriptor;  // the locked file; closing it lets the lock go
};

enum class LockMode { shared, exclusive };

// Locks the regular file at path. When another holder has it, calls on_wait once and waits.
// A file that was replaced by rename while the lock was awaited is no longer the one the path
// names: the lock is then taken again on the file the path names now. Gives nothing when the
// path names no regular file.
std::optional<FileLock> lock_file(const std::string& path, LockMode mode, const std::function<void()>& on_wait);

}  // namespace kesto
