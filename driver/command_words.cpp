/*
 * Recognises the fixed words of a command line by looking them up in constant tables, one per
 * family, and gives the matching enum value or nothing. The combined test and the word list read
 * the same tables plus the component options, so a new row reaches both. Information requests such
 * as --help are matched apart and belong to neither.
 */
#include "driver/command_words.h"

#include <array>
#include <utility>

#include "components/component_types.h"

namespace kesto {

namespace {

// A new flag needs a row here and also a case in both set_flag and has_flag.
constexpr std::array<std::pair<std::string_view, RunFlag>, 4> kFlags{{
    {"/err", RunFlag::err},
    {"/strict", RunFlag::strict},
    {"/dry", RunFlag::dry},
    {"/quiet", RunFlag::quiet},
}};

constexpr std::array<std::pair<std::string_view, ModuleVerb>, 2> kVerbs{{
    {"/get", ModuleVerb::get},
    {"/drop", ModuleVerb::drop},
}};

constexpr std::array<std::pair<std::string_view, MicrocodeVerb>, 3> kMicrocodeVerbs{{
    {"/ucode", MicrocodeVerb::merge},
    {"/ucodeforce", MicrocodeVerb::force},
    {"/ucodedel", MicrocodeVerb::remove},
}};

constexpr std::array<std::pair<std::string_view, Inspection>, 5> kInspections{{
    {"/check", Inspection::check},
    {"/json", Inspection::json},
    {"/extractall", Inspection::extract_all},
    {"/map", Inspection::map},
    {"/ucodelist", Inspection::microcode_list},
}};

}  // namespace

std::optional<RunFlag> run_flag(std::string_view word) {
    for (const auto& [text, flag] : kFlags) {
        if (equal_folded(word, text)) return flag;
    }
    return std::nullopt;
}

// Only ever switches a flag on. Repeats are noticed by callers that ask has_flag first: for "/err
// /dry /err", gather_flags stops at the third word.
void set_flag(RunFlags& flags, RunFlag flag) {
    switch (flag) {
        case RunFlag::err: flags.err = true; return;
        case RunFlag::strict: flags.strict = true; return;
        case RunFlag::dry: flags.dry = true; return;
        case RunFlag::quiet: flags.quiet = true; return;
    }
}

bool has_flag(const RunFlags& flags, RunFlag flag) {
    switch (flag) {
        case RunFlag::err: return flags.err;
        case RunFlag::strict: return flags.strict;
        case RunFlag::dry: return flags.dry;
        case RunFlag::quiet: return flags.quiet;
    }
    // Reached only by a value outside the enumerators.
    return false;
}

std::optional<ModuleVerb> module_verb(std::string_view word) {
    for (const auto& [text, verb] : kVerbs) {
        if (equal_folded(word, text)) return verb;
    }
    return std::nullopt;
}

std::optional<MicrocodeVerb> microcode_verb(std::string_view word) {
    for (const auto& [text, verb] : kMicrocodeVerbs) {
        if (equal_folded(word, text)) return verb;
    }
    return std::nullopt;
}

std::optional<Inspection> inspection_word(std::string_view word) {
    for (const auto& [text, inspection] : kInspections) {
        if (equal_folded(word, text)) return inspection;
    }
    return std::nullopt;
}

// Compared exactly, unlike the table words: "-V" asks for the version, "-v" gives nothing.
std::optional<InfoRequest> info_request(std::string_view word) {
    if (word == "--help" || word == "-h") return InfoRequest::help;
    if (word == "--version" || word == "-V") return InfoRequest::version;
    return std::nullopt;
}

// The optionals count by presence, not by the value held, so an enumerator equal to zero still
// makes the word known.
bool is_command_word(std::string_view word) {
    return option_code(word) != component::none || run_flag(word) || module_verb(word) || microcode_verb(word) ||
           inspection_word(word);
}

// The emptiness test must come first, because front() on an empty view is undefined. Only the
// first character is judged, so a path like "/tmp/a.bin" passes too.
bool looks_like_option(std::string_view word) { return !word.empty() && (word.front() == '/' || word.front() == '-'); }

std::vector<std::string_view> command_words() {
    std::vector<std::string_view> words;
    for (ComponentType type = 1; type <= component::last; ++type) {
        // A type without an option word has a null pointer here, from which no string_view may be
        // built.
        if (const char* option = component_info(type).option) words.emplace_back(option);
    }
    for (const auto& verb : kVerbs) words.push_back(verb.first);
    for (const auto& verb : kMicrocodeVerbs) words.push_back(verb.first);
    for (const auto& flag : kFlags) words.push_back(flag.first);
    for (const auto& inspection : kInspections) words.push_back(inspection.first);
    return words;
}

}  // namespace kesto
