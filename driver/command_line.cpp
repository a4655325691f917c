#include "driver/command_line.h"

#include "components/component_types.h"
#include "driver/module_verbs.h"

namespace kesto {

namespace {

// Whether the kind may stand alone, with its default source, on a short command line.
bool accepted_alone(ComponentType type) {
    switch (type) {
        case component::logo:
        case component::display:
        case component::cpucode:
        case component::epa:
        case component::acpi:
        case component::acpitbl:
        case component::hpm:
        case component::hpc:
            return true;
        default:
            return false;
    }
}

// Gathers the flags that stand from index on; gives the index of the first word that is none. A
// flag given twice ends the gathering, as a second /err always did. extra counts the flags beside
// /err, which the rules on short command lines do not see.
size_t gather_flags(const std::vector<std::string>& args, size_t index, RunFlags& flags, size_t& extra) {
    for (; index < args.size(); ++index) {
        const auto flag = run_flag(args[index]);
        if (!flag || has_flag(flags, *flag)) break;
        set_flag(flags, *flag);
        if (*flag != RunFlag::err) ++extra;
    }
    return index;
}

// Whether the word may start the first turn of a command line; a short line takes only the kinds
// that may stand alone, and a verb needs its ID.
bool takes_first_turn(std::string_view word, bool short_line, bool bare_boot_vga_too) {
    if (module_verb(word) || microcode_verb(word)) return !short_line;
    const ComponentType type = option_code(word);
    if (type == component::none) return false;
    return !short_line || accepted_alone(type) || (bare_boot_vga_too && type == component::btvga);
}

}  // namespace

Settled settle_command_line(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                            CommandLine& line) {
    const size_t count = args.size();
    const auto word_at = [&args](size_t index) {
        return index < args.size() ? std::string_view(args[index]) : std::string_view();
    };
    size_t extra = 0;
    line.first_option = gather_flags(args, 1, line.flags, extra);
    const bool leading_flags = line.first_option > 1;
    bool takes = takes_first_turn(word_at(line.first_option), count - extra < 3, true);
    if (takes) {
        const auto name = image_name_from_environment(environment);
        if (!name) return Settled::no_image_name;
        line.image_name = *name;
    } else {
        line.image_name = std::string(word_at(1));
        line.first_option = 2;
        // Flags may also follow the image name; they are not counted among the turns' arguments.
        // After flags that came first, the image name stands where an option must.
        if (!leading_flags) line.first_option = gather_flags(args, 2, line.flags, extra);
        takes = takes_first_turn(word_at(line.first_option), count - (line.first_option - 2) < 4, false);
    }
    // /d as the first option must be the last argument.
    if (option_code(word_at(line.first_option)) == component::display && line.first_option + 1 < count) takes = false;
    return takes ? Settled::go : Settled::usage;
}

std::string unknown_option_word(const std::vector<std::string>& args, const CommandLine& line) {
    for (const size_t index : {line.first_option, size_t{1}}) {
        if (index >= args.size()) continue;
        const std::string& word = args[index];
        if (looks_like_option(word) && !is_command_word(word) && !info_request(word)) return word;
    }
    return {};
}

std::optional<std::string> image_name_from_environment(const std::vector<std::string>& environment) {
    constexpr std::string_view kName = "_last=";
    for (const std::string& entry : environment) {
        if (entry.size() > kName.size() && equal_folded(std::string_view(entry).substr(0, kName.size()), kName)) {
            return entry.substr(kName.size()) + ".bin";
        }
    }
    return std::nullopt;
}

}  // namespace kesto
