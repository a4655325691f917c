// The fixed names of the work files that the tool writes in the current directory, with who
// writes each one and who removes it. Users must not name their own files so.
#pragma once

namespace kesto::work_file {

// The prepared module: the packer writes it for every add turn, the insertion copies it into the
// image; nobody removes it, the next add turn replaces it.
inline constexpr const char* kPreparedModule = "bios.rom";
// The unpacked member: the unpacker writes it (and removes it when the member proves damaged);
// extract renames it to the chosen file; otherwise it stays.
inline constexpr const char* kUnpacked = "original.tmp";
// A member copied out of the image for the unpacker: release and extract write it and delete it
// once unpacked; the micro code table writes it and leaves it.
inline constexpr const char* kMemberCopy = "FILE_BUF.BIN";
// An image module of a VGA, PCI or ISA slot copied out for the same-ROM test: the insertion
// writes it and deletes it when the test is done.
inline constexpr const char* kSameRomCopy = "FILE_BUF.STV";
// The stripped image of a DOS program given as input: the input preparation writes it and
// deletes it once packed.
inline constexpr const char* kStrippedCopy = "FILE_TEM.STV";
// A bitmap converted to the logo format: the input preparation (and the EPA default source)
// writes it and deletes it once packed.
inline constexpr const char* kConvertedBitmap = "TovakBmp.bmp";
// A text converted to the MIB format: the input preparation writes it and deletes it once packed.
inline constexpr const char* kConvertedMib = "TovakMIB.doc";

// The default sources' images, stripped out of their DOS programs and then packed: the default
// source preparation writes them (ACPI tables with the DSDT appended); they stay, as inputs of a
// later run.
inline constexpr const char* kCpuCodeImage = "CPUCODE.BIN";
inline constexpr const char* kEpaImage = "TOVAKEPA.BIN";
inline constexpr const char* kHpcImage = "HPM.BIN";
inline constexpr const char* kAcpiTables = "ACPITBL.BIN";

}  // namespace kesto::work_file
