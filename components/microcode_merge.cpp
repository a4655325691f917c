/*
 * Works out in memory what a set of micro code units becomes when others are merged in or some are
 * taken out; the image itself is not touched. A merge copies the image's units into places and
 * runs the incoming units against them one after another, so a later unit meets what an earlier
 * one left. Units that are refused, pushed out or removed gather in a separate list of rows.
 * Merging and removing end in the same step, which puts the rows of the remaining units first, in
 * module order, and the others behind them.
 */
#include "components/microcode_merge.h"

#include <algorithm>
#include <cstdio>

namespace kesto {

namespace {

// A place in the module being merged: the unit it holds now, how it came there and the image's
// revisions it displaced.
struct Place {
    MicrocodeUnit unit;
    // Also tells the origin: kept means the image's own unit is still here, another value that an
    // incoming unit took or opened the place.
    UnitFate fate = UnitFate::kept;
    // Stays empty for a place that no image unit ever held, which is how take_place tells added
    // from replaced.
    std::vector<uint32_t> displaced;
};

// One unit can match several places: where two units of a signature have flags 01 and 02, an
// incoming unit with flags 03 overlaps both.
bool same_processor(const MicrocodeHeader& a, const MicrocodeHeader& b) {
    return a.signature == b.signature && platform_flags_overlap(a.platform_flags, b.platform_flags);
}

// Gives the newest revision of the places at the indices.
uint32_t newest_revision(const std::vector<Place>& places, const std::vector<size_t>& at) {
    // The list must not be empty, as front() starts the search; merge_microcode calls this only
    // after it found an overlap.
    uint32_t newest = places[at.front()].unit.header.revision;
    for (const size_t index : at) {
        if (revision_newer(places[index].unit.header.revision, newest)) newest = places[index].unit.header.revision;
    }
    return newest;
}

MicrocodeMerge finished(std::vector<Place>& places, std::vector<UnitRow>& left_out) {
    MicrocodeMerge merge;
    for (Place& place : places) {
        // The row has to be made first, because the next line moves the unit away.
        merge.rows.push_back({place.fate, place.unit.header, place.displaced});
        merge.units.push_back(std::move(place.unit));
    }
    merge.rows.insert(merge.rows.end(), left_out.begin(), left_out.end());
    return merge;
}

std::vector<Place> places_of(const std::vector<MicrocodeUnit>& image_units) {
    std::vector<Place> places;
    places.reserve(image_units.size());
    for (const MicrocodeUnit& unit : image_units) places.push_back({unit, UnitFate::kept, {}});
    return places;
}

// Takes the unit into the places it overlaps: the first takes it, the others go. What a place held
// is kept as a displaced revision when it came from the image, and as a unit kept out when an
// earlier file of the run brought it.
void take_place(std::vector<Place>& places, const std::vector<size_t>& overlapping, const MicrocodeUnit& unit,
                bool downgrade_asked, std::vector<UnitRow>& left_out) {
    Place& first = places[overlapping.front()];
    std::vector<uint32_t> displaced;
    bool from_image = false;
    for (const size_t index : overlapping) {
        Place& place = places[index];
        if (place.fate == UnitFate::kept) {
            from_image = true;
            displaced.push_back(place.unit.header.revision);
        } else {
            left_out.push_back({UnitFate::kept_out, place.unit.header, {unit.header.revision}});
            // A place taken earlier in the run still counts as the image's when an image revision
            // was displaced there: 0A, then 0C, then 0D ends as replaced 0A->0D, with 0C in a row
            // of its own.
            from_image = from_image || !place.displaced.empty();
            displaced.insert(displaced.end(), place.displaced.begin(), place.displaced.end());
        }
    }
    // Compared with the image's revisions only. In a forced merge of 0C and then 0B over an
    // image's 0A, the result is replaced, not downgraded, since 0A is not newer than 0B.
    const bool older = downgrade_asked && std::any_of(displaced.begin(), displaced.end(), [&unit](uint32_t revision) {
                           return revision_newer(revision, unit.header.revision);
                       });
    // Written only after the loop, which still reads the old header and revisions of this place.
    first.unit = unit;
    first.displaced = displaced;
    first.fate = !from_image ? UnitFate::added : older ? UnitFate::downgraded : UnitFate::replaced;
    // The other places go, the last first so that the indices stay good.
    for (auto index = overlapping.rbegin(); index + 1 != overlapping.rend(); ++index) {
        // The reverse walk stops short of the front index, the place that now holds the unit.
        places.erase(places.begin() + static_cast<std::ptrdiff_t>(*index));
    }
}

std::string hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Gives the revisions joined by commas.
std::string revision_list(const std::vector<uint32_t>& revisions) {
    std::string text;
    for (const uint32_t revision : revisions) {
        if (!text.empty()) text += ',';
        text += hex8(revision);
    }
    return text;
}

std::string result_text(const UnitRow& row) {
    switch (row.fate) {
        case UnitFate::kept: return "kept";
        case UnitFate::added: return "added";
        case UnitFate::replaced: return "replaced " + revision_list(row.others) + "->" + hex8(row.header.revision);
        case UnitFate::downgraded: return "downgraded " + revision_list(row.others) + "->" + hex8(row.header.revision);
        case UnitFate::kept_out:
            // A unit of an earlier file that a forced merge displaced may be the newer of the two.
            if (!row.others.empty() && revision_newer(row.header.revision, row.others.front())) {
                return "kept out: a later file brought " + revision_list(row.others);
            }
            // Equal revisions come here too, so merging the same file a second time gives this
            // text for its units.
            return "kept out: not newer than " + revision_list(row.others);
        case UnitFate::removed: return "removed";
        case UnitFate::boot_block: return "in the boot block, not changed";
    }
    return {};
}

}  // namespace

MicrocodeMerge merge_microcode(const std::vector<MicrocodeUnit>& image_units, const std::vector<MicrocodeUnit>& incoming,
                               bool downgrade) {
    std::vector<Place> places = places_of(image_units);
    std::vector<UnitRow> left_out;
    for (const MicrocodeUnit& unit : incoming) {
        std::vector<size_t> overlapping;
        for (size_t index = 0; index < places.size(); ++index) {
            if (same_processor(places[index].unit.header, unit.header)) overlapping.push_back(index);
        }
        if (overlapping.empty()) {
            // Later incoming units are compared with this place as well, so a second copy of the
            // same unit is kept out unless downgrade is set.
            places.push_back({unit, UnitFate::added, {}});
            continue;
        }
        // The unit must be newer than all the places it overlaps. With revisions 5 and 9 there, an
        // incoming 7 is kept out against 9, and the 5 stays as well.
        const uint32_t newest = newest_revision(places, overlapping);
        if (!downgrade && !revision_newer(unit.header.revision, newest)) {
            left_out.push_back({UnitFate::kept_out, unit.header, {newest}});
            continue;
        }
        take_place(places, overlapping, unit, downgrade, left_out);
    }
    return finished(places, left_out);
}

MicrocodeMerge remove_microcode(const std::vector<MicrocodeUnit>& image_units, uint32_t signature,
                                std::optional<uint32_t> flags) {
    std::vector<Place> places;
    std::vector<UnitRow> left_out;
    for (const MicrocodeUnit& unit : image_units) {
        const bool chosen =
            unit.header.signature == signature && (!flags || platform_flags_overlap(unit.header.platform_flags, *flags));
        if (chosen) {
            left_out.push_back({UnitFate::removed, unit.header, {}});
        } else {
            places.push_back({unit, UnitFate::kept, {}});
        }
    }
    return finished(places, left_out);
}

std::optional<UnitSelector> read_unit_selector(std::string_view text) {
    const size_t comma = text.find(',');
    // Without a comma the position is npos, and substr takes the whole text as the signature.
    const auto signature = read_hex_word(text.substr(0, comma));
    if (!signature) return std::nullopt;
    UnitSelector selector{*signature, std::nullopt};
    if (comma == std::string_view::npos) return selector;
    selector.flags = read_hex_word(text.substr(comma + 1));
    // Flags that can't be read refuse the whole selector; passed on as absent, they would choose
    // every unit of the signature.
    if (!selector.flags) return std::nullopt;
    return selector;
}

void print_unit_rows(Console& console, const std::vector<UnitRow>& rows) {
    console_write(console, " No. Signature Flags    Revision Date       Result\n");
    size_t number = 0;
    for (const UnitRow& row : rows) {
        // Only units that the module holds get a number, so the last number printed is their
        // count.
        const bool in_module = row.fate != UnitFate::kept_out && row.fate != UnitFate::removed && row.fate != UnitFate::boot_block;
        char place[8];
        if (in_module) {
            std::snprintf(place, sizeof place, "%3zu.", ++number);
        } else {
            std::snprintf(place, sizeof place, "%4s", row.fate == UnitFate::boot_block ? "BB" : "-");
        }
        console_printf(console, "%s %08X  %08X %08X %s %s\n", place, row.header.signature, row.header.platform_flags,
                       row.header.revision, microcode_date_text(row.header.date).c_str(), result_text(row).c_str());
    }
}

}  // namespace kesto
