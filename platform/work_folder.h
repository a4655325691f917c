// The run's private folder for its work files. It is made fresh in the current folder, readable by
// its owner alone, so that no other run and no link planted under a work file's name can reach
// what the run writes; the files that a run leaves behind by design are moved into the current
// folder when the run ends, by rename (a link standing under such a name is replaced, its target
// untouched), and the folder goes with everything else in it.
//
// The folder is made when a work file is first named, so that a run that writes none costs no
// folder. Until then, a file that the run only leaves behind is written with no name in the
// current folder and named when the run ends: just as safe, and no folder at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/protected_files.h"
#include "platform/unnamed_file.h"

namespace kesto {

class WorkFolder {
public:
    WorkFolder() = default;
    // Removes the folder and what is still in it.
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Gives the path of the work file of that name, making the folder at the first call; without
    // one (a current folder that may not be written) the path is empty, so that each attempt to
    // write the file fails and says so. A file of that name that write_left_behind wrote is
    // dropped: the caller writes the name anew.
    std::string path(const std::string& name);

    // Gives the path of the work file of that name when the folder is made, empty otherwise.
    std::string path_if_made(const std::string& name) const;

    // Gives a new work file of that name, opened for writing, that the run leaves behind unless it
    // is dropped or moved out; null when it cannot be created.
    FileHandle create_left_behind(const std::string& name);

    // Copies length bytes of `from`, from position on, into a new work file of that name that the
    // run leaves behind; gives whether the whole copy was written (else the file is dropped).
    bool copy_left_behind(const std::string& name, std::FILE* from, int64_t position, uint64_t length);

    // Deletes the work file of that name.
    void drop(const std::string& name);

    // Gives the work file of that name the path target now, replacing what stands there; gives
    // whether it got it (else the file stays a work file).
    bool move_out(const std::string& name, const std::string& target);

    // Moves the files of these names that the run made into the current folder, except onto the
    // run's own files (its image and the files named on its command line); removes the folder.
    void leave_behind(const std::vector<std::string>& names, const ProtectedFiles& own_files);

private:
    void make();

    bool made_ = false;  // whether the folder was made, or could not be
    std::string folder_;
    std::map<std::string, UnnamedFile> unnamed_;  // left-behind files written before the folder
};

}  // namespace kesto
