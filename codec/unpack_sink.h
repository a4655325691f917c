// The sinks that the codec offers for an unpacking: memory, a function that takes each chunk, and
// a file made behind a sound header.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "codec/module_codec.h"
#include "platform/files.h"

namespace kesto {

// Keeps the bytes in memory.
class MemorySink : public UnpackSink {
public:
    // The bytes may take over the memory of spare.
    explicit MemorySink(std::vector<uint8_t> spare = {}) : data(std::move(spare)) { data.clear(); }
    void open(const UnpackReport& member) override;
    bool take(const uint8_t* bytes, size_t n) override;
    void discard() override { data.clear(); }

    std::vector<uint8_t> data;
};

// Hands each chunk to a function, so that no more memory holds the bytes than one chunk.
class ChunkSink : public UnpackSink {
public:
    using Take = std::function<void(const uint8_t* bytes, size_t n)>;
    explicit ChunkSink(Take take) : take_(std::move(take)) {}
    bool take(const uint8_t* bytes, size_t n) override {
        take_(bytes, n);
        return true;
    }

private:
    Take take_;
};

// Passes the bytes on to another sink while a budget that several unpackings share lasts; the
// chunk that would take them past it is not passed on, and ends the unpacking (MemberFault::stopped).
class BoundedSink : public UnpackSink {
public:
    BoundedSink(UnpackSink& inner, uint64_t& left) : inner_(inner), left_(left) {}
    void open(const UnpackReport& member) override { inner_.open(member); }
    bool take(const uint8_t* bytes, size_t n) override;
    void discard() override { inner_.discard(); }

private:
    UnpackSink& inner_;
    uint64_t& left_;
};

// Writes the bytes into a file that is made when the member opens. Fatal: "Can't create
// original.tmp" when the file cannot be made, "Unable to write" when a write falls short.
class FileSink : public UnpackSink {
public:
    using Create = std::function<FileHandle()>;
    using Remove = std::function<void()>;
    // create makes the file; remove takes it away again when its bytes are discarded.
    FileSink(Create create, Remove remove) : create_(std::move(create)), remove_(std::move(remove)) {}
    void open(const UnpackReport& member) override;
    bool take(const uint8_t* bytes, size_t n) override;
    void discard() override;
    // Closes the file; fatal "Unable to write" when its buffered bytes do not all reach it. Nothing
    // when no file was made.
    void finish();

private:
    Create create_;
    Remove remove_;
    FileHandle file_;
};

// One member unpacked into memory.
struct MemoryUnpack : UnpackReport {
    std::vector<uint8_t> data;  // the unpacked bytes; empty on a fault
    // On a bad table: the whole chunks that were decoded before it, for a caller that keeps what
    // could be saved of a damaged member.
    std::vector<uint8_t> decoded_before_fault;
};

// Unpacks the member into memory (CutMember::fault). The data may take over the memory of spare, a
// buffer that the caller no longer needs: one buffer then serves member after member.
MemoryUnpack unpack_member_in_memory(Codec& codec, const uint8_t* member, size_t available,
                                     std::vector<uint8_t> spare = {});

}  // namespace kesto
