/*
 * Gathers what can be told about an image into one ImageReport. gather_image_report copies the
 * probe's findings, checks the system BIOS and then the chain, both through check_member, and goes
 * on to the check bytes, the boot block's micro code and its VGA room. Damage becomes a fault
 * text, on the module or on the image, and the later checks still run. The order matters: the
 * check bytes are compared with the chain end that the walk found, and the micro code is judged
 * once both of its sources are in. One unpacking allowance is shared by the modules.
 */
#include "components/image_report.h"

#include <algorithm>
#include <cstdio>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "codec/unpack_sink.h"
#include "components/component_kinds.h"
#include "components/component_listing.h"
#include "components/content_checks.h"
#include "components/microcode_table.h"
#include "components/slot_ranges.h"
#include "formats/microcode_unit.h"
#include "image/boot_microcode.h"
#include "image/boot_vga_room.h"
#include "image/module_chain.h"
#include "image/system_bios.h"
#include "platform/files.h"

namespace kesto {

namespace {

// Gives a hexadecimal offset as the listing writes sizes: eight digits and "h".
std::string offset_text(int64_t offset) {
    // Eight digits are a minimum: 1E000h gives "0001E000h". The longest 64-bit value needs 16
    // digits, the "h" and the terminator, which fit into 24.
    char text[24];
    std::snprintf(text, sizeof text, "%08llXh", static_cast<unsigned long long>(offset));
    return text;
}

// Gives the name's bytes as stored: name_length bytes from offset 22, as far as the header and
// the bytes at hand reach.
std::string raw_stored_name(const std::vector<uint8_t>& bytes) {
    if (bytes.size() <= member_offset::name) return {};
    // The size byte counts from the third header byte, hence the + 2. A size of 37 ends the header
    // at 39, which leaves 17 bytes for the name, so a name length of 200 still gives 17.
    const size_t header_end = std::min<size_t>(bytes.size(), size_t{bytes[member_offset::header_size]} + 2);
    // A header that ends before the name would make the subtraction below wrap around to a huge
    // length.
    if (header_end <= member_offset::name) return {};
    const size_t length = std::min<size_t>(bytes[member_offset::name_length], header_end - member_offset::name);
    return std::string(reinterpret_cast<const char*>(bytes.data() + member_offset::name), length);
}

// Gives what is known of the whole unit at offset, with available bytes from its start.
MicrocodeUnitReport unit_report(std::optional<size_t> module_index, int64_t offset, const uint8_t* unit, size_t available) {
    // The caller must have at least kMicrocodeUnit bytes at unit; both loops that call this check
    // it first. The offset counts from the start of the module's unpacked data, or from the start
    // of the file for a boot block unit.
    const MicrocodeHeader header = read_microcode_header(unit);
    MicrocodeUnitReport report;
    report.module_index = module_index;
    report.offset = offset;
    report.revision = header.revision;
    report.signature = header.signature;
    report.processor_flags = unit[microcode_field::processor_flags];
    report.fields_present = microcode_fields_present(unit);
    report.sum_holds = microcode_sum_holds(unit);
    report.header = header;
    report.fault = check_microcode_unit(unit, available);
    // The bytes are copied because the buffer that unit points into ends with the caller.
    report.bytes.assign(unit, unit + kMicrocodeUnit);
    return report;
}

// Adds the whole 2048-byte units of a micro code module's data.
void add_module_units(ImageReport& report, size_t module_index, const std::vector<uint8_t>& data) {
    // A tail shorter than a unit is passed over: 5000 bytes give the units at 0 and 2048, and the
    // last 904 bytes are left out.
    for (size_t at = 0; at + kMicrocodeUnit <= data.size(); at += kMicrocodeUnit) {
        report.microcode.push_back(unit_report(module_index, static_cast<int64_t>(at), data.data() + at, data.size() - at));
    }
}

// Notes what unpacking the member found.
void judge_unpacking(ModuleReport& module, const UnpackReport& unpack) {
    char text[96];
    // Only a member that unpacked goes on to the CRC and size checks. The other cases return with
    // crc_ok and data_crc not set here.
    switch (unpack.fault) {
        case MemberFault::none:
            break;
        case MemberFault::header_sum:
            return;  // told with the header
        case MemberFault::unknown_method:
            module.faults.push_back("unknown method \"" + printable_bytes(module.method) + "\"");
            return;
        default:
            module.faults.push_back("can't be unpacked: " + member_fault_text(unpack.fault, unpack.method_byte));
            return;
    }
    module.crc_ok = unpack.crc_matches;
    module.data_crc = unpack.data_crc;
    // A CRC error does not return, so the module can also get one of the size faults below.
    if (!unpack.crc_matches) {
        std::snprintf(text, sizeof text, "CRC error: stored %04Xh, the data gives %04Xh", unpack.stored_crc,
                      unpack.data_crc);
        module.faults.push_back(text);
    }
    // Reading past the packed data takes precedence, so at most one of these two faults is told.
    if (unpack.read_past_packed_data) {
        module.faults.push_back("packed data runs past its packed size");
    } else if (!unpack.size_matches) {
        std::snprintf(text, sizeof text, "stored data of %u bytes with an unpacked size of %u", unpack.packed_size,
                      unpack.unpacked_size);
        module.faults.push_back(text);
    }
}

// Unpacks the member's data while what the modules unpack to stays within the bound, keeping it
// only for a micro code module, whose units are read from it.
void verify_data(RunState& run, ImageReport& report, ModuleReport& module, const std::vector<uint8_t>& bytes,
                 uint64_t& unpack_left) {
    // The modules but the system BIOS are kept for the notes on what their data holds; one at a time.
    const bool keep = module.load_segment == kMicrocodeSegment || module.index != 0;
    // Module 0 is normally unpacked into a sink that drops the bytes, which still yields its CRC
    // and sizes. The data of the others is held until this function returns.
    MemorySink kept;
    ChunkSink counted([](const uint8_t*, size_t) {});
    BoundedSink bounded(keep ? static_cast<UnpackSink&>(kept) : counted, unpack_left);
    const UnpackReport unpack = unpack_member(run.codec, bytes.data(), bytes.size(), bounded);
    // The allowance ran out, so nothing is known of the CRC or the sizes, and this one fault
    // replaces that verdict.
    if (unpack.fault == MemberFault::stopped) {
        module.faults.push_back("data not verified: the modules unpack to more than " +
                                std::to_string(unpack_bound(report.file_size)) + " bytes");
        return;
    }
    judge_unpacking(module, unpack);
    // Units and notes are read only from data whose unpacking was ok. Notes stay apart from the
    // faults, so fault_count does not see them.
    if (unpack.ok() && module.load_segment == kMicrocodeSegment) add_module_units(report, module.index, kept.data);
    if (unpack.ok() && module.index != 0) module.notes = content_notes(module.load_segment, kept.data);
}

// Checks the member at position, whose header window is given: its header sum, that it ends by
// limit, and its data unpacked against the sizes and the CRC in its header.
ModuleReport check_member(RunState& run, ImageReport& report, size_t index, int64_t position,
                          std::span<const uint8_t, kHeaderWindow> window, int64_t limit, uint64_t& unpack_left) {
    // The caller must already have recognised a member at position. The faults found here add up,
    // as none of them ends the check: one module can carry a header sum error, an overrun and a
    // CRC error together.
    ModuleReport module;
    module.index = index;
    module.offset = position;
    std::FILE* stream = run.image.image_stream.get();
    module.extent = member_extent(window.data());
    module.method.assign(reinterpret_cast<const char*>(window.data() + member_offset::method_id), 5);
    module.packed_size = load_le32(window.data() + member_offset::packed_size);
    module.unpacked_size = load_le32(window.data() + member_offset::unpacked_size);
    module.load_offset = load_le16(window.data() + member_offset::load_offset);
    module.load_segment = load_le16(window.data() + member_offset::load_segment);

    std::vector<uint8_t> bytes;
    // The file may end before the member does, so the steps below compare bytes.size() with what
    // they need instead of relying on the extent.
    read_member_bytes(stream, position, module.extent, bytes);
    module.stored_name = raw_stored_name(bytes);
    const size_t h = window[member_offset::header_size];
    // The sum covers the h bytes after the first two, so h + 2 bytes must be there. When they are
    // not, header_sum_ok stays empty, which is different from false.
    if (bytes.size() >= h + 2) {
        const uint8_t sum = header_sum(bytes.data() + 2, h);
        module.header_sum_ok = sum == window[member_offset::header_sum];
        if (!*module.header_sum_ok) {
            char text[64];
            std::snprintf(text, sizeof text, "header sum error: stored %02Xh, the header gives %02Xh",
                          window[member_offset::header_sum], sum);
            module.faults.push_back(text);
        }
    }
    // Ending exactly at the limit is allowed. A member at 1F000h of 2000h bytes ends at 21000h,
    // which is a fault when the limit is 20000h.
    if (position + static_cast<int64_t>(module.extent) > limit) {
        module.inside_area = false;
        module.faults.push_back("reaches past the area end " + offset_text(limit) + " to " +
                                offset_text(position + static_cast<int64_t>(module.extent)));
    }

    // The CRC word starts three bytes before h: at offset 34 for a header size of 37. A size below
    // 3 would point before the buffer, so it gives 0, as a header cut short does.
    module.stored_crc = bytes.size() >= h + 2 && h >= 3 ? load_le16(bytes.data() + h - 3) : 0;
    verify_data(run, report, module, bytes, unpack_left);
    return module;
}

// Checks the system BIOS module where the listing reads it; gives its length as the listing counts
// it.
int64_t check_system_bios(RunState& run, ImageReport& report, uint64_t& unpack_left) {
    // Without a system BIOS the minimum length is returned, so that the space figures can still be
    // worked out. No module 0 is added then, so a module's place in report.modules need not equal
    // its index.
    const SystemBiosHeader system_bios = read_system_bios(run.image.image_stream.get(), run.image);
    if (!is_member(system_bios.window.data(), system_bios.window.size())) {
        report.faults.push_back("no system BIOS module at " + offset_text(system_bios.position));
        return kMinimumSystemBiosLength;
    }
    // The limit is the end of the file here, while chain modules must end by the end of the area.
    report.modules.push_back(
        check_member(run, report, 0, system_bios.position, system_bios.window, report.file_size, unpack_left));
    return system_bios_length(system_bios.window.data());
}

// Walks the chain as the listing does, checking every member; notes how the chain ends.
void check_chain(RunState& run, ImageReport& report, uint64_t& unpack_left) {
    // Index 0 is kept for the system BIOS, and the naming functions below rely on it, so the chain
    // counts from 1 even when that module is missing.
    size_t index = 1;
    const ChainWalkEnd end = walk_module_chain(
        run.image.image_stream.get(), report.first_module_offset, report.area_end, chain_policy::check,
        [&](const ChainStep& step) {
            report.modules.push_back(
                check_member(run, report, index++, step.position, step.header, report.area_end, unpack_left));
            // Adds to the system BIOS length that gather_image_report has already put into used.
            report.used += static_cast<int64_t>(step.extent);
            return ChainVisit::step_over;
        });
    // Stored for each way of stopping, since the check bytes are later compared with this offset.
    report.chain_end_offset = end.position;
    switch (end.stop) {
        case ChainStop::end:
        case ChainStop::visitor:  // never: the check visits every member
            report.chain_end = ChainEndKind::end_mark;
            return;
        // Running out of room is recorded as the kind of end but adds no fault, unlike a damaged
        // header.
        case ChainStop::no_room:
            report.chain_end = ChainEndKind::no_room;
            return;
        case ChainStop::damaged:
            report.chain_end = ChainEndKind::damaged_header;
            report.faults.push_back("the chain is damaged at " + offset_text(end.position) +
                                    ": a header that is neither a member nor the end mark");
            return;
    }
}

// Checks the check bytes against the area.
void check_check_bytes(RunState& run, ImageReport& report) {
    if (!report.boot_block_found) {
        report.faults.push_back("no boot block (*BBSS*): the area has no check bytes");
        return;
    }
    CheckBytes bytes;
    switch (read_check_bytes(run.image.image_stream.get(), run.image, bytes)) {
        case CheckBytesPlace::outside_area:
            report.faults.push_back("the check bytes at " + offset_text(bytes.offset) +
                                    " lie outside the compressed area");
            return;
        case CheckBytesPlace::unreadable:
            report.faults.push_back("the check bytes can't be read");
            return;
        case CheckBytesPlace::inside_file:
            break;
    }
    // Kept before the two tests below, so that the report shows the bytes even when they are
    // misplaced or wrong.
    report.check_bytes = bytes;
    // Bytes inside the chain belong to module data, so the function returns before comparing them
    // and only the position is reported.
    if (check_bytes_inside_chain(bytes.offset, report.area_start, report.chain_end_offset)) {
        report.faults.push_back("the check bytes at " + offset_text(bytes.offset) + " lie inside the module chain");
        return;
    }
    if (!bytes.hold()) {
        char text[96];
        std::snprintf(text, sizeof text, "the check bytes at %08llXh read %02X %02X; the area needs %02X %02X",
                      static_cast<unsigned long long>(bytes.offset), bytes.found[0], bytes.found[1],
                      bytes.expected[0], bytes.expected[1]);
        report.faults.push_back(text);
    }
}

// Adds the boot block's micro code units, read as the micro code table reads them.
void add_boot_block_units(RunState& run, ImageReport& report) {
    // Returns without a fault, as check_check_bytes has already told of the absent boot block.
    if (!report.boot_block_found) return;
    std::FILE* handle = run.image.image_handle.get();
    const BootBlockLocation where = find_boot_block(handle, run.image.area_base, run.image.file_size, run.work_buffer);
    if (!where.found) return;
    const int64_t start = read_boot_microcode_offset(handle, run.image, where);
    std::vector<uint8_t> units(kBootBlockUnitsRead);
    // The argument is evaluated first: the read fills the whole buffer, which is then cut to what
    // was read. A negative start means that there is no offset and leaves no units.
    units.resize(start < 0 ? 0 : read_at(handle, start, units.data(), units.size()));
    // The walk ends at the first unit that starts with FFh, or when less than a whole unit is
    // left. Units behind such a one are not reported.
    for (size_t at = 0; at + kMicrocodeUnit <= units.size() && units[at] != 0xFF; at += kMicrocodeUnit) {
        report.microcode.push_back(
            unit_report(std::nullopt, start + static_cast<int64_t>(at), units.data() + at, units.size() - at));
    }
}

// A unit whose header looks like an update but whose words do not add up is damaged; other
// units are not updates at all, and the table passes over them as well.
void judge_microcode(ImageReport& report) {
    // These faults go to the image and not to the module, so a module line can say "sound" while a
    // unit in it is reported here, for example "at offset 00000800h of module 3".
    for (const MicrocodeUnitReport& unit : report.microcode) {
        if (!unit.fields_present || unit.sum_holds) continue;
        std::string where = unit.module_index ? "at offset " + offset_text(unit.offset) + " of module " +
                                                    std::to_string(*unit.module_index)
                                              : "at " + offset_text(unit.offset) + " in the boot block";
        report.faults.push_back("the micro code unit " + where + " does not add up to 0");
    }
}

// Looks for the boot-block VGA room and the ROM in it.
void check_boot_vga(RunState& run, ImageReport& report) {
    const auto room = read_boot_vga_room(run.image.image_stream.get(), run.image.area_base);
    // An image without the room is no fault; boot_vga just stays empty.
    if (!room) return;
    BootVgaReport vga;
    // room_start counts from the area base, and the marker record lies directly before the room.
    vga.marker_offset = report.area_base + room->room_start - kBootVgaMarkerRecord;
    vga.room_size = room->room_size();
    vga.rom_present = room->rom_present;
    vga.rom_length = room->rom_length;
    // A ROM that fills its room exactly is accepted.
    if (vga.rom_present && vga.rom_length > vga.room_size) {
        report.faults.push_back("the boot-block VGA ROM of " + std::to_string(vga.rom_length) +
                                " bytes is longer than its room of " + std::to_string(vga.room_size) + " bytes");
    }
    report.boot_vga = vga;
}

}  // namespace

uint64_t unpack_bound(int64_t file_size) {
    // A negative size counts as 0, since the cast to unsigned would make it enormous. extract_all
    // takes its allowance from here too, so both stop by the same bound.
    return std::min<uint64_t>(kUnpackBoundPerImageByte * static_cast<uint64_t>(std::max<int64_t>(file_size, 0)),
                              kLargestUnpackBound);
}

ImageReport gather_image_report(RunState& run) {
    const BiosImage& image = run.image;
    ImageReport report;
    report.image_name = image.image_name;
    report.file_size = image.file_size;
    report.version_bits = image.version_bits;
    report.boot_block_found = image.boot_block_found;
    // Widened to 64 bits before the addition. The offset stays unset when no boot block was
    // located.
    if (image.boot_block.found) report.boot_block_offset = int64_t{image.boot_block.window_start} + image.boot_block.offset;
    report.banked_layout = image.banked_layout;
    report.area_base = image.area_base;
    report.area_start = image.area_start;
    report.first_module_offset = image.first_module_offset;
    report.area_end = image.area_end;
    report.checksum_page = image.checksum_page;
    // The search for the boot block in add_boot_block_units uses this buffer, so it is brought to
    // full size first. A larger one is kept.
    if (run.work_buffer.size() < kWorkBufferSize) run.work_buffer.assign(kWorkBufferSize, 0);

    // Another version is a fault, but the checks below still run on the image.
    if (image.version_bits != kSupportedVersion) {
        char text[96];
        std::snprintf(text, sizeof text, "version bits %02Xh, not %02Xh: kesto changes nothing in this image",
                      image.version_bits, kSupportedVersion);
        report.faults.push_back(text);
    }
    uint64_t unpack_left = unpack_bound(image.file_size);
    const int64_t system_bios_length = check_system_bios(run, report, unpack_left);
    // This must come before check_chain, which adds each module's extent to it.
    report.used = system_bios_length;
    check_chain(run, report, unpack_left);
    // The used count includes the system BIOS. When the chain starts at 0, its length is therefore
    // added to the area: 15000h and an area end of 17000h give 2C000h.
    report.space = report.first_module_offset == 0 ? system_bios_length + report.area_end
                                                   : report.area_end - report.area_start;
    check_check_bytes(run, report);
    add_boot_block_units(run, report);
    judge_microcode(report);
    check_boot_vga(run, report);
    return report;
}

size_t fault_count(const ImageReport& report) {
    // Faults are counted one by one, so a module with two adds 2. extract_all reports a sound end
    // only when this gives 0.
    size_t count = report.faults.size();
    for (const ModuleReport& module : report.modules) count += module.faults.size();
    return count;
}

const char* layout_name(const ImageReport& report) {
    // Size decides first; where the first module lies tells only the two small layouts apart.
    if (is_large_image(report.file_size)) return "large";
    return report.first_module_offset != 0 ? "small_system_bios_first" : "small_system_bios_at_base";
}

const char* chain_end_name(ChainEndKind kind) {
    switch (kind) {
        case ChainEndKind::end_mark:
            return "end_mark";
        case ChainEndKind::damaged_header:
            return "damaged_header";
        case ChainEndKind::no_room:
            return "no_room";
    }
    // Reached only by a value outside the three kinds.
    return "";
}

std::string module_listing_name(const ModuleReport& module) {
    // The index decides before the segment is looked at, so module 0 keeps this name whatever its
    // header holds.
    if (module.index == 0) return "System BIOS";
    return listing_name(module.load_segment, module.load_offset);
}

std::string module_kind(const ModuleReport& module) {
    if (module.index == 0) return "system-bios";
    return kind_word(module.load_segment, module.load_offset);
}

std::optional<char> module_slot(uint16_t load_segment) {
    // The index is not known here, so a caller must rule out the system BIOS itself, as
    // module_file_name does. A segment outside the slot ranges has no slot.
    const SlotRange* range = slot_range_of_segment(load_segment);
    if (!range) return std::nullopt;
    return slot_label(*range, static_cast<uint16_t>(load_segment - range->base));
}

std::string printable_bytes(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return text;
}

}  // namespace kesto
