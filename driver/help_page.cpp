/*
 * Builds the two texts the tool can give without opening an image: the usage page and the version
 * statement. Both are put together afresh at each call, share no state but the version constants,
 * and are returned as strings, so printing them is left to the caller.
 */
#include "driver/help_page.h"

#include <cstdio>

#include "image/image_probe.h"

namespace kesto {

// The page is one string of joined literals, and just the version is filled in. Words, their order
// and the exit codes are typed by hand: command_words() promises the order shown here, and the
// codes repeat constants such as kImageUnusable, so a change on either side has to be made on the
// other too. The std::string around kVersion is needed, since two character arrays can't be added
// with +.
std::string help_page() {
    // An option column of 18 characters; "/fnt0-5" stands for /fnt0 to /fnt5.
    return "KESTO " + std::string(kVersion) +
           ": option ROMs and firmware components in a system BIOS image\n"
           "Usage:\n"
           "  kesto IMAGE [FLAGS] /option [FILE|release|extract] [/option ...]\n"
           "  kesto [FLAGS] /option [...]          the image is $_last.bin\n"
           "  kesto [IMAGE] /check | /json | /extractall DIR | /map FILE | /ucodelist\n"
           "Each option is a turn, from left to right. Followed by a file it adds it, by\n"
           "release it removes it, by extract it writes it to a file (asking which one and\n"
           "where); alone it takes its default source from the current folder.\n"
           "\n"
           "Components:\n"
           "  /vga FILE         VGA option ROM, slots 1 to 6\n"
           "  /pci FILE         PCI option ROM, slots A to Z\n"
           "  /isa FILE [ADDR]  ISA option ROM: slots A-D with an address xxxx:0, else 1-4\n"
           "  /other ADDR FILE  any component at the load address ADDR (xxxx:0)\n"
           "  /logo /logo1-7    logo bitmap (a 16-colour BMP file is converted)\n"
           "  /epa /epa1-7      EPA logo pattern (a 16-colour BMP file is converted)\n"
           "  /cpucode          CPU micro code\n"
           "  /ucode /ucodeforce FILE  merge micro code units (force: older revisions too)\n"
           "  /ucodedel SIG[,FLAGS]    remove the micro code units of a signature\n"
           "  /acpi /acpitbl    ACPI tables\n"
           "  /vsa /hpm /hpc /vrs  VSA driver, HPM, HPC and VRS ROMs\n"
           "  /fnt0-5 /mib      fonts; MIB text (a text document, converted)\n"
           "  /oem0-7           OEM code\n"
           "  /ygroup /xgroup /tvkflash  YGROUP, XGROUP, flash utility (packed whole)\n"
           "  /btvga FILE       VGA ROM written uncompressed into the boot block's room\n"
           "  /d                list the components (as the first option, alone)\n"
           "\n"
           "Modules by ID: a number as /d shows it, or a kind as vga-2, pci-b, logo, oem0:\n"
           "  /get ID [FILE|-]  write the module unpacked to FILE, - or its stored name\n"
           "  /drop ID          remove the module, as release does; no prompt\n"
           "\n"
           "Flags (first, or right after the image name):\n"
           "  /err              exit code 1 when a turn failed\n"
           "  /strict           keep the result only when every turn succeeded\n"
           "  /dry              do every turn and print it, but leave the image as it was\n"
           "  /quiet            no banner and no progress dots\n"
           "\n"
           "Whole image, changing nothing:\n"
           "  /check            verify every module, the chain and the check bytes\n"
           "  /json             everything /d and /check know, as JSON on standard output\n"
           "  /extractall DIR   every module unpacked into the folder DIR\n"
           "  /map FILE         an SVG picture of the image (- for standard output)\n"
           "  /ucodelist        every micro code unit with its fields and its check\n"
           "\n"
           "Exit codes: 0 every ordinary end; 1 a turn failed under /err or /strict, a\n"
           "/get, /drop or /ucode... failed, /check found a fault, a fatal packing error;\n"
           "2 an inspection's file is no image.\n"
           "  kesto --help | -h       this page\n"
           "  kesto --version | -V    the versions of the tool and of the image format\n"
           "The manual page kesto(1) has the whole reference.\n";
}

std::string version_text() {
    // The room is enough for whatever 32-bit version is printed: the fixed text takes 76
    // characters, the two numbers at most 8 each, and the closing null 1, which makes 93 of the
    // 96.
    char format[96];
    // The version is printed twice in hexadecimal, first with a literal 0 behind it, then padded
    // to two digits: a value of 5 would read "BIOS 50 (version bits 05h)". The braces turn it into
    // the unsigned that %X expects and refuse a narrowing conversion at compile time.
    std::snprintf(format, sizeof format, "image format: BIOS %X0 (version bits %02Xh), modules as LZH level-1 members (lh5)\n",
                  unsigned{kSupportedVersion}, unsigned{kSupportedVersion});
    // The array is appended up to its closing null, and its text already ends the line.
    return "KESTO " + std::string(kVersion) + "\n" + format;
}

}  // namespace kesto
