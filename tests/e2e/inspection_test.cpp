// /check, /json and /extractall: a sound image with real option ROMs, one image per kind of
// damage, names that are any bytes, logos back as pictures, and the command lines that take them.
// Every JSON document is read with Python's json module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "formats/logo_bitmap.h"
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

// Gives what a Python expression over the document d in the file prints, or skips the test when
// python3 is missing. The document must parse: a failed parse fails the test.
std::string python_on_json(const std::string& path, const std::string& expression) {
    if (!have_program("python3")) return "no python3";
    // The expression becomes print's argument list, so "d['a'], d['b']" prints both values with
    // one space between, and JSON's true, false and null show as True, False and None in the
    // expected texts.
    const RunResult run = run_program(
        {"python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1], 'rb'))\nprint(" + expression + ")", path});
    EXPECT_EQ(run.exit_code, 0) << path << " is no JSON document: " << run.err;
    // print ends its text with a line feed, which is cut here. A script that failed prints
    // nothing, and size() - 1 on an empty string would wrap.
    return run.out.empty() ? run.out : run.out.substr(0, run.out.size() - 1);
}

// Gives printf's text of one or two values.
template <typename... Values>
std::string format(const char* pattern, Values... values) {
    // snprintf cuts a text of more than 159 characters. The values pass through C varargs, so each
    // must have the type that its conversion in the pattern names.
    char text[160];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Gives the last line of the output.
std::string last_line(const std::string& out) {
    // end is where the last line's text stops, before a closing line feed. For "a\nb\n" it is 3,
    // rfind gives 1 and the result is "b". With one line only, rfind gives npos, and npos + 1
    // wraps to 0, so the text is taken from its start.
    const size_t end = out.size() - (out.empty() || out.back() != '\n' ? 0 : 1);
    return out.substr(out.rfind('\n', end - 1) + 1, end - out.rfind('\n', end - 1) - 1);
}

class Inspection : public E2eTest {
protected:
    void SetUp() override {
        if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    }

    // Writes the image and saves /json's document as "image.json"; gives the run.
    RunResult json_of(const Bytes& image) const {
        write_file(kImageName, image);
        const RunResult run = kesto({"/json"});
        // Only standard output is saved. /json prints its banner to standard error, so the file
        // holds nothing but the document.
        write_text("image.json", run.out);
        return run;
    }
};

TEST_F(Inspection, RealOptionRomsAreSoundAndComeBackByteForByte) {
    std::vector<Bytes> roms;
    // The offset where the next module would stand, moved on only when a ROM is taken.
    uint32_t used = kChainStart;
    for (const fs::path& path : system_option_roms()) {
        // Each ROM takes the next module type from 0x4086 on and with it the next letter in its
        // file name; 26 of them use up a to z.
        if (roms.size() == 26) break;
        const Bytes rom = *read_file(path);
        const Bytes module = packed_member(rom, path.filename().string(), static_cast<uint16_t>(0x4086 + roms.size()), 0);
        // A header window must stay free behind the last module. A ROM that is too big is passed
        // over rather than ending the loop, since a smaller one may still fit.
        if (used + module.size() + kHeaderWindow > kAreaEnd) continue;
        used += static_cast<uint32_t>(module.size());
        roms.push_back(rom);
        plan.modules.push_back(module);
    }
    if (roms.empty()) GTEST_SKIP() << "no seabios or ipxe-qemu option ROMs are installed";
    write_image();

    const RunResult checked = kesto({"/check"});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    // The system BIOS counts as a module too, hence one more than the ROMs.
    EXPECT_EQ(last_line(checked.out), std::to_string(roms.size() + 1) + " modules, all sound");
    const RunResult extracted = kesto({"/extractall", "out"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.out;
    for (size_t i = 0; i < roms.size(); ++i) {
        // Index 0 belongs to the system BIOS, so roms[i] is module i + 1, written with two digits:
        // i = 8 gives "out/09-pci-i.bin", i = 9 gives "out/10-pci-j.bin".
        const std::string name = (i < 9 ? "out/0" : "out/") + std::to_string(i + 1) + "-pci-" +
                                 static_cast<char>('a' + i) + ".bin";
        EXPECT_EQ(read_file(name), roms[i]) << name;
    }
    // 0x8000 - 39 is 0x7FD9, the unpacked size that /d lists for the default system BIOS.
    EXPECT_EQ(read_file("out/00-system-bios.bin")->size(), 0x8000u - 39);
    EXPECT_EQ(python_on_json("out/manifest.json", "d['sound'], len(d['modules']), d['modules'][1]['file']"),
              "True " + std::to_string(roms.size() + 1) + " 01-pci-a.bin");
    // Nothing but the folder is left behind, and the image is as it was.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"image.bin", "out"}));
    expect_image_unchanged();
}

// The image of the fault cases: a stored module, then an lh5 one.
class Faults : public Inspection {
protected:
    void SetUp() override {
        // A skip in the base SetUp returns from that function only, so the lines below still run;
        // googletest then leaves out the test body.
        Inspection::SetUp();
        // The types decide the names the tests expect: 0x4012 is OEM0 and "01-oem0.bin", 0x4080 is
        // VGA ROM[1] and "02-vga-1.bin".
        plan.modules = {stored_member(counting(3000), "OEM.BIN", 0x4012, 0),
                        packed_member(pci_option_rom(16, 0x8086, 0x100E), "VGA.ROM", 0x4080, 0)};
        write_image();
        layout = image_layout(plan);
    }
    // Where the modules and the chain's end lie in the image. module_offsets leaves out the system
    // BIOS, so its entry 0 is the module listed as number 1.
    ImageLayout layout;
};

TEST_F(Faults, EachFaultIsNamedAndEndsWithExitCode1) {
    const uint32_t stored = layout.module_offsets[0];
    const uint32_t packed = layout.module_offsets[1];
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string line;       // the line of /check that names the fault
        const char* chain_end;  // how the chain ends
    } cases[] = {
        {"one flipped data bit", [&](Bytes& image) { image[stored + image[stored] + 2 + 100] ^= 0x08; },
         format("%4u. %08Xh OEM0 CODE        -lh0- 00000BB8h OEM.BIN: CRC error: stored ", 1, stored), "end_mark"},
        {"a bad header sum", [&](Bytes& image) { image[packed + 1] ^= 0x01; },
         format("%4u. %08Xh VGA ROM[1]       -lh5- 00002000h VGA.ROM: header sum error: stored ", 2, packed), "end_mark"},
        {"a chain cut short by the area end",
         [&](Bytes& image) {
             // The packed size does not count the header, so a size that spans from the header to
             // the area end makes the data run past that end by the header's length.
             store_le32(image.data() + packed + member_offset::packed_size, kAreaEnd - packed);
             // The size field is covered by the header sum. Without a new sum the module would
             // show a header sum error instead of the fault meant here.
             store_header_sum(image.data() + packed);
         },
         format("%4u. %08Xh VGA ROM[1]       -lh5- 00002000h VGA.ROM: reaches past the area end 00070000h to ", 2,
                packed),
         "no_room"},
        {"a damaged end", [&](Bytes& image) { std::fill_n(image.begin() + layout.chain_end, 16, 0x00); },
         format("  fault: the chain is damaged at %08Xh: a header that is neither a member nor the end mark",
                layout.chain_end),
         "damaged_header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged image, so that faults do not add up.
        Bytes image = before;
        c.damage(image);
        // The damage changes the area's sum. Fresh check bytes keep that from counting as a second
        // fault, so "1 fault" holds for the damage alone.
        apply_check_bytes(image, 0, kCheckOffset);
        const ImageRun run = run_on_image(image, {"/check"});
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_NE(run.result.out.find("\n" + c.line), std::string::npos) << run.result.out;
        EXPECT_EQ(last_line(run.result.out), "3 modules, 1 fault");
        // /check only reads: the damaged image must come out as it went in.
        EXPECT_EQ(run.image, image);
        json_of(image);
        EXPECT_EQ(python_on_json("image.json", "d['sound'], d['fault_count'], d['image']['chain_end']['kind']"),
                  std::string("False 1 ") + c.chain_end);
    }

    Bytes image = before;
    // Here the sum byte itself is damaged and the modules stay sound, so the one fault belongs to
    // the image and not to a module.
    image[kCheckOffset] ^= 0xFF;
    const ImageRun run = run_on_image(image, {"/err", "/check"});
    EXPECT_EQ(run.result.exit_code, 1);
    // What a rewrite of the check bytes would write: the sum, and the companion moved by as much.
    const auto needed = expected_check_bytes(image, 0, kCheckOffset);
    // The bytes that are summed did not change, so the sum needed is still the one the image had
    // at first.
    EXPECT_EQ(needed[0], before[kCheckOffset]);
    const std::string fault = format("the check bytes at 0007EFFEh read %02X %02X; the area needs %02X %02X",
                                     image[kCheckOffset], image[kCheckOffset + 1], needed[0], needed[1]);
    EXPECT_NE(run.result.out.find("\n  fault: " + fault + "\n"), std::string::npos) << run.result.out;
    EXPECT_EQ(last_line(run.result.out), "3 modules, 1 fault");
    json_of(image);
    // Python prints the list with its text in single quotes, which works for the comparison
    // because the fault text holds no quote of its own.
    EXPECT_EQ(python_on_json("image.json", "d['image']['check_bytes']['ok'], d['image']['faults']"),
              "False ['" + fault + "']");
}

TEST_F(Faults, ADamagedModuleIsWrittenAsItCameAndMarkedInTheManifest) {
    Bytes image = before;
    // The header's first byte is its size without the first two bytes, so size + 2 is where the
    // data starts. For "OEM.BIN" the size is 32: the data starts at 34 and the flipped byte is at
    // 134, data byte 100.
    image[layout.module_offsets[0] + image[layout.module_offsets[0]] + 2 + 100] ^= 0x08;
    apply_check_bytes(image, 0, kCheckOffset);
    write_file(kImageName, image);
    const RunResult run = kesto({"/extractall", "out"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(last_line(run.out), "3 modules written, 1 damaged");
    // A stored member's data is the file itself, so the flipped bit turns up at byte 100 of the
    // extracted file.
    Bytes flipped = counting(3000);
    flipped[100] ^= 0x08;
    EXPECT_EQ(read_file("out/01-oem0.bin"), flipped);
    EXPECT_EQ(read_file("out/02-vga-1.bin"), pci_option_rom(16, 0x8086, 0x100E));
    EXPECT_EQ(python_on_json("out/manifest.json", "[(m['file'], m['sound'], m['crc_ok']) for m in d['modules']]"),
              "[('00-system-bios.bin', True, True), ('01-oem0.bin', False, False), ('02-vga-1.bin', True, True)]");
}

TEST_F(Faults, ATakenNameRefusesTheWholeExtractionAndNoLinkIsFollowed) {
    fs::create_directory("out");
    write_text("elsewhere", "keep");
    // The target is resolved from the folder that holds the link, so it names the file "elsewhere"
    // beside "out". A write through the link would replace "keep".
    fs::create_symlink("../elsewhere", "out/02-vga-1.bin");
    const RunResult linked = kesto({"/extractall", "out"});
    EXPECT_EQ(linked.out, "KESTO V6.06\nout/02-vga-1.bin already exists; nothing is written.\n");
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(read_file("elsewhere"), Bytes({'k', 'e', 'e', 'p'}));
    fs::remove("out/02-vga-1.bin");
    // The manifest's name is checked before any module is written as well, so this file alone
    // stops the run.
    write_text("out/manifest.json", "{}");
    EXPECT_EQ(kesto({"/extractall", "out"}).exit_code, 1);
    EXPECT_EQ(fs::directory_iterator("out")->path().filename(), "manifest.json");
    // With exactly one entry in the folder, the name read above is the whole content; no module
    // file was written before the refusal.
    EXPECT_EQ(std::distance(fs::directory_iterator("out"), fs::directory_iterator()), 1);
    // A file where the folder should be is no folder.
    const RunResult file = kesto({"/extractall", "elsewhere"});
    EXPECT_EQ(file.out, "KESTO V6.06\nelsewhere is not a folder; nothing is written.\n");
    EXPECT_EQ(file.exit_code, 1);
}

TEST_F(Inspection, StoredNamesOfAnyBytesSurviveInTheDocument) {
    std::string name;
    // Built byte by byte because a string literal would end at the 0x00. The quote, backslash and
    // control bytes need escapes in JSON, and 0x2F is a slash, which would split a path.
    for (const int byte : {0x00, 0x01, 0x22, 0x5C, 0x7F, 0x80, 0xC3, 0xFF, 0x2F, 0x41}) name += static_cast<char>(byte);
    plan.modules = {stored_member(counting(64), name, 0x4012, 0)};
    write_image();
    const RunResult run = json_of(before);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "KESTO V6.06\n");
    // The document gives each byte as the character of the same number, so encoding to Latin-1
    // brings the bytes back for comparison with name_hex.
    EXPECT_EQ(python_on_json("image.json", "d['modules'][1]['name'].encode('latin-1').hex(), d['modules'][1]['name_hex']"),
              "0001225c7f80c3ff2f41 0001225c7f80c3ff2f41");
    // The file names come from the index and the kind alone.
    EXPECT_EQ(kesto({"/extractall", "out"}).exit_code, 0);
    EXPECT_EQ(read_file("out/01-oem0.bin"), counting(64));
}

TEST_F(Inspection, LogosComeBackAsPicturesThatConvertToTheSameLogo) {
    write_file("logo.bmp", sixteen_colour_bitmap(52, 21));
    ASSERT_TRUE(convert_logo_bitmap("logo.bmp", "logo.bin").ok);
    const Bytes logo = *read_file("logo.bin");
    // The same logo once packed and once stored, then 100 bytes that are no logo under a logo
    // type. That third module is no fault: the run still ends with 0.
    plan.modules = {packed_member(logo, "LOGO.BMP", 0x4000, 0), stored_member(logo, "EPA7.BMP", 0x401F, 0),
                    stored_member(counting(100), "EPA.BIN", 0x4002, 0)};
    write_image();
    const RunResult run = kesto({"/extractall", "out"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (const char* picture : {"out/01-logo.bmp", "out/02-epa7.bmp"}) {
        // Pictures are compared by converting them again: the bytes of the resulting logo must
        // match, not those of the bitmap file.
        ASSERT_TRUE(convert_logo_bitmap(picture, "again.bin").ok) << picture;
        EXPECT_EQ(read_file("again.bin"), logo) << picture;
    }
    EXPECT_FALSE(fs::exists("out/03-epa.bmp"));
    EXPECT_EQ(python_on_json("out/manifest.json", "[(m['picture'], m['picture_note']) for m in d['modules'][1:]]"),
              "[('01-logo.bmp', None), ('02-epa7.bmp', None), "
              "(None, 'not a LogoBitmap (no \"TVBM\" at its start)')]");
}

TEST_F(Inspection, TheOptionsStandAloneAfterTheImageOrWithLast) {
    write_image();
    RunOptions last;
    // run_kesto is given no image here, so the name comes from this variable; "image" without its
    // extension finds image.bin.
    last.env["_last"] = "image";
    EXPECT_EQ(run_kesto({"/CHECK"}, last).exit_code, 0);
    EXPECT_EQ(run_kesto({"/extractall", "out"}, last).exit_code, 0);
    EXPECT_TRUE(fs::exists("out/manifest.json"));
    const RunResult json = run_kesto({"/json"}, last);
    // These 17 characters are the very start of standard output, so no banner comes before the
    // document.
    EXPECT_EQ(json.out.substr(0, 17), "{\n  \"version\": 1,");

    // An extra word, a second option, a missing folder and one folder too many: each gets the
    // syntax text on standard output, /json included, and exit code 0.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"/check", "x"}, {"/json", "/d"}, {"/extractall"}, {"/extractall", "a", "b"}}) {
        const RunResult run = kesto(args);
        EXPECT_EQ(run.out.substr(0, 20), "KESTO V6.06\nSyntax:\n") << args[0];
        EXPECT_EQ(run.exit_code, 0);
    }
    // Without a usable image: exit code 2, and an empty standard output for /json.
    const RunResult missing = run_kesto({"/check"});
    EXPECT_EQ(missing.out, "KESTO V6.06\nNot settype so unknow BIOS file name...\n");
    EXPECT_EQ(missing.exit_code, 2);
    write_file("short.bin", Bytes(1000, 0xFF));
    const RunResult short_json = run_kesto({"short.bin", "/json"});
    EXPECT_EQ(short_json.out, "");
    EXPECT_EQ(short_json.err, "KESTO V6.06\nshort.bin file is too small for a system BIOS image (128 KB at least)\n");
    EXPECT_EQ(short_json.exit_code, 2);
    EXPECT_EQ(run_kesto({"none.bin", "/extractall", "out2"}).exit_code, 2);
    // The image is opened before the folder is made, so a failed run leaves no empty "out2".
    EXPECT_FALSE(fs::exists("out2"));
    expect_image_unchanged();
}

}  // namespace
}  // namespace kesto::test
