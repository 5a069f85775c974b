// Tests of replacing a file whole: permissions, links, devices, and nothing changed
// by a replacement that was never completed.
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

namespace korvidan {
namespace {

// Tests ReplacingFile, which writes a file whole and puts it in place only on Commit. The
// fixture's Replace helper drives every test: it opens the file, writes the bytes and commits
// unless told not to. Entries counts everything in the per-test ScratchDir, hidden names included,
// so a left-over temporary file shows up as an extra entry. ModeOf reads permission bits so the
// tests can check the mode a new or replaced file ends up with.
class ReplacingFileTest : public ::testing::Test {
protected:
    // Writes the bytes through a replacing file and commits it when asked.
    static bool Replace(const std::string& path, const std::string& bytes, bool commit = true) {
        ReplacingFile file(path);
        std::FILE* out = file.Open();
        if (out == nullptr) return false;
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        // With commit false the object goes out of scope uncommitted and the helper still reports
        // true, so the caller can go on to check that the old contents survived.
        return !commit || file.Commit();
    }
    // The names in the scratch folder, hidden ones included.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                 std::filesystem::directory_iterator()));
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info {};
        // Only the permission, setuid, setgid and sticky bits are kept, not the file type; a
        // failed stat gives 0, which no test expects.
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    test::ScratchDir dir;
};

TEST_F(ReplacingFileTest, ANewFileGetsTheModeOfNewFilesAndNothingElseIsLeft) {
    // Under umask 027 the expected 0640 is 0666 with the 027 bits cleared; the old mask is put
    // back right after so later tests see it unchanged.
    const mode_t mask = umask(027);
    EXPECT_TRUE(Replace(dir / "new.txt", "hello"));
    umask(mask);
    EXPECT_EQ(test::ReadFileBytes(dir / "new.txt"), "hello");
    EXPECT_EQ(ModeOf(dir / "new.txt"), 0640u);
    // One entry, the new file itself, means no temporary file was left beside it.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacingFileTest, AReplacedFileKeepsItsModeAndALinkStaysALink) {
    test::WriteFileBytes(dir / "old.txt", "old");
    ASSERT_EQ(chmod((dir / "old.txt").c_str(), 0604), 0);
    ASSERT_EQ(symlink("old.txt", (dir / "link.txt").c_str()), 0);
    // Replacing through the link must write its target and leave the link in place; two entries
    // are the target and the link, with no temporary file.
    EXPECT_TRUE(Replace(dir / "link.txt", "new"));
    EXPECT_EQ(test::ReadFileBytes(dir / "old.txt"), "new");
    EXPECT_EQ(ModeOf(dir / "old.txt"), 0604u);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(ReplacingFileTest, AReplacementNeverCommittedLeavesTheOldFileAsItWas) {
    test::WriteFileBytes(dir / "keep.txt", "kept");
    EXPECT_TRUE(Replace(dir / "keep.txt", "half of it", false));
    EXPECT_EQ(test::ReadFileBytes(dir / "keep.txt"), "kept");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacingFileTest, ADeviceIsWrittenInPlace) {
    // The test expects commit to succeed on a character device and /dev/null to still be a
    // character device afterwards.
    EXPECT_TRUE(Replace("/dev/null", "discarded"));
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ReplacingFileTest, AMissingFolderIsToldByErrno) {
    ReplacingFile file(dir / "nowhere/x.txt");
    EXPECT_EQ(file.Open(), nullptr);
    // A failed Open leaves ENOENT in errno for the caller, and Commit after a failed Open returns
    // false.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file.Commit());
}

}  // namespace
}  // namespace korvidan
