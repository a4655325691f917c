// A scratch file of a turn in the run's work folder, created empty when its owner is made and
// deleted when its owner goes out of scope, also when a fatal codec error unwinds the turn.
#pragma once

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "formats/conversion_result.h"
#include "platform/files.h"
#include "platform/work_folder.h"

namespace kesto {

class ScratchFile {
public:
    ScratchFile(WorkFolder& work, std::string name) : work_(work), name_(std::move(name)) {
        errno = 0;
        file_ = work.create(name_);
        if (!file_) error_ = errno;
    }
    ~ScratchFile() {
        file_.reset();
        work_.drop(name_);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& name() const { return name_; }
    // The file opened for writing and reading; null when it could not be created.
    std::FILE* file() const { return file_.get(); }

    // The file as the target of a conversion, which messages call by its name.
    ConversionFile as_target() const { return {name_, file_.get()}; }
    // The refusal of a conversion into the file when it could not be created.
    std::optional<ConversionResult> refusal() const {
        if (file_) return std::nullopt;
        return refused("Can't create " + name_ + ": " + (error_ != 0 ? std::strerror(error_) : "unknown error"));
    }

private:
    WorkFolder& work_;
    std::string name_;
    FileHandle file_;
    int error_ = 0;
};

}  // namespace kesto
