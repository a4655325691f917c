// The steps of packing one component into a member: header, packed or stored data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "codec/module_header.h"

namespace kesto {

// Writes the member's header: header_size, header_sum and the header bytes with data_crc.
void write_module_header(Codec& codec, std::FILE* out, const ModuleHeader& fields);

// Copies the source unchanged as the member's data; sets both counts to its length.
void store_member(Codec& codec, std::FILE* in, std::FILE* out);

// Writes one member for the source to out, packed or else stored; gives false (after
// "Can't open %s" on standard error) when the source cannot be opened.
bool add_member(Codec& codec, std::FILE* out, const std::string& source_path,
                const std::string& display_name, LoadAddress load_address, bool show_progress);

}  // namespace kesto
