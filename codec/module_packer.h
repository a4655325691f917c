// The steps of packing one component into a member: header, packed or stored data.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/module_header.h"

namespace kesto {

// The header of the member in hand, with every byte at its offset in the member.
struct HeaderArea {
    std::array<uint8_t, 2 + 255> bytes{};
    size_t h = 0;  // header_size: the bytes from offset 2 on
};

// Writes header_size, header_sum and the header bytes, with data_crc put in its place.
void write_module_header(Codec& codec, std::FILE* out, HeaderArea& header, uint16_t data_crc);

// Copies the source unchanged as the member's data; sets both counts to its length.
void store_member(Codec& codec, std::FILE* in, std::FILE* out);

// Writes one member for the source to out, packed or else stored; gives false (after
// "Can't open %s" on standard error) when the source cannot be opened.
bool add_member(Codec& codec, std::FILE* out, const std::string& source_path,
                const std::string& display_name, LoadAddress load_address, bool show_progress);

}  // namespace kesto
