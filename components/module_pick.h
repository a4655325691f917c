// Naming a module without a prompt: by its number as the listing, the check and the JSON document
// count it (0 the system BIOS, then the chain in its order), or by the kind word and slot that the
// JSON document and the unpacked files use ("vga-2", "pci-b", "logo", "oem0", "cpu").
#pragma once

#include <string>
#include <string_view>

#include "components/image_report.h"

namespace kesto {

// Gives the word that names the module: its kind, and for a VGA, PCI or ISA ROM a dash and its
// slot in lower case ("vga-2", "pci-b", "logo", "system-bios").
std::string module_word(const ModuleReport& module);

// The module an ID names, or why none.
struct ModulePick {
    const ModuleReport* module = nullptr;
    std::string problem;  // when no module is named: what to tell the user
};

// Finds the module that id names in the report. A kind word is compared without regard to case.
// A kind with slots named without one ("vga") names its only module of that kind; with two or
// more, the ID is refused and the problem lists their words. Where two modules bear one word,
// the first in the chain is named, as a release finds it.
ModulePick pick_module(const ImageReport& report, std::string_view id);

}  // namespace kesto
