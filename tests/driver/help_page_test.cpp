// The help page against the tables it describes: every word the command line knows has a line,
// and every option the page shows is a word the command line knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "driver/command_words.h"
#include "driver/help_page.h"
#include "driver/run_driver.h"

namespace kesto {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives the option words of the page's tables: the words that begin with '/' in the first column of
// the lines that start with "  /", a family such as "/fnt0-5" read as /fnt0 to /fnt5.
std::set<std::string> page_options(const std::string& page) {
    std::set<std::string> words;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  /")) continue;
        const size_t meaning = line.find("  ", 2);
        std::istringstream column(line.substr(2, meaning == std::string::npos ? std::string::npos : meaning - 2));
        for (std::string word; column >> word;) {
            if (!word.starts_with("/")) continue;
            const size_t n = word.size();
            const bool family = n > 4 && std::isdigit(static_cast<unsigned char>(word[n - 3])) && word[n - 2] == '-' &&
                                std::isdigit(static_cast<unsigned char>(word[n - 1]));
            if (!family) {
                words.insert(word);
                continue;
            }
            for (char digit = word[n - 3]; digit <= word[n - 1]; ++digit) words.insert(word.substr(0, n - 3) + digit);
        }
    }
    return words;
}

TEST(HelpPage, ShowsEveryWordTheCommandLineKnowsAndNoOther) {
    std::set<std::string> known;
    for (const std::string_view word : command_words()) known.insert(lower(word));
    EXPECT_EQ(page_options(help_page()), known);
}

TEST(HelpPage, FitsTwoScreensOf80Columns) {
    const std::string page = help_page();
    EXPECT_LE(std::count(page.begin(), page.end(), '\n'), 50);
    std::istringstream lines(page);
    // A line of 80 characters would leave the cursor on the next row of an 80-column console.
    for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

TEST(HelpPage, VersionIsTheBannersVersion) {
    EXPECT_EQ(std::string(kBanner), "KESTO V" + std::string(kVersion) + "\n");
    EXPECT_TRUE(version_text().starts_with("KESTO " + std::string(kVersion) + "\n")) << version_text();
    EXPECT_NE(version_text().find("version bits 60h"), std::string::npos) << version_text();
}

TEST(CommandWords, FlagsVerbsAndOptionsAreTakenWithoutRegardToCase) {
    EXPECT_EQ(run_flag("/STRICT"), RunFlag::strict);
    EXPECT_EQ(run_flag("/Dry"), RunFlag::dry);
    EXPECT_EQ(module_verb("/GET"), ModuleVerb::get);
    EXPECT_FALSE(module_verb("/gets"));
    EXPECT_TRUE(is_command_word("/VgA"));
    EXPECT_FALSE(is_command_word("/pic"));
    EXPECT_FALSE(info_request("--HELP"));
    EXPECT_EQ(info_request("-V"), InfoRequest::version);
}

}  // namespace
}  // namespace kesto
