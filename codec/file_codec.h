// The codec between named files, and its counters: how the tests, the benchmarks and the fuzz
// targets drive the codec. The tool itself packs opened sources and unpacks members from memory
// through module_codec.h.
#pragma once

#include <cstdint>
#include <string>

#include "codec/module_codec.h"

namespace kesto {

// The figures of the member last packed or unpacked: its packed and unpacked byte counts (the
// unpacked count is what is still to come while it unpacks), and the CRC of its data so far.
uint32_t packed_count(Codec& codec);
uint32_t unpacked_count(Codec& codec);
uint16_t running_crc(Codec& codec);

// Packs the file source_path into the prepared module file module_file_name, storing
// display_name (source_path when empty) as the member's name and load_address_text as its
// load address. When the source cannot be opened, or is no regular file, source_path is emptied
// and the prepared module file is left as it was. A source larger than kLargestComponent is
// refused (RefusedMemberError) before it is packed. The packer's temporary file goes beside the
// prepared module file.
void pack_module(Codec& codec, std::string& source_path, const std::string& display_name,
                 const std::string& load_address_text, const std::string& module_file_name);
// Unpacks the first member of the file module_file_name into "original.tmp" in the same folder
// (NAME in the messages is the file's last component), as unpack_as_file does, into a file that is
// created behind a sound header: exactly unpacked_size bytes for the methods 0, 4 and 5, an empty
// file for another method. Fatal besides: "Can't open NAME" (also for a file that is no regular
// file), "Can't create original.tmp" and "Unable to write". A refused member leaves no
// "original.tmp".
void unpack_module(Codec& codec, const std::string& module_file_name);
// The same, into the file at unpacked_path (whose messages name it "original.tmp" all the same).
void unpack_module(Codec& codec, const std::string& module_file_name, const std::string& unpacked_path);

}  // namespace kesto
