#include "platform/interrupts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "platform/folder_removal.h"

namespace kesto {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// A signal handler has no other way to learn what to remove than state it can reach: the list is
// the process's one piece of shared state, written only outside the handler, a slot's mark last.
// The marks of the slots in use lie together, apart from the names, so that looking for a slot
// touches one page of memory, not one for every name.
constexpr size_t kCleanupSlots = 8;
struct CleanupEntry {
    int at = AT_FDCWD;  // the folder the name is taken in
    int folder = -1;    // a work folder: its descriptor, and its identity
    FileIdentity identity;
};
struct CleanupSlots {
    std::array<volatile std::sig_atomic_t, kCleanupSlots> used{};
    std::array<CleanupEntry, kCleanupSlots> entries{};
    std::array<std::array<char, PATH_MAX>, kCleanupSlots> names{};
};
CleanupSlots cleanup_slots;

extern "C" void end_by_signal(int signal_number) {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (!cleanup_slots.used[slot]) continue;
        const CleanupEntry& entry = cleanup_slots.entries[slot];
        const char* name = cleanup_slots.names[slot].data();
        if (entry.folder < 0) {
            ::unlinkat(entry.at, name, 0);
        } else {
            remove_folder_entries(entry.folder);
            remove_folder_name(entry.at, name, entry.identity);
        }
    }
    ::_exit(128 + signal_number);
}

void take_slot(const CleanupEntry& entry, const std::string& name) {
    if (name.size() >= PATH_MAX) return;
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot]) continue;
        cleanup_slots.entries[slot] = entry;
        std::memcpy(cleanup_slots.names[slot].data(), name.c_str(), name.size() + 1);
        // The handler may read the slot as soon as it is marked: everything else is written first.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        cleanup_slots.used[slot] = 1;
        return;
    }
}

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int ending : kEndingSignals) sigaddset(&signals, ending);
    return signals;
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    // A second signal waits until the first has removed everything.
    action.sa_mask = ending_signals();
    for (const int ending : kEndingSignals) sigaction(ending, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void remove_on_interrupt(const std::string& path) { remove_on_interrupt(AT_FDCWD, path); }

void remove_on_interrupt(int folder, const std::string& name) { take_slot(CleanupEntry{folder, -1, {}}, name); }

void forget_on_interrupt(const std::string& path) { forget_on_interrupt(AT_FDCWD, path); }

void forget_on_interrupt(int folder, const std::string& name) {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        const CleanupEntry& entry = cleanup_slots.entries[slot];
        if (cleanup_slots.used[slot] && entry.folder < 0 && entry.at == folder && name == cleanup_slots.names[slot].data()) {
            cleanup_slots.used[slot] = 0;
        }
    }
}

void remove_folder_on_interrupt(int parent, const std::string& name, int folder) {
    const std::optional<FileIdentity> identity = descriptor_identity(folder);
    if (!identity) return;
    take_slot(CleanupEntry{parent, folder, *identity}, name);
}

void forget_folder_on_interrupt(int folder) {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot] && cleanup_slots.entries[slot].folder == folder) cleanup_slots.used[slot] = 0;
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t signals = ending_signals();
    ::sigprocmask(SIG_BLOCK, &signals, &previous_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kesto
