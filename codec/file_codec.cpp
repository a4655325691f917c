/*
 * Packs and unpacks modules by path, on top of the codec's stream and memory routines. Packing
 * hands an open source to another pack_module overload; unpacking loads the module file into
 * memory, then decodes it into a FileSink.
 */
#include "codec/file_codec.h"

#include <vector>

#include "codec/codec_state.h"
#include "codec/unpack_sink.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/work_files.h"

namespace kesto {

uint32_t packed_count(Codec& codec) { return state_of(codec).packed_count; }
uint32_t unpacked_count(Codec& codec) { return state_of(codec).unpacked_count; }
uint16_t running_crc(Codec& codec) { return state_of(codec).running_crc; }

void pack_module(Codec& codec, std::string& source_path, const std::string& display_name,
                 const std::string& load_address_text, const std::string& module_file_name) {
    const FileHandle source = open_regular_for_reading(source_path);
    const std::string& shown_name = display_name.empty() ? source_path : display_name;
    // A false result reaches the caller as an emptied source_path, so a caller that needs the path
    // afterwards must keep a copy.
    if (!pack_module(codec, source.get(), source_path, shown_name, load_address_text, kCurrentFolder, module_file_name)) {
        source_path.clear();
    }
}

void unpack_module(Codec& codec, const std::string& module_file_name) {
    unpack_module(codec, module_file_name, sibling_of(module_file_name, work_file::kUnpacked));
}

void unpack_module(Codec& codec, const std::string& module_file_name, const std::string& unpacked_path) {
    const std::string name = name_of(module_file_name);
    std::vector<uint8_t> member;
    {
        // The inner block ends the input handle's life before the sink that opens the output
        // exists.
        FileHandle in = open_regular_for_reading(module_file_name);
        if (!in) fatal_error("Can't open " + name);
        read_member_bytes(in.get(), 0, UINT64_MAX, member);
    }
    // Both lambdas hold unpacked_path by reference, so it must outlive the sink.
    FileSink sink([&unpacked_path] { return FileHandle(std::fopen(unpacked_path.c_str(), "wb")); },
                  [&unpacked_path] { delete_file(unpacked_path); });
    unpack_as_file(codec, member.data(), member.size(), sink, name);
    // Skipped when unpack_as_file throws.
    sink.finish();
}

}  // namespace kesto
