// The floor under every change of an image: a process that does nothing but replace the file
// the way the tool does (lock it, copy it beside itself, flush the copy, link it, rename it over
// the file, flush the folder), with the tool's own code for it. bench/ops.sh times it beside the
// changing operations, which cannot cost less.
//   replace_floor FILE
#include <cstdio>

#include "platform/file_lock.h"
#include "platform/replacement_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::optional<kesto::FileLock> lock = kesto::lock_file(argv[1], kesto::LockMode::exclusive, {});
    if (!lock) return 1;
    kesto::ReplacementStart start = kesto::begin_replacement(*lock);
    if (!start.replacement) return 1;
    return kesto::commit_replacement(*start.replacement, *lock) == kesto::CommitOutcome::replaced ? 0 : 1;
}
