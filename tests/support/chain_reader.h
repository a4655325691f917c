// Reading back what a run left in a test image: the modules of the chain, each one unpacked,
// and whether the compressed area's check bytes agree with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace kesto::test {

// One module of a chain as the image holds it.
struct ChainEntry {
    uint32_t offset = 0;
    uint16_t segment = 0;
    uint16_t load_offset = 0;
    std::string name;
    Bytes module;  // the member and its terminator byte, as found in the image
};

// Gives the modules from start up to the end mark, a header that is no member, or end - 64.
std::vector<ChainEntry> read_chain(const Bytes& image, uint32_t start, uint32_t end);

// Gives the segments of the chain's modules, in chain order.
std::vector<uint16_t> chain_segments(const std::vector<ChainEntry>& chain);

// Gives the component a module holds, unpacked by the tool's own unpacker (through scratch files
// in the current directory).
Bytes unpacked(const Bytes& module);

// Whether the check bytes at check_offset sum the area from area_start and keep the companion's
// difference that the image had before the run.
bool check_bytes_hold(const Bytes& before, const Bytes& after, uint32_t area_start, uint32_t check_offset);

}  // namespace kesto::test
