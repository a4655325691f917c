/*
 * Prints the tool's help text on the console, with the program's own name worked into the syntax
 * and example lines. The path from argument 0 is cut to a short form when it is long, and that one
 * string fills every formatted line, while the option list between them is fixed text. The length
 * of the path also decides which of two sets of examples closes the screen.
 */
#include "driver/usage_screen.h"

#include <string>

namespace kesto {

namespace {

// Paths longer than this are shown as the drive letter and the last component.
constexpr size_t kShortPathMax = 19;

// Gives how the program is named on a line: the whole path, or "C:\...\NAME" for a long one.
std::string program_name(std::string_view path) {
    // A path of up to 19 characters, an empty one included, goes back whole, so path[0] below is
    // there to be read without a check.
    if (path.size() <= kShortPathMax) return std::string(path);
    const size_t slash = path.rfind('\\');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The 23 characters of C:\TOOLS\BIOS\KESTO.EXE, for example, come out as C:\...\KESTO.EXE.
    return std::string(1, path[0]) + ":\\...\\" + std::string(last);
}

}  // namespace

void print_usage_screen(Console& console, std::string_view program_path) {
    const std::string name = program_name(program_path);
    // Points into name, which must stay unchanged until the last line is printed.
    const char* p = name.c_str();
    // Measured on the path as given, not on the shortened name, so it is true exactly when
    // program_name shortened the path.
    const bool long_form = program_path.size() > kShortPathMax;
    console_write(console, "Syntax:\n");
    console_printf(console, "     %s InputFile [/other] [8000:0] [RomFile|Release|Extract]\n", p);
    console_printf(console, "     %s InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n", p);
    console_write(console,
                  "          InputFile   : System BIOS to be added with Option ROMs\n"
                  "          /D          : For display all combined ROMs informations in BIOS\n"
                  "          /vga        : Add VGA BIOS ROM to System BIOS\n"
                  "          /epa|epa1-7 : Add EPA LOGO BitMap to System BIOS\n"
                  "          /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n"
                  "          /oem0-7     : Add special OEM ROM to System BIOS\n"
                  "          /pci        : Add PCI BIOS ROM to System BIOS\n"
                  "          /err        : Return error code after executed\n"
                  "          /btvga      : Add VGA ROM to Boot Rom Block Area.\n"
                  "          /tvkflash   : Add TVKFLASH.EXE File to System BIOS.\n");
    // 80 characters: the row's end is the line's end.
    console_write_filling_row(console, "          /isa        : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])");
    console_write(console,
                  "          /cpucode, /epa, /acpitbl"
                  ", /vsa, /hpm, /hpc, /fnt0 - 5, /mib\n"
                  "          RomFile   : File name of option ROM to add-in\n"
                  "          Release   : Release option ROM in current system BIOS\n"
                  "          Extract   : Extract option ROM to File in current system BIOS\n"
                  "                      <<< Examples >>>\n");
    if (long_form) {
        console_printf(console, "            %s 5k7qd000.bin /D\n", p);
        console_printf(console, "            %s 5k7qd000.bin /vga VGA.BIN /pci release\n", p);
        console_printf(console, "            %s 5k7qd000.bin /vga VGA.BIN /pci extract\n", p);
        // Both example sets leave out the line end after their last line, so a line added below
        // must begin with one.
        console_printf(console, "            %s 5k7qd000.bin /oem0 YYY.ROM", p);
    } else {
        console_printf(console, "            %s 5k7qd000.bin /D\n", p);
        console_printf(console, "            %s 5k7qd000.bin /vga VGA.BIN /pci aha7850.bin\n", p);
        console_printf(console, "            %s 5k7qd000.bin /oem0 YYY.ROM\n", p);
        console_printf(console, "            %s 5k7qd000.bin /pci extract", p);
    }
}

}  // namespace kesto
