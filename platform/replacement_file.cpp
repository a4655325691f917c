/*
 * Keeps a replacement's fresh file under one owner while the object is moved or destroyed, hands
 * its extra openings out as streams, and sorts system errors into refusals.
 */
#include "platform/replacement_file.h"

#include <cerrno>
#include <iterator>
#include <utility>

namespace kesto {

Replacement::Replacement(Replacement&& other) noexcept { *this = std::move(other); }

Replacement& Replacement::operator=(Replacement&& other) noexcept {
    if (this == &other) return *this;
    // The fresh file held so far must go before its name and descriptors are overwritten, or
    // nothing would be left to delete it by.
    abandon_replacement(*this);
    folder = std::move(other.folder);
    name = std::move(other.name);
    fresh = std::move(other.fresh);
    // A moved-from string may keep its text; emptied here, it gives the other's destructor no name
    // to delete.
    scratch = std::exchange(other.scratch, std::string());
    for (size_t i = 0; i < std::size(openings); ++i) openings[i] = std::move(other.openings[i]);
    lost = std::move(other.lost);
    mode = other.mode;
    return *this;
}

Replacement::~Replacement() { abandon_replacement(*this); }

// Gives the refusal that the system's error number stands for.
ReplacementRefusal refusal_for(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ReplacementRefusal::folder_not_writable;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ReplacementRefusal::no_room;
        case EFBIG:
            return ReplacementRefusal::size_limit;
        case ENAMETOOLONG:
            return ReplacementRefusal::name_too_long;
        default:
            return ReplacementRefusal::failed;
    }
}

FileHandle take_opening(Replacement& replacement, size_t which) {
    Descriptor& opening = replacement.openings[which];
    if (opening.fd < 0) return nullptr;
    FileHandle stream(::fdopen(opening.fd, "r+b"));
    // The stream now closes the descriptor, so the opening must let go of it; after a failed
    // fdopen the opening still owns it.
    if (stream) opening.release();
    return stream;
}

}  // namespace kesto
