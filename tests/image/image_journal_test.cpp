// The journal that undoes a turn: it keeps the bytes a write replaces, or, while the image is a
// copy that no turn has changed yet, takes them back from the image itself.
#include "image/image_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "tests/support/test_files.h"

namespace kesto {
namespace {

using test::Bytes;

TEST(ImageJournal, UndoPutsBackWhatOverlappingWritesReplaced) {
    test::ScratchDir dir;
    Bytes original(3000);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7 + 3);
    test::write_file("original.bin", original);
    for (const bool from_pristine : {false, true}) {
        SCOPED_TRACE(from_pristine ? "kept by the pristine file" : "kept in memory");
        test::write_file("copy.bin", original);
        Descriptor pristine(::open("original.bin", O_RDONLY | O_CLOEXEC));
        FileHandle stream = open_for_update("copy.bin");
        ImageJournal journal;
        journal.pristine = from_pristine ? pristine.fd : -1;

        const Bytes ones(1000, 1), twos(1500, 2);
        journaled_write(stream.get(), journal, 500, ones.data(), ones.size());
        journaled_write(stream.get(), journal, 1200, twos.data(), twos.size());
        journaled_write(stream.get(), journal, 2990, ones.data(), 10);
        for (const ImageJournal::Entry& entry : journal.entries) {
            EXPECT_EQ(entry.old_bytes.empty(), from_pristine) << "bytes kept in memory at " << entry.offset;
        }

        FileHandle reader = open_for_reading("copy.bin");
        EXPECT_TRUE(undo_journal(stream.get(), journal, reader.get()));
        EXPECT_TRUE(journal.entries.empty());
        stream.reset();
        EXPECT_EQ(test::read_file("copy.bin"), original);
    }
}

}  // namespace
}  // namespace kesto
