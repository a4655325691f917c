// The turns of a run, with recording operations in place of the real ones: dispatch, load
// addresses, argument shapes, outcomes, the check-byte step and the /err report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "components/isa_address.h"
#include "driver/load_address.h"
#include "driver/run_driver.h"
#include "image/image_journal.h"
#include "image/image_probe.h"
#include "tests/support/captured_console.h"
#include "tests/support/image_builder.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

// What one operation call saw.
struct Call {
    std::string operation;
    ComponentType type;
    size_t index;
    bool file_given;
    std::string load_address_text;
    uint16_t load_address_value;
};

// Supplies five recording operations: each lambda logs what it was handed, does the work a test
// asks for and returns the outcome set beforehand. The lambdas hold a pointer to this object, so
// it must stay at its address while a run uses them; assigning a fresh Recorder to it between runs
// is fine.
struct Recorder {
    std::vector<Call> calls;
    TurnOutcome outcome = TurnOutcome::next;
    std::map<ComponentType, TurnOutcome> outcome_by_type;
    std::function<void(RunState&)> work;  // what every operation does to the run before it ends

    Operations operations() {
        auto make = [this](const char* name) {
            return [this, name](RunState& run, TurnState& turn) {
                // Logged before anything else, so a call still counts when the work throws, and an
                // /isa call shows the load address from before its address argument is read.
                calls.push_back({name, turn.type, turn.index, turn.file_given, run.load_address_text,
                                 turn.load_address_value});
                // The turn loop leaves an address behind the /isa file to the operation, so the
                // recording one must take it as well. Without this, C800:0 after a.rom would be
                // read as the next option and end the run.
                if (turn.type == component::isa && turn.file_given) take_isa_address(run, turn);
                if (work) work(run);
                const auto it = outcome_by_type.find(turn.type);
                return it != outcome_by_type.end() ? it->second : outcome;
            };
        };
        return Operations{make("add"), make("release"), make("extract"), make("display"), make("btvga")};
    }
};

struct RunOutput {
    int code;
    std::string out;
};

class TurnLoop : public ::testing::Test {
protected:
    test::ScratchDir dir;
    Recorder recorder;

    // Puts the program name in front, so tests write the arguments as a user would type them.
    // Console and codec are new for each run, while the recorder and the files of the folder carry
    // over.
    RunOutput run(std::vector<std::string> args, std::vector<std::string> environment = {}) {
        args.insert(args.begin(), "kesto");
        test::CapturedConsole console;
        Codec codec;
        const int code = run_tool(args, environment, console.console(), codec, recorder.operations());
        return {code, console.out()};
    }

    // A 512 KB image whose check bytes are deliberately stale.
    void write_image(const test::ImagePlan& plan = {}) {
        image = test::build_image(plan);
        test::write_file("image.bin", image);
    }

    Bytes image;
};

TEST_F(TurnLoop, ArgumentShapesAndLoadAddressesPerTurn) {
    write_image();
    const RunOutput o = run({"image.bin", "/isa", "a.rom", "C800:0", "/pci", "b.rom", "/other", "c800:0",
                             "x.rom", "/vga", "release", "/logo", "extract"});
    EXPECT_EQ(o.code, 0);
    ASSERT_EQ(recorder.calls.size(), 5u);
    const auto& c = recorder.calls;
    EXPECT_EQ(c[0].operation, "add");
    EXPECT_EQ(c[0].type, component::isa);
    EXPECT_EQ(c[1].operation, "add");
    // Positions count the program name as 0 and image.bin as 1; /isa with its two arguments takes
    // 2 to 4, so /pci is at 5.
    EXPECT_EQ(c[1].index, 5u);
    EXPECT_EQ(c[1].load_address_text, "4086:0");
    EXPECT_EQ(c[2].operation, "add");
    EXPECT_EQ(c[2].index, 8u);                     // the address argument belongs to /other
    EXPECT_EQ(c[2].load_address_text, "c800:0");
    EXPECT_EQ(c[2].load_address_value, 0xC800);
    EXPECT_EQ(c[3].operation, "release");
    EXPECT_EQ(c[3].load_address_value, 0x4080);
    // A word in the place of the file picks the operation here; it still counts as a given file.
    EXPECT_EQ(c[4].operation, "extract");
    EXPECT_TRUE(c[4].file_given);  // "extract" is no option
}

TEST_F(TurnLoop, IsaWithoutAddressLeavesTheNextArgumentAsTheNextOption) {
    write_image();
    run({"image.bin", "/isa", "a.rom", "/pci", "b.rom"});
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].type, component::pci);

    recorder.calls.clear();
    // An argument that take_isa_address does not accept stays where it is, and the loop then stops
    // on it: /pci gets no turn.
    const RunOutput o = run({"image.bin", "/isa", "a.rom", "0:0", "/pci", "b.rom"});
    ASSERT_EQ(recorder.calls.size(), 1u);  // "0:0" is the next option, which is none
    EXPECT_NE(o.out.find("WARNING: 0:0 is not an option; it and the arguments after it were not processed."),
              std::string::npos);
}

TEST_F(TurnLoop, OptionsAloneUseDefaultSourcesAndDisplayOnlyWithoutFile) {
    write_image();
    run({"image.bin", "/vga", "v.bin", "/cpucode", "/d"});
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_FALSE(recorder.calls[1].file_given);
    EXPECT_EQ(recorder.calls[1].load_address_text, "4001:0");
    EXPECT_EQ(recorder.calls[2].operation, "display");
    EXPECT_EQ(recorder.calls[2].load_address_text, "4001:0");  // /d leaves the text as it was
    EXPECT_EQ(recorder.calls[2].load_address_value, kNoLoadSegment);
}

TEST_F(TurnLoop, ALaterDisplayWithAFileEndsTheRunWithAWarning) {
    write_image();
    // With no image argument the name comes from _last, where image stands for image.bin. The /vga
    // turn before the refused /d is done; /d and /pci are not, and /err turns the skipped
    // arguments into exit code 1.
    const RunOutput o = run({"/err", "/vga", "x.bin", "/d", "y.bin", "/pci", "p.rom"}, {"_last=image"});
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_NE(o.out.find("WARNING: /d takes no file; it and the arguments after it were not processed."),
              std::string::npos);
    EXPECT_EQ(o.code, 1);
}

TEST_F(TurnLoop, MisspeltOptionStopsTheRunAndFailsUnderErr) {
    write_image();
    RunOutput o = run({"image.bin", "/vga", "x.bin", "/pcx", "p.rom"});
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.out.find("/pcx is not an option"), std::string::npos);

    o = run({"/err", "/vga", "x.bin", "/pcx"}, {"_last=image"});
    EXPECT_EQ(o.code, 1);
}

TEST_F(TurnLoop, OtherAddressErrorsStopTheRun) {
    write_image();
    RunOutput o = run({"image.bin", "/other", "C8G0:0", "x.rom", "/vga", "v.bin"});
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(o.out, "KESTO V6.06\nInput parameter C8G0:0 error.");

    o = run({"image.bin", "/other", "12345:0", "x.rom"});  // longer than the 6-character field
    EXPECT_EQ(o.out, "KESTO V6.06\nInput parameter 12345:0 error.");

    o = run({"image.bin", "/vga", "v.bin", "/other"});  // last argument: stops without a word
    // No call was cleared since the start of the test, so this also shows that the first two runs
    // made none; the one call is /vga, done before the bare /other was reached.
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(o.out, "KESTO V6.06\n");
}

TEST_F(TurnLoop, VersionWarningStopsAtTheFirstTurnAndLeavesTheImageAlone) {
    test::ImagePlan plan;
    plan.version->bits = 0x20;
    write_image(plan);
    const RunOutput o = run({"/err", "/vga", "x.bin"}, {"_last=image"});
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(o.out,
              "KESTO V6.06\nWARNING: The BIOS is Not TOVAK BIOS 600 Ver.\n\n"
              "!!! Combine VGA have some error.\n");
    EXPECT_EQ(o.code, 1);
    // The built image has stale check bytes, so equality also proves that the check-byte step was
    // skipped.
    EXPECT_EQ(test::read_file("image.bin"), image);
}

TEST_F(TurnLoop, ErrReportListsEveryFailedTypeInCodeOrderIncludingHighCodes) {
    test::ImagePlan plan;
    plan.boot_block->checksum_page_word = 0xE00E;  // banked, so /btvga is taken
    write_image(plan);
    recorder.outcome = TurnOutcome::next_failed;
    // The arguments give OEM7 before PCI, while the report below has PCI first: it follows the
    // type codes, not the order of the turns.
    const RunOutput o = run({"/err", "/oem7", "x", "/pci", "p", "/btvga"}, {"_last=image"});
    EXPECT_EQ(recorder.calls.size(), 2u);  // /btvga without a file never reaches its operation
    EXPECT_NE(o.out.find("!!! Combine PCI have some error."), std::string::npos);
    EXPECT_LT(o.out.find("!!! Combine PCI"), o.out.find("!!! Combine OEM7"));
    // The two spaces come from an empty name: /btvga has no short name to print, but its failure
    // is listed all the same.
    EXPECT_LT(o.out.find("!!! Combine OEM7"), o.out.find("!!! Combine  have some error."));
    EXPECT_EQ(o.code, 1);
}

TEST_F(TurnLoop, FailuresWithoutErrEndWithZero) {
    write_image();
    // stop_failed ends the run after this turn, where next_failed would go on to /pci. Without
    // /err such a failure leaves the exit code at 0.
    recorder.outcome = TurnOutcome::stop_failed;
    const RunOutput o = run({"image.bin", "/vga", "x", "/pci", "p"});
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(o.code, 0);
}

// A failed turn whose writes cannot be put back leaves an image that matches nothing: the run says
// so, stops there and ends with 1, /err or not.
TEST_F(TurnLoop, ATurnThatCannotBeUndoneStopsTheRunWithOne) {
    constexpr int64_t kChanged = 0x100;
    const uint8_t written[4] = {1, 2, 3, 4};
    // The turn writes to the image's copy, then the stream can no longer write.
    const auto write_then_lose_the_stream = [&](RunState& run) {
        journaled_write(run.image.image_stream.get(), run.journal, kChanged, written, sizeof written);
        run.image.image_stream.reset(std::fopen(run.image.opened_path.c_str(), "rb"));
    };
    const std::string cannot_undo = "image.bin file can't be written; the turn can't be undone.";
    struct Case {
        const char* what;
        std::function<void(RunState&)> then;
        std::vector<std::string> args;
        std::string message_before;  // printed ahead of the warning, when any
    };
    // Four ways into the same state. The first two cover a run without and with /err, since here
    // the exit code must be 1 in both, unlike after an ordinary failure. Each case has a /pci turn
    // behind the failing one that must not start.
    const std::vector<Case> cases = {
        {"refused turn", [](RunState&) {}, {"image.bin", "/vga", "x", "/pci", "p"}, ""},
        {"refused turn under /err", [](RunState&) {}, {"/err", "/vga", "x", "/pci", "p"}, ""},
        {"write error", [](RunState&) { throw ImageWriteError("Can't write the image"); },
         {"image.bin", "/vga", "x", "/pci", "p"}, ""},
        {"fatal codec error", [](RunState&) { fatal_error("Bad table"); }, {"image.bin", "/vga", "x", "/pci", "p"},
         "Bad table\n"},
    };
    for (const Case& c : cases) {
        write_image();
        const auto before = test::read_file("image.bin");
        recorder = Recorder{};
        recorder.outcome = TurnOutcome::next_failed;
        recorder.work = [&](RunState& run) {
            write_then_lose_the_stream(run);
            c.then(run);
        };
        const RunOutput o = run(c.args, {"_last=image"});
        EXPECT_EQ(o.code, 1) << c.what;
        EXPECT_EQ(recorder.calls.size(), 1u) << c.what;
        const size_t warning = o.out.find(cannot_undo);
        ASSERT_NE(warning, std::string::npos) << c.what << o.out;
        EXPECT_EQ(o.out.find("the turn is undone"), std::string::npos) << c.what << o.out;
        if (!c.message_before.empty()) {
            EXPECT_LT(o.out.find(c.message_before), warning) << c.what << o.out;
        }
        // The copy the run edited is in no known state: the image keeps its bytes.
        EXPECT_EQ(test::read_file("image.bin"), before) << c.what;
    }
}

TEST_F(TurnLoop, BtvgaWithoutBankedLayoutStopsBeforeItsOperation) {
    write_image();  // checksum-page word 0xE000: not banked
    run({"image.bin", "/btvga", "v.rom", "/vga", "x"});
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(TurnLoop, CheckBytesAreRewrittenUnlessTheRunOnlyListed) {
    write_image();
    // Asks the library for the place of the check bytes instead of fixing a number. The block ends
    // the life of the probed image before the runs open the file.
    const int64_t at = [&] {
        BiosImage probed;
        std::vector<uint8_t> buffer(kWorkBufferSize);
        EXPECT_EQ(probe_image("image.bin", buffer, probed), ProbeStatus::ok);
        return check_byte_offset(probed);
    }();
    run({"image.bin", "/d"});
    EXPECT_EQ(test::read_file("image.bin"), image);

    recorder.outcome = TurnOutcome::next_failed;  // also after failed turns
    run({"image.bin", "/vga", "x.bin"});
    // The recording operation writes nothing, so the one difference allowed is the fresh check
    // bytes.
    Bytes expected = image;
    test::apply_check_bytes(expected, 0, static_cast<uint32_t>(at));
    EXPECT_EQ(test::read_file("image.bin"), expected);
}

TEST_F(TurnLoop, NoBootBlockMeansNoCheckByteStep) {
    test::ImagePlan plan;
    plan.boot_block.reset();
    write_image(plan);
    run({"image.bin", "/vga", "x.bin"});
    // The /vga turn ran, which would otherwise have refreshed the stale check bytes, so an equal
    // file shows the step was left out.
    EXPECT_EQ(test::read_file("image.bin"), image);
}

TEST_F(TurnLoop, EnvironmentNameRules) {
    const Bytes bytes = test::build_image({});
    test::write_file("abc.bin", bytes);
    test::write_file("abc.bin.bin", bytes);
    struct Case {
        std::vector<std::string> environment;
        std::string expected_out;
    };
    // The name _last is matched in any letter case, and an empty value is passed over for a later
    // entry: the third case finds _Last=abc behind _last=. A missing file is named with .bin
    // added. An entry without an equals sign does not count as _last.
    const Case cases[] = {
        {{"_last=abc"}, "KESTO V6.06\n"},
        {{"_LAST=abc"}, "KESTO V6.06\n"},
        {{"_last=", "X=1", "_Last=abc"}, "KESTO V6.06\n"},
        {{"_last=abc.bin"}, "KESTO V6.06\n"},
        {{"_last=zzz"}, "KESTO V6.06\nzzz.bin file not found"},
        {{"_lastabc"}, "KESTO V6.06\nNot settype so unknow BIOS file name..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        recorder.calls.clear();
        const RunOutput o = run({"/d"}, c.environment);
        EXPECT_EQ(o.out, c.expected_out);
        EXPECT_EQ(o.code, 0);
    }
}

TEST_F(TurnLoop, ShortOrMissingImagesAreRefusedBeforeAnyTurn) {
    // One byte below the limit: 0x1FFFF is 131071, and 128 KB are 131072.
    test::write_file("small.bin", Bytes(0x1FFFF, 0xFF));
    RunOutput o = run({"small.bin", "/d"});
    EXPECT_EQ(o.out, "KESTO V6.06\nsmall.bin file is too small for a system BIOS image (128 KB at least)");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(test::read_file("small.bin"), Bytes(0x1FFFF, 0xFF));
    o = run({"none.bin", "/vga", "x"});
    EXPECT_EQ(o.out, "KESTO V6.06\nnone.bin file not found");
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace kesto
