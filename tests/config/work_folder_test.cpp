// Tests of the work folder's mark: one live run per folder, shared with the
// programs the run starts, and the run's folders passed on to them.
#include "config/work_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/run_context.h"
#include "support/test_support.h"

namespace korvidan {
namespace {

class WorkFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRunContext();
        for (const char* name : {"QORTMP", "QORROOT", "QOREXE", "QORTERM", "QORRUNLOCK"})
            env.Unset(name);
        RunContext.tempDir = dir.path();
        RunContext.rootDir = "/srv/suite/";
        RunContext.programName = "KORVIDAN";
        RunContext.language = "CAT";
    }
    void TearDown() override {
        ReleaseWorkFolder();
        if (otherRun >= 0) close(otherRun);
        ResetRunContext();
    }
    // Another run holding the folder: the lock taken through a description of its own.
    int HoldAsAnotherRun() {
        otherRun = open((dir / WorkFolderLockName).c_str(), O_RDWR | O_CREAT, 0666);
        EXPECT_EQ(flock(otherRun, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(write(otherRun, "QORPRINT 99\n", 12), 12);
        return otherRun;
    }

    test::ScratchDir dir;
    test::ScopedEnv env;
    int otherRun = -1;
};

TEST_F(WorkFolderTest, ARunMarksItsFolderAndPassesItsFoldersOn) {
    std::string problem = "stale";
    ASSERT_TRUE(ClaimWorkFolder(problem));
    EXPECT_EQ(problem, "");
    std::string owner;
    EXPECT_TRUE(WorkFolderInUse(dir.path(), owner));
    EXPECT_EQ(owner, "KORVIDAN " + std::to_string(getpid()));
    EXPECT_STREQ(std::getenv("QORTMP"), dir.path().c_str());
    EXPECT_STREQ(std::getenv("QORROOT"), "/srv/suite/");
    EXPECT_EQ(std::getenv("QOREXE"), nullptr) << "an empty folder is not passed on";
    ASSERT_NE(std::getenv("QORRUNLOCK"), nullptr);

    ReleaseWorkFolder();
    EXPECT_FALSE(WorkFolderInUse(dir.path(), owner)) << "the mark ends with the run";
    EXPECT_EQ(owner, "");
}

TEST_F(WorkFolderTest, ASecondRunIsToldWhichFolderAndWhatToDo) {
    HoldAsAnotherRun();
    std::string problem;
    EXPECT_FALSE(ClaimWorkFolder(problem));
    EXPECT_EQ(problem, "La carpeta de treball " + dir.path() +
                           " ja la fa servir un altre programa de la suite (QORPRINT 99). Cada "
                           "estaci\xA2 ha de tenir la seva: doneu-li el seu propi QORTMP.");
    EXPECT_EQ(std::getenv("QORTMP"), nullptr) << "nothing passed on";
}

// A program started by the run holds the run's lock through the descriptor it
// inherited, named by QORRUNLOCK; any other descriptor does not count.
TEST_F(WorkFolderTest, ProgramsTheRunStartsShareItsFolder) {
    const int held = HoldAsAnotherRun();
    const int unrelated = open(dir.path().c_str(), O_RDONLY);
    struct Case {
        std::string marker;
        bool shared;
    };
    for (const Case& c : {Case{std::to_string(unrelated), false}, Case{"999", false},
                          Case{"x", false}, Case{"", false}, Case{std::to_string(held), true}}) {
        env.Set("QORRUNLOCK", c.marker);
        std::string problem;
        EXPECT_EQ(ClaimWorkFolder(problem), c.shared) << c.marker;
        ReleaseWorkFolder();
        if (c.shared) otherRun = -1;  // the shared descriptor was given up with the claim
    }
    close(unrelated);
}

TEST_F(WorkFolderTest, AFolderThatCannotBeMarkedIsLeftToFailOnItsOwn) {
    RunContext.tempDir = dir / "missing/";
    std::string problem;
    EXPECT_TRUE(ClaimWorkFolder(problem));
    EXPECT_EQ(problem, "");
    std::string owner;
    EXPECT_FALSE(WorkFolderInUse(RunContext.tempDir, owner));
}

}  // namespace
}  // namespace korvidan
