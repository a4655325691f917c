/*
 * Moves whole runs of bytes through the system handle behind a descriptor, looping because one
 * call counts its bytes in 32 bits and may handle fewer than asked.
 */
#include "platform/descriptor.h"

#include <climits>

#include "platform/windows/win32_text.h"

namespace kesto {

bool write_whole(int fd, const void* bytes, size_t n) {
    const HANDLE handle = handle_of(fd);
    const char* at = static_cast<const char*>(bytes);
    while (n > 0) {
        // A run of 5368709120 bytes goes as two pieces of 2147483647 and one of 1073741826, when
        // each is written in full.
        const DWORD want = n > INT_MAX ? INT_MAX : static_cast<DWORD>(n);
        DWORD wrote = 0;
        if (!::WriteFile(handle, at, want, &wrote, nullptr) || wrote == 0) return fail_with_last_error();
        at += wrote;
        n -= wrote;
    }
    return true;
}

ssize_t pread_whole(int fd, void* bytes, size_t n, int64_t offset) {
    const HANDLE handle = handle_of(fd);
    char* at = static_cast<char*>(bytes);
    size_t done = 0;
    while (done < n) {
        const uint64_t from = static_cast<uint64_t>(offset) + done;
        OVERLAPPED position{};
        // The offset goes in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        position.Offset = static_cast<DWORD>(from);
        position.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD want = n - done > INT_MAX ? INT_MAX : static_cast<DWORD>(n - done);
        DWORD got = 0;
        if (!::ReadFile(handle, at + done, want, &got, &position)) {
            // Reading at or past the end is no failure: the count so far is returned, perhaps 0.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            fail_with_last_error();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<ssize_t>(done);
}

}  // namespace kesto
