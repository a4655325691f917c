// /map: the picture parses as XML and every part it draws lies where /json says, for a table of
// images; it renders with a real SVG renderer; names from the image are escaped; the file is
// written through a fresh file and a rename, and /extractall writes it beside its manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/little_endian.h"
#include "codec/module_format.h"
#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

namespace fs = std::filesystem;

// Reads the picture with xml.etree and the document with json, and compares every drawn part's
// data attributes with the document; prints "ok" or what differs. argv: picture, document, the
// offset of "*BBSS*" (or -1).
constexpr char kCompare[] = R"PY(
import json, sys, xml.etree.ElementTree as ET
svg = ET.parse(sys.argv[1]).getroot()
d = json.load(open(sys.argv[2], 'rb'))
boot_block = int(sys.argv[3])
image = d['image']
parts = {}
for e in svg.iter():
    if 'data-part' in e.attrib and 'data-offset' in e.attrib:
        parts.setdefault(e.attrib['data-part'], []).append(e.attrib)
def where(part, key='data-offset'):
    return [int(a[key]) for a in parts.get(part, [])]
problems = []
def expect(what, got, wanted):
    if got != wanted: problems.append('%s: %r, not %r' % (what, got, wanted))
expect('modules', [(int(a['data-index']), int(a['data-offset']), int(a['data-size']), a['data-kind'], a['data-sound'])
                   for a in parts.get('module', [])],
       [(m['index'], m['offset'], m['extent'], m['kind'], 'true' if m['sound'] else 'false') for m in d['modules']])
expect('area', list(zip(where('area'), where('area', 'data-end'))),
       [(image['area_start'], image['area_end'])] if image['area_end'] > image['area_start'] else [])
free = image['chain_end']['kind'] == 'end_mark' and image['chain_end']['offset'] < image['area_end']
expect('free', list(zip(where('free'), where('free', 'data-end'))),
       [(image['chain_end']['offset'], image['area_end'])] if free else [])
expect('damaged header', where('damaged-header'),
       [image['chain_end']['offset']] if image['chain_end']['kind'] == 'damaged_header' else [])
expect('check bytes', where('check-bytes'), [image['check_bytes']['offset']] if image['check_bytes'] else [])
expect('micro code units', where('microcode-unit'), [u['offset'] for u in d['microcode'] if u['source'] == 'boot_block'])
vga = d['boot_block_vga']
expect('VGA room', list(zip(where('boot-vga-room'), where('boot-vga-room', 'data-size'))),
       [(vga['marker_offset'], 16 + vga['room_size'])] if vga else [])
expect('boot block', where('boot-block'), [boot_block] if boot_block >= 0 else [])
summary = [e.text for e in svg.iter() if e.attrib.get('data-part') == 'summary'][0]
expect('summary', (summary.split(', ')[0], summary.split(', ')[-1]), tuple(d['summary'].split(', ')))
print('\n'.join(problems) or 'ok')
)PY";

// Every test here needs python3, as the comparison and the small checks of the picture are Python
// scripts; without it a test is skipped in SetUp before its body runs.
class Map : public E2eTest {
protected:
    // A skip raised in SetUp keeps gtest from running the test body, so no test has to ask for
    // python3 again.
    void SetUp() override {
        if (!have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    }

    // Gives what the comparison of "map.svg" with /json's document of the same image prints.
    std::string compare_with_json(std::optional<uint32_t> boot_block_at) const {
        // The document is made here, from the image as it lies on disk at the time of the call.
        // "map.svg" must therefore be drawn already, from that same image, or the two describe
        // different states.
        write_text("image.json", kesto({"/json"}).out);
        // The int64_t matters: with a plain uint32_t the -1 would be converted to 4294967295, and
        // the script, which takes 0 and above as an offset, would expect a boot block there
        // instead of none.
        const RunResult run = run_program({"python3", "-c", kCompare, "map.svg", "image.json",
                                           std::to_string(boot_block_at ? int64_t{*boot_block_at} : -1)});
        // A difference still ends the script with exit code 0 and comes back as its text, so
        // callers compare with "ok\n". Another exit code means the script itself broke, for
        // example on a picture that isn't well-formed XML, and then its traceback is returned.
        return run.exit_code == 0 ? run.out : "the comparison failed: " + run.err;
    }
};

// A banked 512 KB image with a boot-block VGA ROM and a boot-block micro code unit.
ImagePlan banked_vga_plan() {
    ImagePlan plan;
    plan.boot_block->checksum_page_word = 0xE00E;
    plan.boot_block->offset = 0xE800;
    // 5 * 0x10000 + 0xC000 = 0x5C000, which is where the first micro code unit is laid below; the
    // word and that offset have to change together.
    plan.boot_block->microcode_word = 0xC005;  // bank 5, offset 0xC000
    plan.modules = {stored_member(Bytes(0x40, 0x11), "OEM.BIN", 0x4012, 0)};
    plan.raw.push_back({0x7C000, boot_vga_marker()});
    // The ROM begins 16 bytes after the marker at 0x7C000. The script counts on this too: it
    // expects the drawn room to start at the marker and to be 16 bytes larger than the document's
    // room_size.
    plan.raw.push_back({0x7C010, option_rom(8)});
    plan.raw.push_back({0x5C000, microcode_unit(0x11, 0x0F29, 4)});
    // The second unit follows the first after 0x800 = 2048 bytes, the size of one unit, so the two
    // lie back to back. The case that uses this plan expects 1 fault.
    plan.raw.push_back({0x5C800, microcode_unit(0x12, 0x0F29, 4, false)});
    return plan;
}

// Each case takes one path: shape the plan, build the image, damage it if asked, set the check
// bytes, draw it, then compare the picture with the document. A new kind of image needs just a new
// row.
TEST_F(Map, EveryPartLiesWhereTheJsonDocumentSaysForEachKindOfImage) {
    Bytes microcode = microcode_unit(0x17, 0x0652, 1);
    const Bytes oem = stored_member(Bytes(1500, 0xC3), "OEMCODE.BIN", 0x4012, 0);
    // shape edits the plan before anything is built; damage edits the finished bytes and gets the
    // layout to find its way in them, and may be null. summary_end is what standard output must
    // end with, before its newline.
    const struct {
        const char* what;
        std::function<void(ImagePlan&)> shape;
        std::function<void(Bytes&, const ImageLayout&)> damage;
        const char* summary_end;
    } cases[] = {
        {"the demo image",
         [&](ImagePlan& p) {
             p.modules = {stored_member(microcode, "CPUCODE.BIN", 0x4001, 0), oem,
                          packed_member(pci_option_rom(64, 0x1234, 0x1111), "VGA.BIN", 0x4080, 0)};
         },
         nullptr, "all sound"},
        {"a full area",
         [&](ImagePlan& p) {
             // The big module's data is 200 bytes short of the whole area. Those bytes have to
             // take the 40 data bytes of the second module and the headers of both, so a larger
             // header or name could stop the plan from fitting.
             p.modules = {stored_member(counting(kAreaEnd - kChainStart - 200), "BIG.BIN", 0x4012, 0),
                          stored_member(counting(40), "SMALL.BIN", 0x4013, 0)};
         },
         nullptr, "all sound"},
        {"an empty area", [](ImagePlan&) {}, nullptr, "sound"},
        {"a damaged chain",
         [&](ImagePlan& p) { p.modules = {stored_member(counting(3000), "OEM.BIN", 0x4012, 0), oem}; },
         [](Bytes& image, const ImageLayout& layout) {
             // The first byte of a module counts its header without the first two bytes, so that
             // value plus 2 leads to the data, and 100 more to data byte 100 of 3000. One flipped
             // bit there spoils the contents but no length, so the chain still leads on to the
             // next module.
             image[layout.module_offsets[0] + image[layout.module_offsets[0]] + 2 + 100] ^= 0x08;
             // Zeros where the chain should end are neither an end mark nor a readable header.
             // This is the second of the case's 2 faults, and the one that brings out the
             // damaged-header part.
             std::fill_n(image.begin() + layout.chain_end, 16, 0x00);
         },
         "2 faults"},
        {"a banked layout with a boot-block VGA ROM", [&](ImagePlan& p) { p = banked_vga_plan(); }, nullptr, "1 fault"},
        {"a 16 MB image",
         [&](ImagePlan& p) {
             p.size = 0x1000000;
             p.modules = {oem, stored_member(counting(100), "ACPI.BIN", 0x4003, 0)};
         },
         nullptr, "all sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each shape sets only what it cares about, so the plan starts afresh; otherwise "an empty
        // area" would keep the modules of the full area before it.
        plan = ImagePlan{};
        c.shape(plan);
        // The layout comes from the plan, not from the image, so its offsets stay those of the
        // undamaged image and can steer the damage.
        const ImageLayout layout = image_layout(plan);
        Bytes image = build_image(plan);
        if (c.damage) c.damage(image, layout);
        // This has to follow the damage, which changes bytes the check bytes stand for; set
        // earlier, they would be stale and could add a fault the case doesn't count.
        apply_check_bytes(image, 0, check_offset_of(plan));
        write_file(kImageName, image);
        const RunResult run = kesto({"/map", "map.svg"});
        // Faults in the image don't make /map fail: the damaged and the banked cases also expect
        // exit code 0.
        EXPECT_EQ(run.exit_code, 0) << run.out;
        // Only the end of the output is compared. The "sound" of the empty area would match "all
        // sound" too, but the comparison below checks the full summary against the document.
        EXPECT_EQ(run.out.substr(run.out.size() - std::string(c.summary_end).size() - 1),
                  std::string(c.summary_end) + "\n");
        EXPECT_EQ(compare_with_json(layout.boot_block_at), "ok\n");
    }
}

// The other tests read the picture as XML; this one asks whether a renderer accepts it and gives
// it the size it states.
TEST_F(Map, TheDemoPictureRendersAtItsStatedSize) {
    if (!have_program("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    plan.modules = {stored_member(microcode_unit(0x17, 0x0652, 1), "CPUCODE.BIN", 0x4001, 0),
                    stored_member(Bytes(1500, 0xC3), "OEMCODE.BIN", 0x4012, 0)};
    write_image();
    ASSERT_EQ(kesto({"/map", "map.svg"}).exit_code, 0);
    const RunResult render = run_program({"rsvg-convert", "-f", "png", "-o", "map.png", "map.svg"});
    EXPECT_EQ(render.exit_code, 0) << render.err;
    // A warning from the renderer fails the test even when it still writes a PNG.
    EXPECT_EQ(render.err, "");
    // The PNG's width and height, from its header, are the picture's own.
    const Bytes png = *read_file("map.png");
    // In a PNG the width is at bytes 16 to 19 and the height at 20 to 23, both big-endian, so at
    // least 24 bytes are needed.
    ASSERT_GT(png.size(), 24u);
    const auto be32 = [&png](size_t at) {
        return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    const RunResult size = run_program(
        {"python3", "-c",
         "import sys, xml.etree.ElementTree as ET\nr = ET.parse(sys.argv[1]).getroot()\nprint(r.get('width'), r.get('height'))",
         "map.svg"});
    // The attributes are compared as text, so they have to be bare whole numbers; "1200px" would
    // not match.
    EXPECT_EQ(size.out, std::to_string(be32(16)) + " " + std::to_string(be32(20)) + "\n");
    EXPECT_EQ(be32(16), 1200u);
}

TEST_F(Map, NamesFromTheImageAreEscapedAndStrippedOfControlCharacters) {
    // The name mixes the five characters XML treats specially, three control characters, a valid
    // two-byte UTF-8 sequence and a byte that can't occur in UTF-8.
    const std::string hostile = std::string("<a>&\"'\x01\x1B[2J\x7F") + "\xC3\xA9\xFF";
    plan.modules = {stored_member(counting(64), hostile, 0x4012, 0)};
    write_image();
    // The image's own file name stands in the picture's title, so it gets markup characters as
    // well. From here on the image must be named in the arguments, hence run_kesto.
    fs::rename(kImageName, "<b>&.bin");
    const RunResult run = run_kesto({"<b>&.bin", "/map", "-"});
    ASSERT_EQ(run.exit_code, 0);
    write_text("map.svg", run.out);
    // With "-" standard output carries the picture alone and the banner moves to standard error; a
    // banner in front would keep the output from parsing.
    EXPECT_EQ(run.err, "KESTO V6.06\n");
    // U+00E9 was valid UTF-8 and stays; the lone 0xFF byte is taken as U+00FF.
    const RunResult names = run_program(
        {"python3", "-c",
         "import sys, xml.etree.ElementTree as ET\nr = ET.parse(sys.argv[1]).getroot()\n"
         "print(ascii(sorted({t.text[t.text.find('<a>'):] for t in r.iter('{http://www.w3.org/2000/svg}text') "
         "if t.text and '<a>' in t.text})))\n"
         "print(ascii(r.find('{http://www.w3.org/2000/svg}title').text))",
         "map.svg"});
    EXPECT_EQ(names.exit_code, 0) << names.err;
    // The script gathers the names in a set, so a single entry shows that each text holding the
    // name spells it alike. Of the escape sequence only the ESC is dropped; its printable "[2J"
    // stays.
    EXPECT_EQ(names.out, "['<a>&\"\\'[2J\\xe9\\xff']\n'<b>&.bin: 2 modules, 383.9 KB free of 448 KB, all sound'\n");
    // The raw output is searched because XML 1.0 allows 0x7F, so the parser would not have
    // objected to it.
    for (const char control : {'\x01', '\x1B', '\x7F'}) EXPECT_EQ(run.out.find(control), std::string::npos);
}

TEST_F(Map, TheFileIsReplacedThroughARenameAndNeverThroughALink) {
    write_image();
    write_text("elsewhere", "keep");
    // Opening map.svg for writing would follow this link and overwrite "elsewhere"; a rename puts
    // a new file in the link's place.
    fs::create_symlink("elsewhere", "map.svg");
    const RunResult run = kesto({"/map", "map.svg"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "KESTO V6.06\nMap of image.bin written to map.svg: 1 module, sound\n");
    EXPECT_FALSE(fs::is_symlink("map.svg"));
    EXPECT_EQ(read_file("elsewhere"), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file("map.svg")->at(0), '<');
    // Nothing is left beside it, and the image is as it was.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"elsewhere", "image.bin", "map.svg"}));
    expect_image_unchanged();

    // The image itself, a folder and a missing folder are refused with exit code 2; _last names the image.
    fs::create_directory("folder");
    RunOptions last;
    last.env["_last"] = "image";
    // The second target spells the image's name with a folder and in capitals, and is refused as
    // well, even where the file system tells the two cases apart.
    for (const std::string& target : {std::string("image.bin"), std::string("./IMAGE.BIN"), std::string("folder"),
                                      std::string("missing/map.svg")}) {
        const RunResult refused = run_kesto({"/map", target}, last);
        EXPECT_EQ(refused.exit_code, 2) << target;
        // Either wording will do, since the targets are refused for different reasons.
        const bool said = refused.out.find("; the picture is not written.\n") != std::string::npos ||
                          refused.out.find(" file can't be written.\n") != std::string::npos;
        EXPECT_TRUE(said) << refused.out;
    }
    expect_image_unchanged();
    EXPECT_EQ(run_kesto({"none.bin", "/map", "map.svg"}).exit_code, 2);
    // Without its FILE, or with more after it, /map is the usage screen.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"/map"}, {"/map", "a", "b"}}) {
        // 20 is the length of the expected text, 12 characters for the banner line and 8 for
        // "Syntax:", both with their newlines; it has to change with the banner.
        EXPECT_EQ(kesto(args).out.substr(0, 20), "KESTO V6.06\nSyntax:\n");
    }
}

TEST_F(Map, ExtractAllWritesThePictureBesideItsManifest) {
    write_image();
    const RunResult run = kesto({"/extractall", "out"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("  manifest.json\n  map.svg\n"), std::string::npos) << run.out;
    ASSERT_TRUE(fs::exists("out/map.svg"));
    // compare_with_json reads "map.svg" in the working folder, so the extracted picture is copied
    // there first.
    fs::copy_file("out/map.svg", "map.svg");
    EXPECT_EQ(compare_with_json(image_layout(plan).boot_block_at), "ok\n");
    // A map.svg already there refuses the extraction, as any taken name does.
    fs::remove_all("out");
    fs::create_directory("out");
    write_text("out/map.svg", "mine");
    // The folder existing isn't the point here but the one taken name in it; the refusal gives
    // exit code 1, and the file must keep its bytes.
    EXPECT_EQ(kesto({"/extractall", "out"}).exit_code, 1);
    EXPECT_EQ(read_file("out/map.svg"), Bytes({'m', 'i', 'n', 'e'}));
}

}  // namespace
}  // namespace kesto::test
