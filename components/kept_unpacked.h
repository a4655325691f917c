// Members that an add turn unpacks to look into them (the input when it came packed, the modules
// of the same-ROM test): unpacked in memory, with the last one kept in "original.tmp", which the
// turn writes once instead of once for every member.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/module_codec.h"
#include "platform/files.h"
#include "platform/work_folder.h"

namespace kesto {

// "original.tmp" as the turn leaves it: created where the first member's unpacking gets past its
// header, and holding the last member unpacked. As a sink it keeps the member's bytes in memory.
class KeptUnpacked : public UnpackSink {
public:
    KeptUnpacked() = default;
    KeptUnpacked(const KeptUnpacked&) = delete;
    KeptUnpacked& operator=(const KeptUnpacked&) = delete;
    // A turn that ends early (a fatal error, a failed image write) still leaves the file as it
    // would have been at that point.
    ~KeptUnpacked() override;

    void open(const UnpackReport& member) override;
    bool take(const uint8_t* bytes, size_t n) override;
    void discard() override;

    WorkFolder* work = nullptr;   // where "original.tmp" is made, as a file the run leaves behind
    FileHandle file;              // open from the first unpacking on, until the bytes are written
    std::vector<uint8_t> data;    // what the file is to hold
    std::vector<uint8_t> member;  // the member last read from its stream
};

// Writes the kept bytes into "original.tmp" and closes it; nothing when the turn unpacked nothing.
// Fatal "Unable to write" when they do not all reach the file.
void write_kept_unpacked(KeptUnpacked& kept);

// Unpacks the member that starts at position in the stream, taking no more than limit bytes of it
// (fewer where the stream ends), just as the file unpacker unpacks a file that holds those bytes:
// the same fatal errors and refusals with the same texts (those that name the file name `name`),
// "Unknown method" on standard error with no data, the data kept for "original.tmp" and given
// back.
const std::vector<uint8_t>& unpack_kept(Codec& codec, KeptUnpacked& kept, std::FILE* stream, int64_t position,
                                        uint64_t limit, const std::string& name);

}  // namespace kesto
