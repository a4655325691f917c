#include "platform/kept_attributes.h"

namespace kesto {

std::string describe(const LostAttributes& lost) {
    std::vector<std::string> parts;
    if (lost.owner) parts.emplace_back("owner");
    if (lost.group) parts.emplace_back("group");
    for (const std::string& name : lost.extended) {
        // A name is anyone's bytes: nothing of it reaches a terminal as a control code.
        std::string shown = name;
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        }
        parts.push_back("extended attribute " + shown);
    }
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

}  // namespace kesto
