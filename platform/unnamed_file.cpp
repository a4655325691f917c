#include "platform/unnamed_file.h"

#include "platform/files.h"
#include "platform/random_source.h"

namespace kesto {

std::string fresh_name_beside(const std::string& target) {
    const std::string name = name_of(target);
    // The fresh name bears the target's while a file name can hold both.
    return sibling_of(target, name.size() < 200 ? "." + name + ".kesto-XXXXXX" : ".kesto-XXXXXX");
}

std::string random_name_beside(const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char drawn[6] = {};
    draw_random(drawn, sizeof drawn);
    std::string fresh = name.size() < 200 ? "." + name + ".kesto-" : ".kesto-";
    // 62 letters and digits: the drawn byte's remainder leans a little to the first ones, which
    // costs the name a fraction of a bit of its 35.
    for (const unsigned char byte : drawn) fresh += kLetters[byte % (sizeof kLetters - 1)];
    return fresh;
}

}  // namespace kesto
