#include "components/release_extract.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "codec/unpack_sink.h"
#include "components/slot_ranges.h"
#include "image/module_chain.h"
#include "platform/files.h"
#include "platform/standard_input.h"
#include "platform/work_files.h"

namespace kesto {

namespace {

using work_file::kMemberCopy;
using work_file::kUnpacked;

// Gives the text cut to what the 40-byte name field holds.
std::string name_field(std::string_view text) { return std::string(text.substr(0, kFileNameFieldMax)); }

// The modules of a kind offered for release or extract: how many, and the slot of the last one.
struct Candidates {
    uint16_t count = 0;
    uint16_t last_slot = 0;
};

// Lists the modules of the kind with their slot labels.
Candidates list_candidates(RunState& run, const SlotRange& range) {
    const BiosImage& image = run.image;
    Candidates candidates;
    const auto offer = [&](const ChainStep& step) {
        const uint16_t segment = step.load_segment();
        if (segment < range.base || segment - range.base >= range.count) return ChainVisit::step_over;
        candidates.last_slot = static_cast<uint16_t>(segment - range.base);
        const std::string name = name_field(stored_name(step.header.data(), kHeaderWindow));
        console_printf(run.console, "%s - - - [%c] : %s\n", range.kind_name, slot_label(range, candidates.last_slot),
                       console_name_text(run.console, name).c_str());
        ++candidates.count;
        return ChainVisit::step_over;
    };
    walk_module_chain(image.image_stream.get(), chain_start(image), image.area_end, chain_policy::candidates, offer);
    return candidates;
}

// Where the search found the module.
struct FoundModule {
    int64_t position = 0;
    uint64_t extent = 0;
    std::string name;
};

enum class SearchEnd { found, not_found, damaged_chain };

// Searches the chain for the module with the target segment. Past the end mark, or too close to
// the area end for a header, nothing more is found; a damaged header ends the search unreported.
SearchEnd find_module(RunState& run, uint16_t target, FoundModule& found) {
    const BiosImage& image = run.image;
    const auto take_target = [&](const ChainStep& step) {
        if (step.load_segment() != target) return ChainVisit::step_over;
        found = {step.position, step.extent, name_field(stored_name(step.header.data(), kHeaderWindow))};
        return ChainVisit::stop;
    };
    const ChainWalkEnd walk = walk_module_chain(image.image_stream.get(), chain_start(image), image.area_end,
                                                chain_policy::search, take_target);
    switch (walk.stop) {
        case ChainStop::visitor:
            return SearchEnd::found;
        case ChainStop::damaged:
            return SearchEnd::damaged_chain;
        case ChainStop::end:
        case ChainStop::no_room:
            break;
    }
    return SearchEnd::not_found;
}

// Asks for the file name and writes the module's component, unpacked, to it; gives the name, or
// nothing after saying why nothing was written.
std::optional<std::string> extract_module(RunState& run, const FoundModule& module) {
    Console& console = run.console;
    const std::string shown_name = console_name_text(console, module.name);
    console_printf(console, "Enter an extract file Name :(%s) ", shown_name.c_str());
    // A typed name is taken whole: cut, it would name another file, maybe one that exists.
    const std::string typed_name = read_answer_line(console);
    std::string chosen = typed_name;
    if (chosen.empty()) {
        // The stored name comes from the image: only its last component names a file here.
        chosen = default_extract_name(module.name);
        if (!names_plain_file(chosen)) {
            console_warning(console, "Stored name [" + shown_name + "] names no file to extract to; nothing is written.");
            return std::nullopt;
        }
    }
    // The member's copy stays behind when its unpacking ends the run, as a clue to what failed.
    if (!run.work.copy_left_behind(kMemberCopy, run.image.image_stream.get(), module.position, module.extent)) {
        console_warning(console, std::string("Can't write ") + kMemberCopy + "; nothing is extracted.");
        return std::nullopt;
    }
    // The component goes into "original.tmp" as it unpacks: no memory holds the whole of it.
    FileSink unpacked([&run] { return run.work.create_left_behind(kUnpacked); }, [&run] { run.work.drop(kUnpacked); });
    try {
        std::vector<uint8_t> member;
        read_member_bytes(run.image.image_stream.get(), module.position, module.extent, member);
        unpack_as_file(run.codec, member.data(), member.size(), unpacked, kMemberCopy);
        unpacked.finish();
    } catch (const RefusedMemberError&) {
        // The turn fails and leaves nothing of its own behind.
        run.work.drop(kMemberCopy);
        throw;
    }
    run.work.drop(kMemberCopy);
    // A dry run unpacks the component, as a real one would, and writes it nowhere; it says what a
    // real run would say of the name.
    if (run.dry_run) run.work.drop(kUnpacked);
    // The data takes the name original.tmp in the current folder before anything else, so that it
    // really stays there whatever becomes of the chosen name.
    if (!run.dry_run && !run.work.move_out(kUnpacked, kUnpacked)) {
        console_warning(console, std::string("Can't create ") + kUnpacked + " file; nothing is extracted.");
        return std::nullopt;
    }
    if (chosen == kUnpacked) return chosen;
    // A name that the image chose never replaces what stands under it; the image and the files named
    // on the command line are never replaced at all.
    if (typed_name.empty() && name_taken(chosen)) {
        console_warning(console, console_name_text(console, chosen) + " file exists; the extracted data stays in " +
                                     kUnpacked + ".");
        return std::nullopt;
    }
    if (run.dry_run && !is_protected(run.own_files, chosen)) return chosen;
    if (is_protected(run.own_files, chosen) || !move_file(kUnpacked, chosen)) {
        console_warning(console, "Can't create " + console_name_text(console, chosen) + " file; the extracted data stays in " +
                                     kUnpacked + ".");
        return std::nullopt;
    }
    return chosen;
}

// Prints that the module in the slot was released or extracted to file_name.
void report_result(RunState& run, const TurnState& turn, const SlotRange* range, uint16_t slot_index,
                   const std::string* file_name) {
    const std::string short_name(component_short_name(turn.type));
    const std::string shown_file = file_name ? console_name_text(run.console, *file_name) : std::string();
    if (range) {
        const char label = slot_label(*range, slot_index);
        if (file_name) {
            console_printf(run.console, "[%s-%c] ROM is extracted to %s\n", short_name.c_str(), label, shown_file.c_str());
        } else {
            console_printf(run.console, "[%s-%c] ROM is release\n", short_name.c_str(), label);
        }
    } else if (file_name) {
        console_printf(run.console, "[%s] ROM is extracted to %s", short_name.c_str(), shown_file.c_str());
    } else {
        console_printf(run.console, "[%s] ROM is release", short_name.c_str());
    }
}

// Prints that the turn's component is not in the image.
void report_not_found(RunState& run, const TurnState& turn) {
    const std::string short_name(component_short_name(turn.type));
    console_printf(run.console, "Can't found [%s] ROM...\n", short_name.c_str());
}

}  // namespace

bool names_plain_file(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.front() == '-') return false;
    return std::none_of(name.begin(), name.end(), is_control_byte);
}

std::string default_extract_name(std::string_view stored_name) {
    const size_t last_separator = stored_name.find_last_of("/\\:");
    if (last_separator == std::string_view::npos) return std::string(stored_name);
    return std::string(stored_name.substr(last_separator + 1));
}

namespace {

enum class Action { release, extract };

TurnOutcome release_or_extract(RunState& run, TurnState& turn, Action action) {
    const bool extract = action == Action::extract;
    const SlotRange* range = slot_range_of_type(turn.type);
    uint16_t target = turn.load_address_value;
    uint16_t slot_index = 0;
    if (range) {
        const Candidates candidates = list_candidates(run, *range);
        if (candidates.count == 0) {
            report_not_found(run, turn);
            return TurnOutcome::next;
        }
        slot_index = candidates.last_slot;
        if (candidates.count > 1) {
            console_write(run.console, "Enter a choice:");
            const auto choice = slot_choice(*range, read_answer_char(run.console));
            if (!choice) return TurnOutcome::stop;
            slot_index = *choice;
        }
        target = static_cast<uint16_t>(range->base + slot_index);
    }

    FoundModule module;
    switch (find_module(run, target, module)) {
        case SearchEnd::not_found:
            report_not_found(run, turn);
            return TurnOutcome::next;
        case SearchEnd::damaged_chain:
            return TurnOutcome::next;
        case SearchEnd::found:
            break;
    }
    if (extract) {
        const auto file_name = extract_module(run, module);
        if (!file_name) return TurnOutcome::next_failed;
        report_result(run, turn, range, slot_index, &*file_name);
    } else {
        const auto refusal = remove_module(run.image.image_stream.get(), run.journal, module.position, module.extent,
                                           run.image.area_end, run.work_buffer);
        if (refusal) {
            report_removal_refusal(run.console, run.image.image_name, *refusal);
            return TurnOutcome::next_failed;
        }
        report_result(run, turn, range, slot_index, nullptr);
    }
    return TurnOutcome::next;
}

}  // namespace

TurnOutcome release_component(RunState& run, TurnState& turn) {
    return release_or_extract(run, turn, Action::release);
}

TurnOutcome extract_component(RunState& run, TurnState& turn) {
    return release_or_extract(run, turn, Action::extract);
}

}  // namespace kesto
