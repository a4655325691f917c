// The run's private folder for its work files. It is made fresh in the current folder, readable by
// its owner alone, so that no other run and no link planted under a work file's name can reach
// what the run writes; the files that a run leaves behind by design are moved into the current
// folder when the run ends, by rename (a link standing under such a name is replaced, its target
// untouched), and the folder goes with everything else in it.
#pragma once

#include <string>
#include <vector>

#include "platform/protected_files.h"

namespace kesto {

class WorkFolder {
public:
    WorkFolder() = default;
    // Removes the folder and what is still in it.
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes the folder; without one (a current folder that may not be written) every work file's
    // path is empty, so that each attempt to write one fails and says so.
    void make();

    // Gives the path of the work file of that name.
    std::string path(const std::string& name) const;

    // Moves the files of these names that the run made into the current folder, except onto the
    // run's own files (its image and the files named on its command line); removes the folder.
    void leave_behind(const std::vector<std::string>& names, const ProtectedFiles& own_files);

private:
    std::string folder_;
};

}  // namespace kesto
