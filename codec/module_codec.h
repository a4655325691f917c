// Packing and unpacking members: the codec's state for a run, its fatal errors, and its entry
// points. The member format itself is in module_format.h.
#pragma once

#include <array>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// A fatal codec error: the run ends with its message and exit code 1.
struct CodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ends the run with one of the codec's fatal messages ("Header sum error", "Bad table", ...).
[[noreturn]] void fatal_error(const std::string& message);

// A member that the codec will not unpack or make, where nothing but the turn in hand is lost:
// packed data that ends before its member is whole, or a component larger than a module may
// hold. The turn that met it fails and is undone; the run goes on. The message may hold a name
// taken from an image.
struct RefusedMemberError : CodecError {
    using CodecError::CodecError;
};

// Where the codec's texts go: "Adding %s " and the ratio to standard output,
// progress dots, "17", "Can't open %s" and "Unknown method: %u" to standard error.
struct CodecOutput {
    std::function<void(std::string_view)> to_stdout;
    std::function<void(std::string_view)> to_stderr;
};

// Gives an output that writes straight to the process's standard streams.
CodecOutput standard_codec_output();

struct DecoderState;     // lh5_decoder.h
struct MatchFinder;      // lh5_encoder.h
struct BlockCoderState;  // lh5_block_coder.h

inline constexpr size_t kDataBufferSize = 8192;

// One instance per run, owned by the run and passed to every codec call.
struct Codec {
    Codec();
    explicit Codec(CodecOutput output);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    CodecOutput output;
    // The member in hand: its CRC so far, its packed and unpacked byte counts, and whether the
    // packer gave up packing it.
    uint16_t running_crc = 0;
    uint32_t packed_count = 0;
    uint32_t unpacked_count = 0;
    bool store_instead = false;
    std::array<uint8_t, kDataBufferSize> data_buffer{};

    // Work areas, made on first use and kept for the run.
    std::unique_ptr<DecoderState> decoder;
    std::unique_ptr<MatchFinder> match_finder;
    std::unique_ptr<BlockCoderState> block_coder;
};

// Starts the codec on a member: the CRC at 0, the counts as given, packing not given up.
void begin_member(Codec& codec, uint32_t packed_count = 0, uint32_t unpacked_count = 0);

struct LoadAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// Gives the segment and offset that a load address text such as "4001:0" names.
LoadAddress parse_load_address(std::string_view text);

// Gives the packed size in tenths of a percent of the unpacked size, to the nearest unit.
uint32_t compression_ratio(uint32_t packed, uint32_t unpacked);

// Packs the file source_path into the prepared module file module_file_name, storing
// display_name (source_path when empty) as the member's name and load_address_text as its
// load address. When the source cannot be opened, or is no regular file, source_path is emptied
// and the prepared module file is left as it was. A source larger than kLargestComponent is
// refused (RefusedMemberError) before it is packed. The packer's temporary file goes beside the
// prepared module file.
void pack_module(Codec& codec, std::string& source_path, const std::string& display_name,
                 const std::string& load_address_text, const std::string& module_file_name);
// The same for a source that the caller has just opened (read from its start), with the prepared
// module file named module_file_name in the opened folder `folder` (kCurrentFolder: the current
// one), where the temporary file goes too. Without a source, "Can't open" names source_name and the
// prepared module file is left as it was: gives false then, true once the module is packed.
bool pack_module(Codec& codec, std::FILE* source, const std::string& source_name, const std::string& display_name,
                 const std::string& load_address_text, int folder, const std::string& module_file_name);

// Unpacks the first member of the file module_file_name into "original.tmp" in the same folder
// (NAME in the messages is the file's last component): exactly unpacked_size bytes for the methods 0, 4 and 5; for any other method
// "Unknown method: %u" goes to standard error and the file is left empty. Fatal (CodecError):
// "Can't open NAME", "No member in NAME", "Truncated header in NAME", "Header too short in
// NAME" and "Header sum error" before the output is touched; then "Can't create original.tmp",
// "Can't read", "Bad table" and "Unable to write". Refused (RefusedMemberError), with no
// "original.tmp" left: an unpacked_size over kLargestMemoryUnpack, before anything is written, and
// packed data whose codes run on past its packed_size bytes, as soon as they do. A file that is not
// a regular file counts as one that cannot be opened.
void unpack_module(Codec& codec, const std::string& module_file_name);
// The same, into the file at unpacked_path (whose messages name it "original.tmp" all the same).
void unpack_module(Codec& codec, const std::string& module_file_name, const std::string& unpacked_path);

// The largest unpacked size that an unpacking in memory, or into a file, produces.
inline constexpr uint32_t kLargestMemoryUnpack = 16u << 20;
// The largest component that is packed into a module.
inline constexpr uint32_t kLargestComponent = kLargestMemoryUnpack;

// The messages of a member that is not unpacked, with the name that says which member: its packed
// data ends before the member is whole (or the image ends inside it), or it is too large.
std::string damaged_member_text(const std::string& name);
std::string oversized_member_text(const std::string& name);

// Why a member could not be unpacked in memory.
enum class MemberFault {
    none,
    no_member,          // a terminator byte, or no byte at all, where the header should begin
    truncated_header,   // the H + 2 header bytes are not all there
    header_too_short,   // H too small to hold the fields that unpacking needs
    header_sum,         // the header bytes do not add up to header_sum
    unknown_method,     // a method other than -lh0-, -lh4- and -lh5-
    truncated_data,     // the member's data runs past the bytes given
    too_large,          // unpacked_size over kLargestMemoryUnpack
    bad_table,          // the packed data holds code lengths that are no code
};

// Gives the fault's text, as the file unpacker words it where it has one ("Header sum error",
// "Bad table", "Unknown method: %u" with the method byte).
std::string member_fault_text(MemberFault fault, uint8_t method_byte);

// One member unpacked in memory.
struct MemoryUnpack {
    MemberFault fault = MemberFault::none;
    uint8_t method_byte = 0;        // the method character at offset 5, for the fault's text
    std::vector<uint8_t> data;      // the unpacked bytes; empty on a fault
    // On a bad table: the whole 8 KB chunks that were decoded before it, for a caller that keeps
    // what could be saved of a damaged member.
    std::vector<uint8_t> decoded_before_fault;
    uint32_t unpacked_size = 0;     // as the header claims it
    uint32_t packed_size = 0;       // as the header claims it
    uint16_t stored_crc = 0;        // data_crc of the header
    uint16_t data_crc = 0;          // the CRC of data
    bool crc_matches = false;       // data_crc == stored_crc
    // The data took exactly its packed size: stored data as long as the header says, packed data
    // whose codes all end within packed_size bytes.
    bool size_matches = false;
    // Packed data whose decoding went on past packed_size bytes, reading zero bits there: the
    // member is damaged, although it produced unpacked_size bytes.
    bool read_past_packed_data = false;

    bool ok() const { return fault == MemberFault::none; }
};

// Unpacks the member at the start of the available bytes into memory; writes no file, prints
// nothing and never reads outside the bytes given. Every fault of the member is reported in the
// result instead of ending the run, so that a caller can go on with the next member. The data may
// take over the memory of spare, a buffer that the caller no longer needs: one buffer then serves
// member after member.
MemoryUnpack unpack_member_in_memory(Codec& codec, const uint8_t* member, size_t available,
                                     std::vector<uint8_t> spare = {});

// Receives unpacked bytes in order: chunks of kDataBufferSize bytes, the last one shorter.
using UnpackedChunks = std::function<void(const uint8_t* bytes, size_t n)>;

// Unpacks the member as unpack_member_in_memory does, with the same faults and figures, but hands
// the unpacked bytes to take as they come instead of keeping them, so that no more memory holds
// them than one chunk: data and decoded_before_fault stay empty. A fault that decoding finds
// (bad_table, read_past_packed_data) shows in the result after the chunks before it were taken.
MemoryUnpack unpack_member_in_chunks(Codec& codec, const uint8_t* member, size_t available,
                                     const UnpackedChunks& take);

}  // namespace kesto
