/*
 * Takes an add turn from a source file to a module ready for the insertion.
 * pack_into_prepared_module writes the prepared module's work file, open_prepared_module opens
 * that same file, and read_prepared_header checks the stream and gives its header and extent.
 * Packing therefore comes before opening, and its result must be heeded. set_header_load_address
 * changes only the header bytes in memory, not the file.
 */
#include "components/prepared_module.h"

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "platform/work_files.h"

namespace kesto {

bool pack_into_prepared_module(RunState& run, const PackSource& source, const std::string& display_name) {
    const FileHandle opened = source.work_file ? run.work.open(source.name) : open_regular_for_reading(source.name);
    // Without a source the packer leaves the prepared module file, whatever an earlier turn left in
    // it, as it was: it is not this turn's.
    return pack_module(run.codec, opened.get(), source.name, display_name.empty() ? source.name : display_name,
                       run.load_address_text, run.work.descriptor(), work_file::kPreparedModule);
}

bool open_prepared_module(RunState& run, AddedModule& added) {
    // prepared_name is set even when the open fails; only the returned value tells.
    added.source = run.work.open(work_file::kPreparedModule);
    added.prepared_name = work_file::kPreparedModule;
    return added.source != nullptr;
}

void print_combine_line(RunState& run, const std::string& source_name) {
    console_printf(run.console, "Combine %s file to %s...\n", source_name.c_str(), run.image.image_name.c_str());
}

TurnOutcome report_no_prepared_module(RunState& run, const char* missing_source) {
    console_warning(run.console, missing_source ? "Not found " + std::string(missing_source) + " file !!!" : "");
    return TurnOutcome::next_failed;
}

std::optional<PreparedHeader> read_prepared_header(std::FILE* source) {
    // The header size is a single byte that leaves out two bytes of the header, so no header is
    // longer than 257 bytes.
    constexpr size_t kLargestHeader = 255 + 2;
    PreparedHeader prepared;
    prepared.bytes.resize(kLargestHeader);
    // Cuts the buffer to what was really read, so that the decoder sees no filler bytes of a short
    // file.
    prepared.bytes.resize(read_at(source, 0, prepared.bytes.data(), kLargestHeader));
    const auto header = decode_module_header(prepared.bytes.data(), prepared.bytes.size());
    if (!header || !is_member(prepared.bytes.data(), prepared.bytes.size())) return std::nullopt;
    // The read may have taken in packed data behind the header; a header size of 30 keeps 32
    // bytes.
    prepared.bytes.resize(size_t{header->header_size} + 2);
    prepared.packed_size = header->packed_size;
    prepared.extent = static_cast<int64_t>(member_extent(prepared.bytes.data()));
    // The missing bytes of a short file are taken from nowhere: such a module is refused.
    const auto length = file_length(source);
    if (!length || *length < prepared.extent) return std::nullopt;
    return prepared;
}

void set_header_load_address(std::vector<uint8_t>& header, uint16_t segment, uint16_t offset) {
    store_le16(header.data() + member_offset::load_segment, segment);
    // An offset of 0 keeps the stored one, so this function can't set that field to 0.
    if (offset != 0) store_le16(header.data() + member_offset::load_offset, offset);
    // The sum is taken after both stores, as it must cover the new address; header has to hold all
    // the h bytes from method_id on.
    const size_t h = header[member_offset::header_size];
    header[member_offset::header_sum] = header_sum(header.data() + member_offset::method_id, h);
}

void show_conversion_notice(Console& console, const ConversionResult& result) {
    if (result.notice.empty()) return;
    console_warning(console, result.notice);
    console_move_to_column(console, 1);
}

}  // namespace kesto
