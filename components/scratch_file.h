// A scratch file in the current directory that is deleted when its owner goes out of scope, also
// when a fatal codec error unwinds the turn.
#pragma once

#include <string>

#include "platform/files.h"

namespace kesto {

class ScratchFile {
public:
    explicit ScratchFile(std::string name) : name_(std::move(name)) {}
    ~ScratchFile() { delete_file(name_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace kesto
