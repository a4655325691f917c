/*
 * Turns an ID into a pointer to one module of the report. pick_module matches an all-digit ID with
 * the index alone; it compares any other, in lower case, with the module words first and the bare
 * kinds of slotted modules last. The pick ends with either a module or a problem text, and the
 * module points into the caller's report, which must outlive it.
 */
#include "components/module_pick.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kesto {

namespace {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Gives the module number that an all-digit ID reads, or nothing for any other ID.
std::optional<size_t> module_number(std::string_view id) {
    // At most six digits keep std::stoul far from overflow, so it can't throw; "1234567" is looked
    // up as a word instead. Leading zeros pass: "007" reads as 7.
    if (id.empty() || id.size() > 6 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoul(std::string(id)));
}

}  // namespace

std::string module_word(const ModuleReport& module) {
    std::string word = module_kind(module);
    if (const auto slot = module_slot(module.load_segment); slot && module.index != 0) {
        word += '-';
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*slot)));
    }
    return word;
}

ModulePick pick_module(const ImageReport& report, std::string_view id) {
    ModulePick pick;
    if (const auto number = module_number(id)) {
        for (const ModuleReport& module : report.modules) {
            if (module.index == *number) {
                pick.module = &module;
                return pick;
            }
        }
        // Only digits get here, so the ID is shown as it stands.
        pick.problem = "no module " + std::string(id) + " in " + report.image_name;
        return pick;
    }
    const std::string wanted = lower_case(id);
    std::vector<const ModuleReport*> of_kind;
    for (const ModuleReport& module : report.modules) {
        if (module_word(module) == wanted) {
            pick.module = &module;
            return pick;
        }
        // A bare kind can't be settled before the loop ends: with "vga-1" and "vga-2" present,
        // "vga" collects both and is refused below.
        if (module_slot(module.load_segment) && module.index != 0 && module_kind(module) == wanted) of_kind.push_back(&module);
    }
    if (of_kind.size() == 1) {
        pick.module = of_kind.front();
        return pick;
    }
    // The ID comes from the command line: it is shown only as far as it is printable.
    pick.problem = "no module " + printable_bytes(id) + " in " + report.image_name;
    if (of_kind.size() > 1) {
        pick.problem = printable_bytes(id) + " names " + std::to_string(of_kind.size()) + " modules:";
        for (const ModuleReport* module : of_kind) pick.problem.append(" ").append(module_word(*module));
        pick.problem += "; name one of them";
    }
    return pick;
}

}  // namespace kesto
