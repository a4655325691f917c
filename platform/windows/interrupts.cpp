#include "platform/interrupts.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/folder_files.h"
#include "platform/windows/entry_removal.h"
#include "platform/windows/win32_text.h"

namespace kesto {

namespace {

// Ctrl-C and Ctrl-Break end the run as an interrupt does elsewhere; a closed console window, a
// log-off and a shut-down as a hang-up does.
constexpr UINT kInterruptCode = 128 + 2;
constexpr UINT kHangUpCode = 128 + 1;

// The console's handler runs on a thread of its own while the run goes on: it waits for the run to
// leave any held section, stops the run's thread where it is and removes what the list names. The
// list is the process's one piece of shared state, written only by the run's thread, under the
// held section; the paths are kept absolute and whole, so that the handler allocates nothing.
constexpr size_t kCleanupSlots = 8;
struct CleanupEntry {
    int at = kCurrentFolder;  // the folder the name was given in, to find the entry again
    int folder = -1;          // a work folder: its descriptor, and its identity
    FileIdentity identity;
    std::string name;
};
struct CleanupSlots {
    std::array<bool, kCleanupSlots> used{};
    std::array<CleanupEntry, kCleanupSlots> entries{};
    std::array<std::array<wchar_t, kLongestPath>, kCleanupSlots> paths{};   // the entry, by its name
    std::array<std::array<wchar_t, kLongestPath>, kCleanupSlots> inside{};  // a work folder's own path
};
CleanupSlots cleanup_slots;

struct HeldSection {
    CRITICAL_SECTION section;
    HeldSection() { ::InitializeCriticalSection(&section); }
};
HeldSection held_section;
HANDLE run_thread = nullptr;

void remove_registered() {
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (!cleanup_slots.used[slot]) continue;
        const CleanupEntry& entry = cleanup_slots.entries[slot];
        if (entry.folder < 0) {
            ::DeleteFileW(cleanup_slots.paths[slot].data());
            continue;
        }
        remove_entries_at(cleanup_slots.inside[slot].data());
        // The run's own opening would keep the folder from going.
        ::CloseHandle(handle_of(entry.folder));
        remove_folder_at(cleanup_slots.paths[slot].data(), entry.identity);
    }
}

BOOL WINAPI end_by_console_event(DWORD event) {
    ::EnterCriticalSection(&held_section.section);
    // The run's thread is stopped while it holds no lock of the system's heap, which the removals
    // take in turn.
    const HANDLE heap = ::GetProcessHeap();
    ::HeapLock(heap);
    if (run_thread) ::SuspendThread(run_thread);
    ::HeapUnlock(heap);
    remove_registered();
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    // No clean-up by the runtime: the stopped thread may hold its locks.
    ::TerminateProcess(::GetCurrentProcess(), interrupt ? kInterruptCode : kHangUpCode);
    return TRUE;
}

bool copy_path(std::array<wchar_t, kLongestPath>& to, const std::wstring& path) {
    if (path.size() >= kLongestPath) return false;
    std::memcpy(to.data(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return true;
}

void take_slot(const CleanupEntry& entry, const std::wstring& path, const std::wstring& inside) {
    const InterruptsHeld held;
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot]) continue;
        if (!copy_path(cleanup_slots.paths[slot], path) || !copy_path(cleanup_slots.inside[slot], inside)) return;
        cleanup_slots.entries[slot] = entry;
        cleanup_slots.used[slot] = true;
        return;
    }
}

template <typename Match>
void forget_slots(Match match) {
    const InterruptsHeld held;
    for (size_t slot = 0; slot < kCleanupSlots; ++slot) {
        if (cleanup_slots.used[slot] && match(cleanup_slots.entries[slot])) cleanup_slots.used[slot] = false;
    }
}

}  // namespace

void install_interrupt_handlers() {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &run_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(end_by_console_event, TRUE);
}

void remove_on_interrupt(const std::string& path) { remove_on_interrupt(kCurrentFolder, path); }

void remove_on_interrupt(int folder, const std::string& name) {
    take_slot(CleanupEntry{folder, -1, {}, name}, absolute_path(path_in_folder(folder, name)), L"");
}

void forget_on_interrupt(const std::string& path) { forget_on_interrupt(kCurrentFolder, path); }

void forget_on_interrupt(int folder, const std::string& name) {
    forget_slots([folder, &name](const CleanupEntry& entry) {
        return entry.folder < 0 && entry.at == folder && entry.name == name;
    });
}

void remove_folder_on_interrupt(int parent, const std::string& name, int folder) {
    const std::optional<HandleFacts> facts = facts_of(handle_of(folder));
    const std::optional<std::wstring> inside = path_of_handle(handle_of(folder));
    if (!facts || !inside) return;
    take_slot(CleanupEntry{parent, folder, facts->identity, name}, absolute_path(path_in_folder(parent, name)), *inside);
}

void forget_folder_on_interrupt(int folder) {
    forget_slots([folder](const CleanupEntry& entry) { return entry.folder == folder; });
}

InterruptsHeld::InterruptsHeld() { ::EnterCriticalSection(&held_section.section); }

InterruptsHeld::~InterruptsHeld() { ::LeaveCriticalSection(&held_section.section); }

}  // namespace kesto
