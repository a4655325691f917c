/*
 * Creates a file and fills it in one call.
 */
#include "platform/new_files.h"

namespace kesto {

bool write_new_file(const OutputFolder& folder, const std::string& name, const uint8_t* bytes, size_t n) {
    Descriptor file = create_new_file(folder, name);
    // Returning here keeps remove_folder_entry away from an entry that was there before.
    if (file.fd < 0) return false;
    if (write_whole(file.fd, bytes, n) && file.close_checked()) return true;
    remove_folder_entry(folder, name);
    return false;
}

}  // namespace kesto
