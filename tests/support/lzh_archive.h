// Reading the members of an LZH archive made by another archiver (level-2 headers), to feed
// their packed data to the codec. Header-only, for the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/little_endian.h"

namespace kesto::test {

struct ArchivedFile {
    std::string name;
    std::string method;
    uint32_t unpacked_size = 0;
    std::vector<uint8_t> data;
};

// Gives the members of an archive of level-2 headers (the level jlha writes): a 16-bit total
// header size, the fixed fields of every level, then extended headers, the name among them.
inline std::vector<ArchivedFile> level2_members(const std::vector<uint8_t>& archive) {
    std::vector<ArchivedFile> members;
    size_t pos = 0;
    while (pos + 26 <= archive.size() && !(archive[pos] == 0 && archive[pos + 1] == 0)) {
        const uint8_t* h = archive.data() + pos;
        if (h[20] != 2) throw std::runtime_error("header level " + std::to_string(h[20]) + ", not 2");
        const size_t header_size = load_le16(h);
        ArchivedFile file;
        file.method.assign(reinterpret_cast<const char*>(h + 2), 5);
        const uint32_t packed_size = load_le32(h + 7);
        file.unpacked_size = load_le32(h + 11);
        // Extended headers: each gives the size of the next one in its last two bytes.
        size_t next = load_le16(h + 24);
        size_t ext = 26;
        while (next >= 3 && ext + next <= header_size) {
            if (h[ext] == 0x01) file.name.assign(reinterpret_cast<const char*>(h + ext + 1), next - 3);
            const size_t size = next;
            next = load_le16(h + ext + size - 2);
            ext += size;
        }
        if (pos + header_size + packed_size > archive.size()) throw std::runtime_error("archive cut short");
        file.data.assign(archive.begin() + static_cast<std::ptrdiff_t>(pos + header_size),
                         archive.begin() + static_cast<std::ptrdiff_t>(pos + header_size + packed_size));
        members.push_back(std::move(file));
        pos += header_size + packed_size;
    }
    return members;
}

}  // namespace kesto::test
