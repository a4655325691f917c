// Standard output on a terminal and in a pipe: the terminal keeps the 80-column console and shows
// the bytes of stored names that a terminal would act on as '?'; a pipe gets whole lines and the
// names as they are stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/e2e_test.h"

namespace kesto::test {
namespace {

// A name that erases its own listing line and moves up over the line before, one that sets the
// terminal's title, and one longer than the row has room for.
const std::string kHidingName = "\r\x1b[2K\x1b[1A";
const std::string kTitleName = "\x1b]0;owned\x07title.bin";
const std::string kLongName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop";  // 42 characters

class TerminalOutput : public E2eTest {
protected:
    void SetUp() override {
        if (!have_program("script")) GTEST_SKIP() << "script is not installed";
        plan.modules = {stored_member(Bytes(4, 1), kHidingName, 0x4012, 0),
                        stored_member(Bytes(4, 2), kTitleName, 0x4013, 0),
                        stored_member(Bytes(4, 3), kLongName, 0x4014, 0),
                        stored_member(pci_option_rom(4, 0x1234, 0x1111), "\x1b[2Jvga.rom", 0x4080, 0),
                        stored_member(pci_option_rom(4, 0x1234, 0x2222), "ok.rom", 0x4081, 0)};
        write_image();
    }

    // Runs kesto on "image.bin" with its standard output on a pseudo-terminal and the answers as
    // its standard input; gives what the terminal received, its CRLF line ends as LF.
    std::string on_terminal(const std::string& options, const std::string& answers = {}) {
        write_text("answers.txt", answers);
        const std::string command =
            std::string("NO_COLOR=1 '") + kesto_binary() + "' image.bin " + options + " < answers.txt";
        std::string out = run_program({"script", "-qec", command, "/dev/null"}).out;
        for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) out.erase(at, 1);
        return out;
    }
};

// Whether the output holds a byte that a terminal acts on, other than the line end.
bool has_control_bytes(const std::string& out) {
    return std::any_of(out.begin(), out.end(), [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return byte != '\n' && (value < 0x20 || value == 0x7F);
    });
}

TEST_F(TerminalOutput, ListingShowsNamesHarmlesslyAndWrapsAtColumn80) {
    const std::string out = on_terminal("/d");
    EXPECT_FALSE(has_control_bytes(out)) << out;
    EXPECT_NE(out.find("  1. OEM0 CODE         00004h(0.00K)   00029h(0.04K)   ??[2K?[1A\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  2. OEM1 CODE         00004h(0.00K)   00033h(0.05K)   ?]0;owned?title.bin\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   " + kLongName.substr(0, 25) + "\n" + kLongName.substr(25) + "\n"), std::string::npos) << out;

    // In a pipe the bytes stay as they are and the long name stays on its line.
    const RunResult piped = kesto({"/d"});
    EXPECT_NE(piped.out.find("   " + kHidingName + "\n"), std::string::npos);
    EXPECT_NE(piped.out.find("   " + kTitleName + "\n"), std::string::npos);
    EXPECT_NE(piped.out.find("   " + kLongName + "\n"), std::string::npos);
}

TEST_F(TerminalOutput, CandidatesPromptAndMessagesShowNamesHarmlessly) {
    std::string refused = on_terminal("/vga extract", "1\n");
    EXPECT_FALSE(has_control_bytes(refused)) << refused;
    EXPECT_NE(refused.find("VGA ROM - - - [1] : ?[2Jvga.rom\nVGA ROM - - - [2] : ok.rom\n"), std::string::npos)
        << refused;
    std::erase(refused, '\n');  // the terminal wraps the long row
    EXPECT_NE(refused.find("Enter a choice:Enter an extract file Name :(?[2Jvga.rom) "
                           "Stored name [?[2Jvga.rom] names no file to extract to; nothing is written."),
              std::string::npos)
        << refused;

    std::string chosen = on_terminal("/vga extract", "1x\ay.rom\n");
    EXPECT_FALSE(has_control_bytes(chosen)) << chosen;
    std::erase(chosen, '\n');
    EXPECT_NE(chosen.find("[VGA-1] ROM is extracted to x?y.rom"), std::string::npos) << chosen;
    EXPECT_EQ(read_file("x\ay.rom"), pci_option_rom(4, 0x1234, 0x1111)) << "the name typed is the name written";
}

}  // namespace
}  // namespace kesto::test
