#include "components/component_insertion.h"

#include <algorithm>
#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "codec/module_format.h"
#include "components/kept_unpacked.h"
#include "components/prepared_module.h"
#include "components/slot_ranges.h"
#include "formats/option_rom.h"
#include "image/module_chain.h"

namespace kesto {

namespace {

// Gives the printf-formatted text.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // Sized to the text: an image path may be of any length.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// Whether the segment is one of the VGA, PCI and ISA slots.
bool is_multi_slot(uint16_t segment) { return slot_range_of_segment(segment) != nullptr; }

// The name that the faults of a module's header are reported with: the file that the module was
// once copied into to be unpacked, so that the messages stay what they were.
constexpr const char* kModuleCopyName = "FILE_BUF.STV";

// Whether the module at position holds the ROM being added: the same first 32 KB for ISA, the
// same PCI vendor and device for VGA and PCI, wherever in the ROM its PCI data structure lies.
// The module is unpacked in memory, read from the image no further than its extent.
bool holds_same_rom(RunState& run, TurnState& turn, AddedModule& added, int64_t position, int64_t extent) {
    added.unpacked.work = &run.work;
    const std::vector<uint8_t>& rom = unpack_kept(run.codec, added.unpacked, run.image.image_stream.get(), position,
                                                  static_cast<uint64_t>(extent), kModuleCopyName);
    if (turn.type == component::isa) return same_isa_rom(added.rom_sample, rom_sample_of(rom));
    return same_pci_device(pci_device_ids_of(rom), added.pci_device_ids);
}

// Gives the first slot above segment that no module of the run has marked.
uint16_t next_free_slot(const RunState& run, uint16_t segment) {
    size_t entry = segment - kFirstSlotSegment + 1;
    while (entry < run.slot_occupancy.size() && run.slot_occupancy[entry]) ++entry;
    return static_cast<uint16_t>(kFirstSlotSegment + entry);
}

// Whether the target lies past the last slot of the turn's kind; then says so. A PCI ROM is held
// there too: past 'Z' it would run into the ISA slots and replace their modules.
bool slots_used_up(RunState& run, ComponentType type, uint16_t target) {
    const SlotRange* range = slot_range_of_type(type);
    if (!range || target < range->base + range->count) return false;
    console_warning(run.console, formatted("WARNING : %s Max %u slots.", range->kind_name, unsigned{range->count}));
    return true;
}

// How the walk over the chain ended.
enum class WalkEnd { append, no_room, damaged, refused };

struct Walk {
    WalkEnd end = WalkEnd::append;
    int64_t position = 0;  // where the module goes, or where the walk stopped
    uint16_t target = 0;   // the segment the module is to carry
};

// Gives what the visit of the member at the step does to the walk: takes it out when the new
// module replaces it, moves the target to a free slot, or refuses the insertion.
ChainVisit visit_member(RunState& run, TurnState& turn, AddedModule& added, const ChainStep& step, Walk& walk,
                        bool& same) {
    const uint16_t segment = step.load_segment();
    if (walk.target >= kFirstSlotSegment && is_multi_slot(segment)) {
        same = holds_same_rom(run, turn, added, step.position, static_cast<int64_t>(step.extent));
        if (!same) run.slot_occupancy[segment - kFirstSlotSegment] = 1;
    }
    if (segment == walk.target && !same && is_multi_slot(segment)) walk.target = next_free_slot(run, segment);
    if (slots_used_up(run, turn.type, walk.target)) return ChainVisit::stop;
    if (segment != walk.target && !same) return ChainVisit::step_over;
    if (turn.type == component::isa) {
        const std::string rom(argument_at(run, turn.index + 1));
        console_warning(run.console, "CAUTION : This [" + rom + "] ISA ROM Exist");
        return ChainVisit::stop;
    }
    if (const auto refusal = remove_module(run.image.image_stream.get(), run.journal, step.position, step.extent,
                                           run.image.area_end, run.work_buffer)) {
        report_removal_refusal(run.console, run.image.image_name, *refusal);
        return ChainVisit::stop;
    }
    // The module that followed now stands where the removed one stood.
    same = false;
    return ChainVisit::read_again;
}

// Walks the chain from the turn's walk position: takes out the modules the new one replaces,
// moves the target to a free slot, and stops at the end mark.
Walk walk_chain_for_insertion(RunState& run, TurnState& turn, AddedModule& added) {
    Walk walk{WalkEnd::append, chain_start(run.image), turn.load_address_value};
    bool same = false;
    const ChainWalkEnd end = walk_module_chain(
        run.image.image_stream.get(), chain_start(run.image), run.image.area_end, chain_policy::insertion,
        [&](const ChainStep& step) { return visit_member(run, turn, added, step, walk, same); });
    walk.position = end.position;
    switch (end.stop) {
        case ChainStop::end:
            walk.end = WalkEnd::append;
            break;
        case ChainStop::no_room:
            walk.end = WalkEnd::no_room;
            break;
        case ChainStop::damaged:
            walk.end = WalkEnd::damaged;
            break;
        case ChainStop::visitor:
            walk.end = WalkEnd::refused;
            break;
    }
    return walk;
}

// Says that the module does not fit, over by the low 16 bits of excess; gives next_failed.
TurnOutcome report_not_enough_space(RunState& run, int64_t excess) {
    console_warning(run.console, formatted("%s have not enough space for adding ROM. (Over %04Xh bytes)",
                                           run.image.image_name.c_str(), static_cast<unsigned>(excess & 0xFFFF)));
    console_write(run.console, "\n");
    return TurnOutcome::next_failed;
}

// Writes the prepared module at the end of the chain, its header carrying the slot it was given.
TurnOutcome write_module(RunState& run, const TurnState& turn, AddedModule& added, PreparedHeader& prepared,
                         const Walk& walk) {
    const int64_t end = run.image.area_end;
    if (walk.position + prepared.extent > end) {
        return report_not_enough_space(run, walk.position + prepared.extent - end);
    }
    if (is_multi_slot(walk.target)) {
        const uint16_t offset = turn.type == component::isa ? turn.isa_address : 0;
        set_header_load_address(prepared.bytes, walk.target, offset);
    }
    std::vector<uint8_t> module(static_cast<size_t>(prepared.extent));
    std::copy(prepared.bytes.begin(), prepared.bytes.end(), module.begin());
    const size_t rest = module.size() - prepared.bytes.size();
    if (read_at(added.source.get(), static_cast<int64_t>(prepared.bytes.size()), module.data() + prepared.bytes.size(),
                rest) != rest) {
        console_warning(run.console, "WARNING : " + added.prepared_name + " can't be read.");
        return TurnOutcome::next_failed;
    }
    journaled_write(run.image.image_stream.get(), run.journal, walk.position, module.data(), module.size());
    return TurnOutcome::next;
}

}  // namespace

TurnOutcome insert_module(RunState& run, TurnState& turn, AddedModule& added) {
    auto prepared = read_prepared_header(added.source.get());
    if (!prepared) {
        console_warning(run.console, "WARNING : " + added.prepared_name + " is shorter than its header says.");
        return TurnOutcome::next_failed;
    }
    const Walk walk = walk_chain_for_insertion(run, turn, added);
    switch (walk.end) {
        case WalkEnd::refused:
            return TurnOutcome::next_failed;
        case WalkEnd::damaged:
            console_warning(run.console, formatted("WARNING : %s module chain is damaged at %08Xh.",
                                                   run.image.image_name.c_str(), static_cast<unsigned>(walk.position)));
            return TurnOutcome::next_failed;
        case WalkEnd::no_room:
            return report_not_enough_space(run, walk.position + prepared->extent - run.image.area_end);
        case WalkEnd::append:
            break;
    }
    return write_module(run, turn, added, *prepared, walk);
}

}  // namespace kesto
