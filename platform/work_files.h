// The fixed names of the work files that the tool writes in its private work folder, with who
// writes each one and who removes it; those it leaves behind end up in the current folder.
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

// The work files that a run leaves in the current folder when it ends, the others going with the
// run's private folder.
inline constexpr const char* kLeftBehind[] = {kPreparedModule, kUnpacked, kMemberCopy, kCpuCodeImage,
                                              kEpaImage,       kHpcImage, kAcpiTables};

}  // namespace kesto::work_file
