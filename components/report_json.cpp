/*
 * Turns a finished ImageReport into one JSON text by walking it in a fixed order: image facts,
 * modules, micro code units, the boot-block VGA room, then the totals. The static writers share
 * one JsonWriter, which image_report_json creates and whose text it returns, so each must close
 * the objects and arrays it opens before the next one runs. Values the report lacks are mostly
 * written as null rather than left out, which keeps the set of keys steady for a reader.
 */
#include "components/report_json.h"

#include <cstdio>

#include "components/image_check.h"
#include "formats/microcode_unit.h"
#include "platform/json_writer.h"

namespace kesto {

namespace {

// Writes the same bytes under two keys, once as text and once through hex_text, for strings that
// come from the image.
void write_text_and_hex(JsonWriter& json, const char* key, const char* hex_key, const std::string& bytes) {
    json_text(json, key, bytes);
    json_text(json, hex_key, hex_text(bytes));
}

// The elements have no key, hence the nullptr. An empty list still opens and closes, so a reader
// gets an empty array and not null.
void write_texts(JsonWriter& json, const char* key, const std::vector<std::string>& texts) {
    json_open(json, key, '[');
    for (const std::string& text : texts) json_text(json, nullptr, text);
    json_close(json, ']');
}

void write_image(JsonWriter& json, const ImageReport& report) {
    json_open(json, "image", '{');
    write_text_and_hex(json, "name", "name_hex", report.image_name);
    json_number(json, "size", report.file_size);
    json_text(json, "layout", layout_name(report));
    json_number(json, "version_bits", report.version_bits);
    json_bool(json, "boot_block_found", report.boot_block_found);
    json_bool(json, "banked_layout", report.banked_layout);
    json_number(json, "area_base", report.area_base);
    json_number(json, "area_start", report.area_start);
    json_number(json, "first_module_offset", report.first_module_offset);
    json_number(json, "area_end", report.area_end);
    json_number(json, "space", report.space);
    json_number(json, "used", report.used);
    // Can go below zero when the modules overfill the area: space 1000 and used 1200 give -200.
    // The SVG summary words the same negative difference as "overfull".
    json_number(json, "free", report.space - report.used);
    json_open(json, "chain_end", '{');
    json_text(json, "kind", chain_end_name(report.chain_end));
    json_number(json, "offset", report.chain_end_offset);
    json_close(json, '}');
    // Without check bytes in the report the key stays, with null in place of the object.
    if (report.check_bytes) {
        const CheckBytes& bytes = *report.check_bytes;
        json_open(json, "check_bytes", '{');
        json_number(json, "offset", bytes.offset);
        json_open(json, "found", '[');
        for (const uint8_t byte : bytes.found) json_number(json, nullptr, byte);
        json_close(json, ']');
        json_open(json, "expected", '[');
        for (const uint8_t byte : bytes.expected) json_number(json, nullptr, byte);
        json_close(json, ']');
        json_bool(json, "ok", bytes.hold());
        json_close(json, '}');
    } else {
        json_null(json, "check_bytes");
    }
    write_texts(json, "faults", report.faults);
    json_close(json, '}');
}

void write_module(JsonWriter& json, const ModuleReport& module, const ModuleFiles* files) {
    json_open(json, nullptr, '{');
    json_number(json, "index", static_cast<int64_t>(module.index));
    json_number(json, "offset", module.offset);
    json_number(json, "extent", static_cast<int64_t>(module.extent));
    json_text(json, "kind", module_kind(module));
    json_text(json, "listing_name", module_listing_name(module));
    const auto slot = module_slot(module.load_segment);
    // Module 0 gets a null slot even when its load segment maps to one; the SVG captions and table
    // apply the same rule.
    if (slot && module.index != 0) {
        json_text(json, "slot", std::string(1, *slot));
    } else {
        json_null(json, "slot");
    }
    json_number(json, "load_segment", module.load_segment);
    json_number(json, "load_offset", module.load_offset);
    write_text_and_hex(json, "method", "method_hex", module.method);
    json_number(json, "packed_size", module.packed_size);
    json_number(json, "unpacked_size", module.unpacked_size);
    write_text_and_hex(json, "name", "name_hex", module.stored_name);
    // This tests whether a verdict exists, not what it is. A sum that was checked and failed is
    // written as false, and null means there is no verdict.
    if (module.header_sum_ok) {
        json_bool(json, "header_sum_ok", *module.header_sum_ok);
    } else {
        json_null(json, "header_sum_ok");
    }
    json_bool(json, "inside_area", module.inside_area);
    json_number(json, "stored_crc", module.stored_crc);
    // crc_ok decides for data_crc too: without a verdict both are null, while stored_crc is
    // written in either case.
    if (module.crc_ok) {
        json_number(json, "data_crc", module.data_crc);
        json_bool(json, "crc_ok", *module.crc_ok);
    } else {
        json_null(json, "data_crc");
        json_null(json, "crc_ok");
    }
    // Depends on the faults alone; a module that has only notes still counts as sound.
    json_bool(json, "sound", module.faults.empty());
    write_texts(json, "faults", module.faults);
    write_texts(json, "notes", module.notes);
    // Without files these three keys are absent, not null. With files all three are present, null
    // where there is nothing to tell.
    if (files) {
        if (files->file.empty()) {
            json_null(json, "file");  // not written: the extraction stopped before it
        } else {
            json_text(json, "file", files->file);
        }
        if (files->picture) {
            json_text(json, "picture", *files->picture);
        } else {
            json_null(json, "picture");
        }
        if (files->picture_note.empty()) {
            json_null(json, "picture_note");
        } else {
            json_text(json, "picture_note", files->picture_note);
        }
    }
    json_close(json, '}');
}

void write_microcode(JsonWriter& json, const ImageReport& report) {
    json_open(json, "microcode", '[');
    for (const MicrocodeUnitReport& unit : report.microcode) {
        json_open(json, nullptr, '{');
        // Tests that an index is present, not its value, so a unit in module 0 is still reported
        // as "module".
        json_text(json, "source", unit.module_index ? "module" : "boot_block");
        if (unit.module_index) {
            json_number(json, "module_index", static_cast<int64_t>(*unit.module_index));
        } else {
            json_null(json, "module_index");
        }
        json_number(json, "offset", unit.offset);
        json_number(json, "update_revision", unit.revision);
        // The low byte of the revision: 0x12345607 gives 7.
        json_number(json, "update_id", unit.revision & 0xFF);
        json_number(json, "processor_signature", unit.signature);
        // The low 16 bits of the signature: 0x00010673 gives 0x0673, written as the number 1651.
        json_number(json, "cpuid", unit.signature & 0xFFFF);
        json_number(json, "processor_flags", unit.processor_flags);
        // Copied into a string so that trailing blanks can be cut. For "AB  " the last non-blank
        // is at 1, so the erase starts at 2. For all blanks the search gives npos, which wraps to
        // 0 when 1 is added, and the text becomes empty.
        std::string package(package_text(unit.processor_flags));
        package.erase(package.find_last_not_of(' ') + 1);
        json_text(json, "package", package);
        // header_ok and sum_ok are independent here. The SVG counts a unit as damaged only when
        // its fields are present and the sum fails, so read the two together.
        json_bool(json, "header_ok", unit.fields_present);
        json_bool(json, "sum_ok", unit.sum_holds);
        json_number(json, "platform_flags", unit.header.platform_flags);
        json_text(json, "date", microcode_date_text(unit.header.date));
        json_number(json, "data_size", unit.header.data_size);
        json_number(json, "total_size", unit.header.total_size);
        json_close(json, '}');
    }
    json_close(json, ']');
}

void write_boot_vga(JsonWriter& json, const ImageReport& report) {
    if (!report.boot_vga) {
        json_null(json, "boot_block_vga");
        return;
    }
    const BootVgaReport& vga = *report.boot_vga;
    json_open(json, "boot_block_vga", '{');
    json_number(json, "marker_offset", vga.marker_offset);
    json_number(json, "room_size", vga.room_size);
    json_bool(json, "rom_present", vga.rom_present);
    // Written whatever rom_present says; the SVG uses the length only when a ROM is present.
    json_number(json, "rom_length", vga.rom_length);
    json_close(json, '}');
}

}  // namespace

std::string image_report_json(const ImageReport& report, const std::vector<ModuleFiles>* files) {
    JsonWriter json;
    json_open(json, nullptr, '{');
    json_number(json, "version", kReportJsonVersion);
    write_image(json, report);
    json_open(json, "modules", '[');
    for (size_t i = 0; i < report.modules.size(); ++i) {
        // Entries pair with modules by position. If the list is shorter than the modules, the rest
        // get nullptr and so lack the file keys altogether, unlike an entry with an empty name,
        // which gives a null "file".
        write_module(json, report.modules[i], files && i < files->size() ? &(*files)[i] : nullptr);
    }
    json_close(json, ']');
    write_microcode(json, report);
    write_boot_vga(json, report);
    json_number(json, "fault_count", static_cast<int64_t>(fault_count(report)));
    // The verdict on the whole report, true exactly when the count above is 0; each module carries
    // its own "sound".
    json_bool(json, "sound", fault_count(report) == 0);
    json_text(json, "summary", check_summary(report));
    json_close(json, '}');
    return json.text;
}

}  // namespace kesto
