// The program folder chosen at start-up, on real folders.

#include "config/ProgramFolder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace gleaner;
using gleaner::test::FileExists;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

// An installed program: root/bin beside root/share/gleaner with the samples.
class InstalledProgram : public ::testing::Test {
protected:
    // SetUp lays out an installed program under root: an empty bin folder beside share/gleaner
    // holding two sample files. sharedData is reached through "bin/.." so the chooser has to cope
    // with a path that climbs out of the program folder. The user's TempDir stands in as home.
    void SetUp() override {
        ::mkdir(root.File("bin").c_str(), 0755);
        ::mkdir(root.File("share").c_str(), 0755);
        ::mkdir(root.File("share/gleaner").c_str(), 0755);
        WriteFileBytes(root.File("share/gleaner/采集配置.txt"), "[起始页]1[/起始页]\r\n");
        // The explicit length of 9 keeps the zero byte inside the sample. Built from the bare
        // literal, the string would stop at "cds", and the byte-exact copy check would prove
        // nothing about zero bytes.
        WriteFileBytes(root.File("share/gleaner/zived.cds"), std::string("cds\0bytes", 9));
        place.programFolder = root.File("bin");
        place.sharedData = root.File("bin/../share/gleaner");
        place.home = user.Path();
    }

    // Both folders are temporary and removed with the fixture: root holds the installed layout,
    // and user serves as the home folder.
    TempDir root, user;
    ProgramFolderPlace place;
};

// Without a named folder or a dataHome, a writable programFolder is taken as is and is not per
// user. A named folder overrides it, and a named folder that does not exist gives no path at all
// rather than a fallback.
TEST(ProgramFolder, NamedFolderOrTheProgramsOwnWhenItIsWritable) {
    TempDir dir, program;
    ProgramFolderPlace place;
    place.programFolder = program.Path();
    place.home = dir.Path();
    ProgramFolder chosen = ChooseProgramFolder(place);
    EXPECT_EQ(chosen.path, program.Path());
    EXPECT_FALSE(chosen.perUser);
    // Checking home/.local shows that picking the program's own folder leaves the home folder
    // untouched.
    EXPECT_FALSE(FileExists(dir.File(".local"))) << "nothing is created for a portable program";

    place.named = dir.Path();
    EXPECT_EQ(ChooseProgramFolder(place).path, dir.Path());
    place.named = dir.File("missing");
    chosen = ChooseProgramFolder(place);
    EXPECT_TRUE(chosen.path.empty());
    // The error must quote the missing path, so the message points at the folder the user actually
    // named.
    EXPECT_NE(chosen.error.find(dir.File("missing")), std::string::npos) << chosen.error;
}

// The first start with dataHome set creates dataHome/gleaner, marks it per user and created, and
// copies each sample byte for byte, including the text file and the sample with the embedded zero
// byte.
TEST_F(InstalledProgram, FirstStartMakesTheUsersFolderWithTheSamples) {
    place.dataHome = user.File("data");
    ProgramFolder chosen = ChooseProgramFolder(place);
    ASSERT_EQ(chosen.path, user.File("data/gleaner")) << chosen.error;
    EXPECT_TRUE(chosen.perUser);
    EXPECT_TRUE(chosen.created);
    EXPECT_EQ(ReadFileBytes(chosen.path + "/采集配置.txt"), ReadFileBytes(root.File("share/gleaner/采集配置.txt")));
    EXPECT_EQ(ReadFileBytes(chosen.path + "/zived.cds"), std::string("cds\0bytes", 9));

    // Later starts keep the user's edits and put back only what is missing.
    WriteFileBytes(chosen.path + "/采集配置.txt", "edited");
    ::unlink((chosen.path + "/zived.cds").c_str());
    // A second choice over the same place reports created as false. It leaves the edited file
    // alone and copies back only the sample that was deleted.
    chosen = ChooseProgramFolder(place);
    EXPECT_FALSE(chosen.created);
    EXPECT_EQ(ReadFileBytes(chosen.path + "/采集配置.txt"), "edited");
    EXPECT_TRUE(FileExists(chosen.path + "/zived.cds"));
}

TEST_F(InstalledProgram, DataHomeUnsetOrRelativeMeansHomeLocalShare) {
    // Both an empty dataHome and a relative one are ignored in the same way, and each falls back
    // to home/.local/share/gleaner.
    for (const std::string dataHome : {"", "relative/data"}) {
        place.dataHome = dataHome;
        const ProgramFolder chosen = ChooseProgramFolder(place);
        EXPECT_EQ(chosen.path, user.File(".local/share/gleaner")) << dataHome << ": " << chosen.error;
    }
    // A relative home cannot anchor a per-user folder either, so no folder is chosen and the error
    // points the user to --dir.
    place.home = "relative-home";
    const ProgramFolder chosen = ChooseProgramFolder(place);
    EXPECT_TRUE(chosen.path.empty());
    EXPECT_NE(chosen.error.find("--dir"), std::string::npos) << chosen.error;
}

// There are two ways dataHome/gleaner cannot be made: a plain file where the dataHome folder
// should be, and a folder without write permission. Each gives an empty path and an error that
// names the intended folder.
TEST_F(InstalledProgram, AnUnusableDataHomeIsSaid) {
    // A file where a folder must go stops even root.
    WriteFileBytes(user.File("data"), "a file");
    place.dataHome = user.File("data");
    ProgramFolder chosen = ChooseProgramFolder(place);
    EXPECT_TRUE(chosen.path.empty());
    EXPECT_NE(chosen.error.find(user.File("data/gleaner")), std::string::npos) << chosen.error;

    // The permission case runs only for non-root users, because 0555 does not stop root from
    // creating the folder.
    if (::geteuid() != 0) { // root writes anywhere
        ::mkdir(user.File("locked").c_str(), 0555);
        place.dataHome = user.File("locked");
        chosen = ChooseProgramFolder(place);
        EXPECT_TRUE(chosen.path.empty());
        EXPECT_NE(chosen.error.find(user.File("locked/gleaner")), std::string::npos) << chosen.error;
        ::chmod(user.File("locked").c_str(), 0755);
    }
}

// When the program folder is read-only, the per-user folder is chosen even though no sharedData is
// set. Under root the folder would stay writable, so the test is skipped.
TEST(ProgramFolder, AnUnwritableProgramFolderMeansTheUsersFolder) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes in any folder";
    TempDir program, user;
    ::chmod(program.Path().c_str(), 0555);
    ProgramFolderPlace place;
    place.programFolder = program.Path();
    place.home = user.Path();
    // The choice is made while the folder is at 0555, and permission is restored on the next line
    // before any expectation runs, so cleanup does not depend on the result.
    const ProgramFolder chosen = ChooseProgramFolder(place);
    ::chmod(program.Path().c_str(), 0755);
    EXPECT_EQ(chosen.path, user.File(".local/share/gleaner")) << chosen.error;
}

} // namespace
