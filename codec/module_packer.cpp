// Packing one component into the prepared module file: a header, then the packed or stored data.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/counted_io.h"
#include "codec/lh5_encoder.h"
#include "codec/codec_state.h"
#include "codec/module_format.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/interrupts.h"

namespace kesto {

namespace {

constexpr int kTemporaryNameTries = 100;

// The temporary file that the packer writes the member into: closed, and deleted unless it
// has become the prepared module file, however the packing ends. It is reached through the folder
// it was made in.
class TemporaryFile {
public:
    // The file goes in the folder of the prepared module file it is to become.
    TemporaryFile(int folder, const std::string& beside) : folder_(folder) {
        std::random_device seed;
        std::mt19937 random(seed());
        for (int attempt = 0; attempt < kTemporaryNameTries && !stream_; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "kst%08x.tmp", static_cast<unsigned>(random()));
            const std::string path = sibling_of(beside, name);
            // A signal between the making and the registering would leave the file behind.
            InterruptsHeld held;
            // The name must not take an existing file.
            stream_ = create_in_folder(folder_, path, true);
            if (stream_) {
                name_ = path;
                remove_on_interrupt(folder_, name_);
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (!stream_) fatal_error("Can't open temporary file");
    }
    ~TemporaryFile() {
        stream_.reset();
        if (name_.empty()) return;
        delete_in_folder(folder_, name_);
        forget_on_interrupt(folder_, name_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* stream() const { return stream_.get(); }

    // Closes the stream; gives false when the buffered bytes could not be written.
    bool close() { return close_checked(std::move(stream_)); }

    // Gives the file the name target, replacing a file of that name; gives false on failure.
    bool rename_to(const std::string& target) {
        if (!rename_between_folders(folder_, name_, folder_, target)) {
            // Some systems refuse to rename onto an existing file.
            if (!regular_file_in_folder(folder_, target)) return false;
            delete_in_folder(folder_, target);
            if (!rename_between_folders(folder_, name_, folder_, target)) return false;
        }
        forget_on_interrupt(folder_, name_);
        name_.clear();
        return true;
    }

private:
    int folder_;
    FileHandle stream_;
    std::string name_;
};

// Moves a stream to an absolute position, or ends the run with the message.
void seek_or_fail(std::FILE* stream, long position, const char* message) {
    if (!seek_to(stream, position)) fatal_error(message);
}

// Gives the stream's position.
long position_of(std::FILE* stream) {
    const long position = std::ftell(stream);
    if (position < 0) fatal_error("Unable to write");
    return position;
}

// Gives a message with a text put between its fixed parts.
std::string message_with(std::string_view before, std::string_view text, std::string_view after) {
    std::string message;
    message.reserve(before.size() + text.size() + after.size());
    message.append(before).append(text).append(after);
    return message;
}

// Writes the member's header: header_size, header_sum and the header bytes with data_crc.
void write_module_header(CodecState& codec, std::FILE* out, const ModuleHeader& fields) {
    const std::vector<uint8_t> bytes = encode_module_header(fields);
    write_counted(codec, out, bytes.data(), bytes.size());
}

// Copies the source unchanged as the member's data; sets both counts to its length.
void store_member(CodecState& codec, std::FILE* in, std::FILE* out) {
    begin_member(codec);
    for (;;) {
        // The write feeds running_crc; the count is taken here, once per byte.
        const size_t got = std::fread(codec.data_buffer.data(), 1, codec.data_buffer.size(), in);
        if (got == 0) break;
        if (got > kLargestComponent - codec.unpacked_count) throw_oversized_component();
        write_counted(codec, out, codec.data_buffer.data(), got);
        codec.unpacked_count += static_cast<uint32_t>(got);
    }
    codec.packed_count = codec.unpacked_count;
}

// Writes the member of the open source to out: the header, the data packed or else stored, the
// header again with its final fields, and the ratio on the console.
void pack_source(CodecState& codec, std::FILE* in, std::FILE* out, const std::string& display_name,
                 LoadAddress load_address, bool show_progress) {
    const long header_position = position_of(out);
    // A provisional header of the final length; its fields are rewritten at the end.
    ModuleHeader header;
    header.method_id = {'-', 'l', 'h', '5', '-'};
    header.name = display_name;
    write_module_header(codec, out, header);
    const long data_position = position_of(out);

    begin_member(codec);
    encode_stream(codec, in, out, show_progress);
    if (codec.store_instead) {
        header.method_id[3] = '0';
        seek_or_fail(in, 0, "Can't read");
        seek_or_fail(out, data_position, "Unable to write");
        store_member(codec, in, out);
    }
    header.data_crc = codec.running_crc;
    header.packed_size = codec.packed_count;
    header.unpacked_size = codec.unpacked_count;
    header.load_offset = load_address.offset;
    header.load_segment = load_address.segment;

    const long end_position = data_position + static_cast<long>(codec.packed_count);
    seek_or_fail(out, header_position, "Unable to write");
    write_module_header(codec, out, header);
    seek_or_fail(out, end_position, "Unable to write");

    const uint32_t ratio = compression_ratio(codec.packed_count, codec.unpacked_count);
    const std::string percent = std::to_string(ratio / 10) + '.' + std::to_string(ratio % 10);
    codec.output.to_stdout(message_with(" ", percent, "%\n"));
}

// Gives the message of a source too large to be packed.
std::string oversized_source_text(const std::string& name) {
    return name + " is larger than " + std::to_string(kLargestComponent >> 20) + " MB; refused.";
}

// Writes one member for the source to out, packed or else stored; gives false (after
// "Can't open %s" with the source's name on standard error) when there is no source. A source over
// kLargestComponent is refused before it is read; one that grows past it while it is read, as soon
// as it does.
bool add_member(CodecState& codec, std::FILE* out, std::FILE* source, const std::string& source_name,
                const std::string& display_name, LoadAddress load_address, bool show_progress) {
    if (!source) {
        codec.output.to_stderr(message_with("Can't open ", source_name, "\n"));
        return false;
    }
    const std::optional<int64_t> length = file_length(source);
    if (length && *length > int64_t{kLargestComponent}) throw RefusedMemberError(oversized_source_text(display_name));
    codec.output.to_stdout(message_with("Adding ", display_name, " "));
    try {
        pack_source(codec, source, out, display_name, load_address, show_progress);
    } catch (const RefusedMemberError&) {
        // The line that "Adding" began ends before the message.
        codec.output.to_stdout("\n");
        throw RefusedMemberError(oversized_source_text(display_name));
    }
    return true;
}

}  // namespace

bool pack_module(Codec& face, std::FILE* source, const std::string& source_name, const std::string& display_name,
                 const std::string& load_address_text, int folder, const std::string& module_file_name) {
    CodecState& codec = state_of(face);
    TemporaryFile temporary(folder, module_file_name);
    const LoadAddress load_address = parse_load_address(load_address_text);
    if (!add_member(codec, temporary.stream(), source, source_name, display_name, load_address, true)) return false;
    const bool terminated = std::fputc(0, temporary.stream()) != EOF && !std::ferror(temporary.stream());
    if (!temporary.close() || !terminated) fatal_error("Can't write");
    // The previous prepared module file stays until the new one is complete.
    if (!temporary.rename_to(module_file_name)) fatal_error("Can't write");
    return true;
}

}  // namespace kesto
