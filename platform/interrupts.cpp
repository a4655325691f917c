#include "platform/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstring>

namespace kesto {

namespace {

// A signal handler has no other way to learn what to remove than state it can reach: the list is
// the process's one piece of shared state, written only outside the handler.
// The marks of the slots in use lie together, apart from the paths, so that looking for a slot
// touches one page of memory, not one for every path.
constexpr size_t kCleanupSlots = 8;
struct CleanupSlots {
    std::array<volatile std::sig_atomic_t, kCleanupSlots> used{};
    std::array<std::array<char, PATH_MAX>, kCleanupSlots> paths{};
};
CleanupSlots cleanup_slots;

// Files known by a folder descriptor and a name in it: the scratch names beside a replaced file.
constexpr size_t kFolderSlots = 2;
struct FolderCleanupSlots {
    std::array<volatile std::sig_atomic_t, kFolderSlots> used{};
    std::array<int, kFolderSlots> folders{};
    std::array<std::array<char, NAME_MAX + 1>, kFolderSlots> names{};
};
FolderCleanupSlots folder_cleanup_slots;

// Removes the entries of a folder, then the folder, with calls that a signal handler may make.
void remove_folder(const char* path) {
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    alignas(8) char entries[4096];
    while (true) {
        const long got = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(folder, name, 0);
            at += entry->d_reclen;
        }
    }
    ::close(folder);
    ::rmdir(path);
}

extern "C" void end_by_signal(int signal_number) {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (!cleanup_slots.used[slot]) continue;
        const char* path = cleanup_slots.paths[slot].data();
        if (::unlink(path) != 0) remove_folder(path);
    }
    for (size_t slot = 0; slot < kFolderSlots; ++slot) {
        if (folder_cleanup_slots.used[slot]) ::unlinkat(folder_cleanup_slots.folders[slot], folder_cleanup_slots.names[slot].data(), 0);
    }
    ::_exit(128 + signal_number);
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    // A second signal waits until the first has removed everything.
    for (const int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, blocked);
    for (const int handled : {SIGINT, SIGTERM, SIGHUP}) sigaction(handled, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void remove_on_interrupt(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot]) continue;
        std::memcpy(cleanup_slots.paths[slot].data(), path.c_str(), path.size() + 1);
        cleanup_slots.used[slot] = 1;
        return;
    }
}

void forget_on_interrupt(const std::string& path) {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot] && path == cleanup_slots.paths[slot].data()) cleanup_slots.used[slot] = 0;
    }
}

void remove_on_interrupt_at(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return;
    for (size_t slot = 0; slot < kFolderSlots; ++slot) {
        if (folder_cleanup_slots.used[slot]) continue;
        folder_cleanup_slots.folders[slot] = folder;
        std::memcpy(folder_cleanup_slots.names[slot].data(), name.c_str(), name.size() + 1);
        folder_cleanup_slots.used[slot] = 1;
        return;
    }
}

void forget_on_interrupt_at(int folder, const std::string& name) {
    for (size_t slot = 0; slot < kFolderSlots; ++slot) {
        if (folder_cleanup_slots.used[slot] && folder_cleanup_slots.folders[slot] == folder &&
            name == folder_cleanup_slots.names[slot].data()) {
            folder_cleanup_slots.used[slot] = 0;
        }
    }
}

}  // namespace kesto
