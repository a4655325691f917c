// The module codec's face: one codec for the run, packing a component into a member, and
// unpacking a member into a sink that takes its bytes as they come (a file, memory, or whatever
// a caller makes of them). What the codec holds is its own (codec_state.h); the member format is
// in module_format.h and the sinks the codec offers in unpack_sink.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Unpacked data comes in chunks of this many bytes, the last one shorter.
inline constexpr size_t kDataBufferSize = 8192;
// The largest unpacked size that an unpacking produces.
inline constexpr uint32_t kLargestMemoryUnpack = 16u << 20;
// The largest component that is packed into a module.
inline constexpr uint32_t kLargestComponent = kLargestMemoryUnpack;

struct CodecState;

// One per run, owned by the run and passed to every codec call. Its work areas are made on first
// use and kept for the run.
class Codec {
public:
    Codec();
    explicit Codec(CodecOutput output);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

private:
    friend CodecState& state_of(Codec& codec);
    std::unique_ptr<CodecState> state_;
};

// Where the codec's texts go for the rest of the run; a caller may filter them (the progress dots
// of a quiet run).
CodecOutput& codec_output(Codec& codec);

// Packs the source that the caller has just opened (read from its start) into the prepared module
// file module_file_name in the opened folder `folder` (kCurrentFolder: the current one), where the
// packer's temporary file goes too, storing display_name as the member's name and
// load_address_text as its load address. A source larger than kLargestComponent is refused
// (RefusedMemberError) before it is packed. Without a source, "Can't open" names source_name and
// the prepared module file is left as it was: gives false then, true once the module is packed.
bool pack_module(Codec& codec, std::FILE* source, const std::string& source_name, const std::string& display_name,
                 const std::string& load_address_text, int folder, const std::string& module_file_name);

// Why a member could not be unpacked.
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
    stopped,            // the sink took no more
};

// Gives the fault's short text ("Header sum error", "Bad table", "Unknown method: %u" with the
// method byte, "Truncated data", ...).
std::string member_fault_text(MemberFault fault, uint8_t method_byte);

// What an unpacking found: the header's figures, and the data's checked against them.
struct UnpackReport {
    MemberFault fault = MemberFault::none;
    uint8_t method_byte = 0;        // the method character at offset 5, for the fault's text
    bool stored = false;            // the method is -lh0-: the data is the component as it is
    uint32_t unpacked_size = 0;     // as the header claims it
    uint32_t packed_size = 0;       // as the header claims it
    uint16_t stored_crc = 0;        // data_crc of the header
    uint16_t data_crc = 0;          // the CRC of the data handed over
    bool crc_matches = false;       // data_crc == stored_crc, once the whole data was handed over
    // The data took exactly its packed size: stored data as long as the header says, packed data
    // whose codes all end within packed_size bytes.
    bool size_matches = false;
    // Packed data whose decoding went on past packed_size bytes, reading zero bits there: the
    // member is damaged, although it may have produced unpacked_size bytes.
    bool read_past_packed_data = false;

    bool ok() const { return fault == MemberFault::none; }
};

// Where the bytes of a member go as it unpacks.
class UnpackSink {
public:
    virtual ~UnpackSink() = default;
    // The header is sound and the member is no larger than a component: the point where a file of
    // its bytes is made, also for a method that gives none.
    virtual void open(const UnpackReport& member) { (void)member; }
    // Takes the next chunk of kDataBufferSize bytes (the last one shorter); gives false to end the
    // unpacking there.
    virtual bool take(const uint8_t* bytes, size_t n) = 0;
    // The member's bytes handed over so far are no part of any component.
    virtual void discard() {}
};

// How an unpacking treats a member that the bytes given do not hold whole.
enum class CutMember {
    // Data that runs past the bytes is a fault before any byte is handed over; decoding goes on to
    // the end and notes codes that read past the packed data.
    fault,
    // As the bytes of a file that ends there: packed data reads 0xFF bytes past them, stored data
    // hands over its whole chunks before the fault, and decoding stops at the first chunk whose
    // codes ran past the packed data, before handing it over.
    as_file,
};

// Unpacks the member at the start of the available bytes into the sink. Prints nothing, writes
// nothing of its own and never reads outside the bytes given; every fault of the member is in the
// report, so that a caller may go on with the next member.
UnpackReport unpack_member(Codec& codec, const uint8_t* member, size_t available, UnpackSink& sink,
                           CutMember cut = CutMember::fault);

// Reads into bytes (whose memory may serve member after member) what an unpacking of the member at
// position in the stream takes: its header, and its data as far as the method takes them (stored
// data for its unpacked size, packed data for its packed size, no more than a component's size),
// no more than limit bytes and no further than the stream goes.
void read_member_bytes(std::FILE* stream, int64_t position, uint64_t limit, std::vector<uint8_t>& bytes);

// Does with the report's fault what unpacking a file does with it, the one place where a fault
// gets its message. Ends the run (CodecError): "No member in FILE", "Truncated header in FILE",
// "Header too short in FILE", "Header sum error", "Can't read" (stored data that ends early) and
// "Bad table". Refuses the member (RefusedMemberError) with its shown name: more than 16 MB, or
// packed data that ends early or is read past. Says "Unknown method: %u" on standard error and
// goes on.
void raise_unpack_fault(Codec& codec, const UnpackReport& report, const std::string& file_name,
                        const std::string& shown_name);

// Unpacks the member as a file that holds the available bytes unpacks (CutMember::as_file) and
// raises its fault; a refused member's bytes are discarded from the sink first. The member's
// stored name, or file_name where it has none, names it in a refusal.
UnpackReport unpack_as_file(Codec& codec, const uint8_t* member, size_t available, UnpackSink& sink,
                            const std::string& file_name);

}  // namespace kesto
