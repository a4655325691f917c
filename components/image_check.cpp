/*
 * Turns a finished ImageReport into the console text of the check. The report is passed as const
 * and nothing is read from the image here, so gathering must be complete before print_image_check
 * runs. Sections whose optional finding is empty (check bytes, VGA room) print nothing. A module's
 * faults stand on its own line and the image's faults on lines near the end, while the closing
 * count covers both.
 */
#include "components/image_check.h"

#include <cstdio>
#include <string>

namespace kesto {

namespace {

// Gives "1 thing" or "N things".
std::string counted(size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// %llX takes an unsigned long long, so signed offsets are converted here. A negative one would
// show as its two's complement: -1 prints as FFFFFFFFFFFFFFFF.
unsigned long long hex(int64_t value) { return static_cast<unsigned long long>(value); }

// The method and the stored name are raw bytes from the image, so each passes through a text
// filter before it reaches the console.
void print_module_line(Console& console, const ModuleReport& module) {
    console_printf(console, " %3zu. %08llXh %-16s %s %08Xh ", module.index, hex(module.offset),
                   module_listing_name(module).c_str(), printable_bytes(module.method).c_str(), module.unpacked_size);
    console_write(console, console_name_text(console, module.stored_name));
    std::string verdict;
    // Joins the faults with "; ". An empty verdict means that none was found, and only then does
    // the line say "sound".
    for (const std::string& fault : module.faults) verdict += (verdict.empty() ? "" : "; ") + fault;
    console_write(console, ": " + (verdict.empty() ? std::string("sound") : verdict) + "\n");
    // A note does not make the module faulty; it says what a board may make of it.
    for (const std::string& note : module.notes) console_write(console, "       note: " + printable_bytes(note) + "\n");
}

// Free space is space minus used. It goes negative when the modules take more than there is, so it
// is printed as a signed number.
void print_chain_end(Console& console, const ImageReport& report) {
    const char* how = report.chain_end == ChainEndKind::end_mark         ? "the end mark"
                      : report.chain_end == ChainEndKind::damaged_header ? "a damaged header"
                                                                         : "no room for another header";
    console_printf(console, "  chain: ends at %08llXh with %s; %lld bytes of %lld free\n", hex(report.chain_end_offset),
                   how, static_cast<long long>(report.space - report.used), static_cast<long long>(report.space));
}

// Printed whether or not the two pairs agree; a mismatch is told again among the faults.
void print_check_bytes(Console& console, const ImageReport& report) {
    if (!report.check_bytes) return;
    const CheckBytes& bytes = *report.check_bytes;
    console_printf(console, "  check bytes at %08llXh: read %02X %02X, the area needs %02X %02X\n", hex(bytes.offset),
                   bytes.found[0], bytes.found[1], bytes.expected[0], bytes.expected[1]);
}

// A unit without a module index comes from the boot block, so that count is found by subtraction:
// 5 units with 3 in modules leave 2. The last number spans both groups.
void print_microcode(Console& console, const ImageReport& report) {
    size_t in_modules = 0;
    size_t shown = 0;
    for (const MicrocodeUnitReport& unit : report.microcode) {
        if (unit.module_index) ++in_modules;
        if (unit.fields_present && unit.sum_holds) ++shown;
    }
    console_printf(console, "  micro code: %zu units in modules, %zu in the boot block, %zu of them updates that add up\n",
                   in_modules, report.microcode.size() - in_modules, shown);
}

void print_boot_vga(Console& console, const ImageReport& report) {
    if (!report.boot_vga) return;
    const BootVgaReport& vga = *report.boot_vga;
    console_printf(console, "  boot-block VGA room: marker at %08llXh, %u bytes, ", hex(vga.marker_offset), vga.room_size);
    if (vga.rom_present) {
        console_printf(console, "a ROM of %u bytes\n", vga.rom_length);
    } else {
        console_write(console, "empty\n");
    }
}

}  // namespace

// Gives "1 module, sound", "3 modules, all sound" or "3 modules, 2 faults". The count is of faults
// and not of faulty modules, so one module can account for both.
std::string check_summary(const ImageReport& report) {
    const size_t faults = fault_count(report);
    return counted(report.modules.size(), "module", "modules") + ", " +
           (faults == 0 ? std::string(report.modules.size() == 1 ? "sound" : "all sound")
                        : counted(faults, "fault", "faults"));
}

void print_image_check(Console& console, const ImageReport& report) {
    console_write(console, "Checking ");
    console_write(console, console_name_text(console, report.image_name));
    console_printf(console, ": %lld bytes, %s layout, version bits %02Xh\n", static_cast<long long>(report.file_size),
                   layout_name(report), report.version_bits);
    console_printf(console, "  compressed area %08llXh to %08llXh, modules from %08llXh; boot block %s\n",
                   hex(report.area_start), hex(report.area_end), hex(report.first_module_offset),
                   !report.boot_block_found ? "not found" : report.banked_layout ? "found, banked" : "found");
    console_write(console, "  No. Offset    Item-Name        Method Unpacked  Name: verdict\n");
    for (const ModuleReport& module : report.modules) print_module_line(console, module);
    print_chain_end(console, report);
    print_check_bytes(console, report);
    print_microcode(console, report);
    print_boot_vga(console, report);
    for (const std::string& fault : report.faults) console_write(console, "  fault: " + fault + "\n");
    console_write(console, check_summary(report) + "\n");
}

}  // namespace kesto
