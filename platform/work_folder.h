// The run's private folder for its work files. It is made fresh in the current folder, readable by
// its owner alone, so that no other run and no link planted under a work file's name can reach
// what the run writes; the files that a run leaves behind by design are moved into the current
// folder when the run ends, by rename (a link standing under such a name is replaced, its target
// untouched), and the folder goes with everything else in it.
//
// The folder is reached only through the descriptor opened when it was made, never through its
// name: someone who may write the current folder can rename the folder away and put a link to a
// folder of theirs (or of a victim's) in its place, and the run goes on writing, reading, moving
// out and removing its own files all the same, touching nothing else. Its name is removed at the
// end only while it still names the folder.
//
// The folder is made when a work file is first written, so that a run that writes none costs no
// folder. Until then, a file that the run only leaves behind is written with no name in the
// current folder and named when the run ends: just as safe, and no folder at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_identity.h"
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

    // Gives a new empty work file of that name, opened for writing and reading (an existing one is
    // emptied), making the folder at the first call; null without a folder (a current folder that
    // may not be written), so that each attempt to write the file fails and says so. A file of that
    // name that create_left_behind wrote with no name is dropped: the caller writes the name anew.
    FileHandle create(const std::string& name);

    // Gives the work file of that name opened for reading, or for reading and writing when
    // for_update; null when the run has made none of that name in its folder.
    FileHandle open(const std::string& name, bool for_update = false) const;

    // Whether the run has a work file of that name in its folder.
    bool has(const std::string& name) const;

    // Whether the file at path (a path of the user's) is the work file of that name in the folder.
    bool is_work_file(const std::string& path, const std::string& name) const;

    // Gives the folder's descriptor, making the folder at the first call; -1 without one. For the
    // packer, which writes the prepared module there through a temporary file of its own.
    int descriptor();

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

    bool made_ = false;     // whether the folder was made, or could not be
    Descriptor current_;    // the current folder, in which the folder was made
    Descriptor folder_;     // the folder itself
    std::string name_;      // its name in the current folder
    FileIdentity identity_;  // and its identity, which the name must still have when it is removed
    std::map<std::string, UnnamedFile> unnamed_;  // left-behind files written before the folder
};

}  // namespace kesto
