// Adding components from named files of every kind: bitmaps, MIB texts, DOS programs, packed
// members, /other addresses, and the files the preparation refuses.
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "codec/little_endian.h"
#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "formats/logo_bitmap.h"
#include "formats/mib_text.h"
#include "tests/support/e2e_test.h"
#include "tests/support/sample_data.h"

namespace kesto::test {
namespace {

using AddInput = E2eTest;

// Gives what a conversion of the source makes, written through a file of its own.
Bytes converted(ConversionResult (*convert)(const std::string&, const std::string&), const std::string& source) {
    // The output file stays in the folder, so a test that lists the folder has to do so before it
    // calls this.
    const ConversionResult result = convert(source, "expected.out");
    EXPECT_TRUE(result.ok) << result.problem;
    return read_file("expected.out").value_or(Bytes{});
}

TEST_F(AddInput, BitmapIsConvertedPackedUnderItsNameAndReplacesTheOldLogo) {
    plan.modules = {stored_member(Bytes(64, 1), "OEM.BIN", 0x4012, 0), stored_member(Bytes(80, 2), "OLD.LOGO", 0x4000, 0),
                    stored_member(Bytes(96, 3), "FNT.BIN", 0x4008, 0)};
    write_image();
    write_file("pic.bmp", sixteen_colour_bitmap(40, 20));

    const RunResult run = kesto({"/logo", "pic.bmp"});
    EXPECT_EQ(run.exit_code, 0);
    const auto modules = chain();
    // The old logo at 0x4000 is gone and the new one stands at the end of the chain, not in the
    // old place.
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4012, 0x4008, 0x4000}));
    EXPECT_EQ(modules[1].module, plan.modules[2]) << "the modules behind the old logo move down";
    EXPECT_EQ(modules[2].name, "pic.bmp");
    EXPECT_EQ(unpacked(modules[2].module), converted(convert_logo_bitmap, "pic.bmp"));
    EXPECT_EQ(run.out, "KESTO V6.06\n" + adding_line("pic.bmp", modules[2].module));
    EXPECT_FALSE(file_exists("TovakBmp.bmp"));
    expect_check_bytes();
}

// Whether ImageMagick itself answers to "convert" (a stand-in may bear its name).
bool have_imagemagick() {
    return have_program("convert") && run_program({"convert", "-version"}).out.rfind("Version: ImageMagick", 0) == 0;
}

// Gives the number of distinct colours that the pixels of an uncompressed 4-bit bitmap use beyond
// what the logo palette holds: its four preset colours and twelve more.
size_t colours_beyond_logo_palette(const Bytes& bmp) {
    const uint32_t width = load_le32(&bmp[18]), height = load_le32(&bmp[22]), pixels_at = load_le32(&bmp[10]);
    // Rows are padded to 4 bytes, that is to 8 pixels: 70 pixels need 35 bytes, and (70 + 7) / 8 *
    // 4 gives 36.
    const uint32_t row_bytes = (width + 7) / 8 * 4;
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t byte = bmp.at(pixels_at + y * row_bytes + x / 2);
            // The high half of a byte is the left one of its two pixels.
            const uint8_t entry = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
            // The palette begins at 54, behind the 14-byte and 40-byte headers. The entry is read
            // as one number, with blue in the lowest byte, and the set counts equal colours of two
            // entries once.
            colours.insert(load_le32(&bmp[54 + 4 * entry]));
        }
    }
    for (const uint32_t preset : {0x00000000u, 0x00808080u, 0x000000FFu, 0x00FFFFFFu}) colours.erase(preset);
    // Sixteen colours with one preset among them leave 15, so 3 are lost. The test before the
    // subtraction keeps the unsigned result from wrapping when all fit.
    return colours.size() > 12 ? colours.size() - 12 : 0;
}

TEST_F(AddInput, ImageMagickBitmapsAreConvertedAndLostColoursAreCounted) {
    if (!have_imagemagick()) GTEST_SKIP() << "ImageMagick is not installed";
    write_image();
    // The recipe of the manual: the 16 colours of the VGA palette hold the logo's four presets.
    std::vector<std::string> palette{"convert"};
    // Four of these are the presets, so the other twelve just fill the free places and no warning
    // is due.
    for (const char* colour : {"#000000", "#000080", "#008000", "#008080", "#800000", "#800080", "#808000", "#C0C0C0",
                               "#808080", "#0000FF", "#00FF00", "#00FFFF", "#FF0000", "#FF00FF", "#FFFF00", "#FFFFFF"}) {
        palette.push_back(std::string("xc:") + colour);
    }
    // +append sets the sixteen single pixels side by side, which makes a picture that -remap can
    // use as a palette.
    palette.insert(palette.end(), {"+append", "vga16.png"});
    ASSERT_EQ(run_program(palette).exit_code, 0);
    ASSERT_EQ(run_program({"convert", "rose:", "-background", "white", "-alpha", "remove", "-alpha", "off", "-remap",
                           "vga16.png", "BMP3:remapped.bmp"}).exit_code, 0);
    // Any 16 colours: most of them are not among the presets.
    ASSERT_EQ(run_program({"convert", "rose:", "-colors", "16", "-type", "palette", "BMP3:quantized.bmp"}).exit_code, 0);

    const RunResult fitting = kesto({"/logo", "remapped.bmp"});
    ASSERT_EQ(chain().size(), 1u) << fitting.out;
    EXPECT_EQ(fitting.out, "KESTO V6.06\n" + adding_line("remapped.bmp", chain()[0].module));
    EXPECT_EQ(unpacked(chain()[0].module), converted(convert_logo_bitmap, "remapped.bmp"));

    const Bytes quantized = *read_file("quantized.bmp");
    const size_t lost = colours_beyond_logo_palette(quantized);
    // The expected warning speaks of several colours, so at least two must be lost for the text
    // below to hold. Should ImageMagick choose otherwise, the test stops here instead of blaming
    // the tool.
    ASSERT_GT(lost, 1u) << "ImageMagick chose colours that fit the logo palette";
    const RunResult losing = kesto({"/logo", "quantized.bmp"});
    ASSERT_EQ(chain().size(), 1u) << losing.out;
    EXPECT_EQ(losing.out, "KESTO V6.06\nWARNING : quantized.bmp: " + std::to_string(lost) +
                              " colours have no room in the logo palette and are drawn as index 0.\n" +
                              adding_line("quantized.bmp", chain()[0].module));
    EXPECT_EQ(unpacked(chain()[0].module), converted(convert_logo_bitmap, "quantized.bmp")) << "the bytes stay";
    EXPECT_EQ(*read_file("quantized.bmp"), quantized);
}

TEST_F(AddInput, RefusedBitmapSaysWhyAndTheRunGoesOn) {
    write_image();
    Bytes bitmap = sixteen_colour_bitmap(16, 4);
    bitmap[28] = 8;  // 8 bits per pixel: not a 16-colour bitmap
    write_file("pic.bmp", bitmap);
    write_file("oem.bin", Bytes(20, 5));

    const RunResult run = kesto({"/err", "/logo", "pic.bmp", "/oem0", "oem.bin"});
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(run.out.rfind("KESTO V6.06\n", 0), 0u);
    // The banner is 12 characters long with its line end, so this is the second line of the
    // output, where the reason for the refusal must stand.
    const std::string problem = run.out.substr(12, run.out.find('\n', 12) - 12);
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(problem.find("Adding"), std::string::npos) << "nothing is packed";
    EXPECT_NE(run.out.find("!!! Combine Logo have some error."), std::string::npos);
    // /oem0 adds its module although /logo failed before it; /err makes the exit code 1 all the
    // same.
    EXPECT_EQ(chain_segments(chain()), (std::vector<uint16_t>{0x4012}));
    expect_check_bytes();
}

TEST_F(AddInput, MibTakesAnyFileAsText) {
    write_image();
    // Wrapped as a DOS program to show that /mib does not strip it: the expected module is made
    // from the whole file, header included.
    const Bytes text = dos_program(Bytes{'a', 'b', '\n', 'c'});
    write_file("info.txt", text);

    EXPECT_EQ(kesto({"/mib", "info.txt"}).exit_code, 0);
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].segment, 0x400F);
    EXPECT_EQ(modules[0].name, "info.txt");
    EXPECT_EQ(unpacked(modules[0].module), converted(convert_mib_text, "info.txt"));
    EXPECT_FALSE(file_exists("TovakMIB.doc"));
    expect_check_bytes();
}

TEST_F(AddInput, FlashProgramIsPackedWholeAndOtherProgramsStripped) {
    write_image();
    const Bytes image_part(3000, 0x90);
    const Bytes program = dos_program(image_part, 4);
    write_file("TVKFLASH.EXE", program);
    write_file("oem.exe", program);

    // The same program goes in both ways: /tvkflash keeps it whole, /oem3 packs the 3000 bytes
    // without the header.
    EXPECT_EQ(kesto({"/tvkflash", "TVKFLASH.EXE", "/oem3", "oem.exe"}).exit_code, 0);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"TVKFLASH.EXE", "bios.rom", "image.bin", "oem.exe"}));
    const auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4026, 0x4015}));
    EXPECT_EQ(unpacked(modules[0].module), program);
    EXPECT_EQ(unpacked(modules[1].module), image_part);
    EXPECT_EQ(modules[1].name, "oem.exe");
    EXPECT_EQ(*read_file("oem.exe"), program);
    expect_check_bytes();
}

TEST_F(AddInput, OtherTakesItsAddressAndReplacesAModuleOfIt) {
    plan.modules = {stored_member(Bytes(30, 1), "OLD.BIN", 0x4100, 0), stored_member(Bytes(30, 2), "KEEP.BIN", 0x4101, 0)};
    write_image();
    write_file("new.bin", Bytes(500, 7));

    // The first turn removes the old module at 0x4100 and adds the new one at the end, behind
    // 0x4101; the second finds none at 0xC800 and just adds.
    EXPECT_EQ(kesto({"/other", "4100:0", "new.bin", "/other", "c800:0", "new.bin"}).exit_code, 0);
    const auto modules = chain();
    ASSERT_EQ(chain_segments(modules), (std::vector<uint16_t>{0x4101, 0x4100, 0xC800}));
    EXPECT_EQ(unpacked(modules[1].module), Bytes(500, 7));
    expect_check_bytes();
}

// A packed input of known extent, and a filler module that leaves exactly `room` bytes behind it
// when `ahead` bytes of modules stand in front of it.
struct SpaceCase {
    Bytes input;
    Bytes filler;
};

SpaceCase space_case(uint32_t room, size_t ahead = 0) {
    SpaceCase c;
    c.input = stored_member(Bytes(1000, 7), "OEM.BIN", 0x4012, 0);
    // The size of an empty member is what a header costs; it must use the filler's own name, as
    // the name is part of the header.
    const size_t filler_overhead = stored_member({}, "FILL.BIN", 0x4013, 0).size();
    // Chain start, the modules ahead and the filler then add up to kAreaEnd - room. The modules
    // ahead are taken off here, or the filler would end too late by their size.
    c.filler = stored_member(Bytes(kAreaEnd - room - kChainStart - filler_overhead - ahead, 1), "FILL.BIN", 0x4013, 0);
    return c;
}

TEST_F(AddInput, ModuleEndingExactlyAtTheAreaEndFits) {
    const SpaceCase c = space_case(1035);
    // Ties the number used for the room to the real size of the input: 1000 bytes of data and 35
    // of header.
    ASSERT_EQ(c.input.size(), 1035u);
    plan.modules = {c.filler};
    write_image();
    write_file("oem.lzh", c.input);

    const RunResult run = kesto({"/oem0", "oem.lzh"});
    EXPECT_EQ(run.out, "KESTO V6.06\nCombine oem.lzh file to image.bin...\n");
    const auto modules = chain();
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[1].offset + modules[1].module.size(), kAreaEnd);
    EXPECT_EQ(modules[1].module, c.input);
    expect_check_bytes();
}

TEST_F(AddInput, OneByteOverTheAreaEndIsRefusedWithItsExcess) {
    // The input of 1035 bytes is one more than the room, hence the 0001h in the message.
    const SpaceCase c = space_case(1034);
    plan.modules = {c.filler};
    write_image();
    write_file("oem.lzh", c.input);

    const RunResult run = kesto({"/oem0", "oem.lzh"});
    EXPECT_EQ(run.out, "KESTO V6.06\nCombine oem.lzh file to image.bin...\n"
                       "image.bin have not enough space for adding ROM. (Over 0001h bytes)\n\n");
    expect_image_unchanged();
}

TEST_F(AddInput, RefusedReplacementLeavesTheOldModule) {
    const Bytes old = stored_member(Bytes(10, 1), "OLD.BIN", 0x4012, 0);
    // With the old module in front, the bytes free are 1034 less its size; once it is taken out
    // they are 1034, still one short of 1035.
    const SpaceCase c = space_case(1034 - static_cast<uint32_t>(old.size()), old.size());
    plan.modules = {old, c.filler};
    write_image();
    write_file("oem.lzh", c.input);

    // Taking the old module out frees too little: the turn is refused and undone whole.
    const RunResult run = kesto({"/err", "/oem0", "oem.lzh"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("have not enough space for adding ROM. (Over 0001h bytes)"), std::string::npos) << run.out;
    expect_image_unchanged();
}

TEST_F(AddInput, FatalErrorInATurnUndoesItAndKeepsEarlierTurnsWithTheirCheckBytes) {
    Bytes damaged = stored_member(pci_option_rom(4, 0x1111, 0x2222), "BAD.ROM", 0x4087, 0);
    damaged[member_offset::header_sum] ^= 0xFF;
    // The order matters: the /pci turn takes out OLD.ROM, which has the IDs of nic.rom, before it
    // meets the damaged module behind it. The error thus comes with a change already made to the
    // image.
    plan.modules = {stored_member(pci_option_rom(4, 0x8086, 0x100E), "OLD.ROM", 0x4086, 0), damaged};
    write_image();
    write_file("oem.bin", Bytes(200, 4));
    write_file("nic.rom", pci_option_rom(8, 0x8086, 0x100E, 0x33));

    // A run of the first turn alone gives the image, check bytes included, that the two-turn run
    // must end with.
    const RunResult first_only = kesto({"/oem0", "oem.bin"});
    ASSERT_EQ(first_only.exit_code, 0);
    const Bytes after_first = image();
    write_file("image.bin", before);

    const RunResult run = kesto({"/oem0", "oem.bin", "/pci", "nic.rom"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Header sum error\n"), std::string::npos) << run.out;
    EXPECT_TRUE(image() == after_first) << "the PCI turn's removal is undone, the check bytes agree";
    EXPECT_FALSE(file_exists("FILE_BUF.STV"));

    write_file("image.bin", before);
    // With no turn before it, the failed one must leave the image exactly as it was.
    EXPECT_EQ(kesto({"/pci", "nic.rom"}).exit_code, 1);
    expect_image_unchanged();
}

TEST_F(AddInput, DamagedChainShortModuleWorkFileNamesAndSourcesThatAreNoComponentAreRefused) {
    plan.modules = {stored_member(Bytes(10, 1), "A.BIN", 0x4012, 0)};
    write_image();
    Bytes damaged_image = before;
    const auto chain_end = static_cast<std::ptrdiff_t>(kChainStart + plan.modules[0].size());
    // Zeros right behind the last module spoil the end of the chain, while the module before them
    // stays intact. The run warns and goes on.
    std::fill(damaged_image.begin() + chain_end, damaged_image.begin() + chain_end + 64, 0);
    Bytes short_member = stored_member(Bytes(100, 2), "SHORT.BIN", 0x4013, 0);
    short_member.resize(short_member.size() - 2);
    write_file("short.lzh", short_member);
    write_file("TovakBmp.bmp", sixteen_colour_bitmap(8, 8));
    write_file("plain.bin", Bytes(10, 3));
    write_file("original.tmp", Bytes(10, 4));
    std::filesystem::create_directory("folder");
    // Opening a FIFO would wait for a writer for ever.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // Sparse: reading it whole would take a while.
    write_file("huge.bin", Bytes{});
    std::filesystem::resize_file("huge.bin", uint64_t{1} << 32);
    // A packed member of a few bytes that claims a gigabyte.
    write_file("bomb.lzh", member_with_sizes("-lh5-", Bytes(6, 0), 1u << 30, "B", 0x4086, 0));

    // Here stops tells whether the run ends at the case's own turn or goes on to the /oem2 turn
    // that the loop puts behind it.
    const struct {
        std::vector<std::string> args;
        bool damaged;
        std::string message;
        bool stops;
    } cases[] = {
        {{"/oem1", "plain.bin"}, true, "WARNING : image.bin module chain is damaged at 0001002Bh.\n", false},
        {{"/oem1", "short.lzh"}, false,
         "WARNING : short.lzh is shorter than its header says.\n", false},
        // A file that the run leaves behind would replace it.
        {{"/logo", "original.tmp"}, false, "Can't use original.tmp file: KESTO writes a work file of that name\n\n", true},
        // The run's scratch files live in a folder of its own: a file of the same name is only a source.
        {{"/logo", "TovakBmp.bmp"}, false, "Adding TovakBmp.bmp", false},
        {{"/oem1", "missing.bin"}, false, "Can't open missing.bin file\n\n", true},
        {{"/oem1", "folder"}, false, "folder is a folder, not a file\n", true},
        {{"/oem1", "pipe"}, false, "Can't open pipe file\n\n", true},
        {{"/oem1", "/dev/zero"}, false, "Can't open /dev/zero file\n\n", true},
        // A turn refused for its size fails; the run goes on.
        {{"/oem1", "huge.bin"}, false, "KESTO V6.06\nhuge.bin is larger than 16 MB; refused.\n", false},
        {{"/pci", "bomb.lzh"}, false, "Combine bomb.lzh file to image.bin...\nB unpacks to more than 16 MB; refused.\n", false},
    };
    for (const auto& c : cases) {
        before = c.damaged ? damaged_image : build_image(plan);
        // Valid check bytes from the start let expect_image_unchanged compare the whole file,
        // since writing them again would change nothing.
        if (!c.damaged) apply_check_bytes(before, 0, kCheckOffset);
        write_file("image.bin", before);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"/oem2", "plain.bin"});
        const RunResult run = kesto(args);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        const bool went_on = run.out.find("Adding plain.bin") != std::string::npos;
        EXPECT_EQ(went_on, !c.stops) << c.args[1];
        if (c.stops) expect_image_unchanged();
    }
    // Both names are work file names of the tool, yet after all the cases the user's files hold
    // their own bytes.
    EXPECT_EQ(*read_file("TovakBmp.bmp"), sixteen_colour_bitmap(8, 8));
    EXPECT_EQ(*read_file("original.tmp"), Bytes(10, 4));
}

// The packer's temporary file goes with the run when a signal ends it halfway through a packing.
TEST_F(AddInput, AnInterruptedPackingLeavesNoTemporaryFile) {
    write_image();
    // 12 MB stay below the 16 MB limit, and random bytes do not compress, so the packing lasts
    // long enough to be caught halfway.
    write_file("big.bin", random_bytes(12u << 20, 5));
    // The shell waits up to 1000 times 0.01 s for the kst*.tmp file, notes that it saw one and
    // sends SIGINT. With no job control, a background job starts with SIGINT ignored, so the tool
    // has to handle the signal itself for this to end it.
    const std::string command =
        "\"$0\" image.bin /oem1 big.bin >/dev/null 2>&1 & pid=$!; i=0;"
        " until [ -n \"$(find . -name 'kst*.tmp')\" ] || [ $i -ge 1000 ]; do sleep 0.01; i=$((i+1)); done;"
        " [ -n \"$(find . -name 'kst*.tmp')\" ] && seen=yes; kill -INT $pid; wait $pid; echo $? $seen";
    const RunResult run = run_program({"bash", "-c", command, kesto_binary()});
    // 130 is 128 plus SIGINT's number 2; yes proves that the temporary file existed when the
    // signal was sent, without which its absence below would mean nothing.
    EXPECT_EQ(run.out, "130 yes\n");
    expect_image_unchanged();
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"big.bin", "image.bin"}));
}

}  // namespace
}  // namespace kesto::test
