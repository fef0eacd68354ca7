// Where the program keeps config.xml, log.txt and Video: beside a build's executable, in the data
// folder of a packaged install's user, in the service user's home, or wherever TAVREL_HOME says.
#include "platform/DataFolder.h"
#include "platform/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using platform::ChooseDataFolder;
using platform::DataFolderFacts;

TEST(DataFolder, FollowsTheHomeTheBuildOrThePackagedUser)
{
    const std::string packaged = platform::kPackagedProgramFolder;
    struct Case {
        const char* what;
        DataFolderFacts facts;
        std::string expected;
    } cases[] = {
        {"a build keeps its files beside itself", {"/work/tavrel/build/bin/", "", "/x", "/home/ann", "ann"},
         "/work/tavrel/build/bin/"},
        {"TAVREL_HOME beats a build", {"/work/tavrel/build/bin/", "/srv/rec", "", "/home/ann", "ann"}, "/srv/rec/"},
        {"TAVREL_HOME beats the package", {packaged, "/srv/rec/", "", "/var/lib/tavrel", "tavrel"}, "/srv/rec/"},
        {"the package's user data folder", {packaged, "", "/home/ann/data", "/home/ann", "ann"},
         "/home/ann/data/tavrel/"},
        {"without XDG_DATA_HOME its default", {packaged, "", "", "/home/ann", "ann"}, "/home/ann/.local/share/tavrel/"},
        {"a relative XDG_DATA_HOME is no data folder", {packaged, "", "data", "/home/ann", "ann"},
         "/home/ann/.local/share/tavrel/"},
        {"the service's user records into its home", {packaged, "", "/x", "/var/lib/tavrel", "tavrel"}, "/var/lib/tavrel/"},
        {"a folder that only looks like the package's", {packaged + "x/", "", "", "/home/ann", "ann"}, packaged + "x/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDataFolder(c.facts), c.expected) << c.what;
    }
}

TEST(DataFolder, PreparesAMissingFolderWithTheDefaultSettingsOnlyOnce)
{
    testing_support::TempDir dir;
    dir.Write("default.xml", "<root/>");
    const std::string folder = dir.Path() + "home/.local/share/tavrel/";
    ASSERT_TRUE(platform::PrepareDataFolder(folder, dir.File("default.xml")));
    EXPECT_EQ(dir.Read("home/.local/share/tavrel/config.xml"), "<root/>");
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "recordings are the user's alone";

    // The user's own settings stay; a folder that is there is taken as it is.
    dir.Write("home/.local/share/tavrel/config.xml", "<mine/>");
    ASSERT_TRUE(platform::PrepareDataFolder(folder, dir.File("default.xml")));
    EXPECT_EQ(dir.Read("home/.local/share/tavrel/config.xml"), "<mine/>");

    // Without a default the folder is still made; a folder that cannot be made says so.
    EXPECT_TRUE(platform::PrepareDataFolder(dir.Path() + "other/", dir.File("missing.xml")));
    EXPECT_TRUE(platform::DirectoryExists(dir.Path() + "other/"));
    dir.Write("file", "");
    EXPECT_FALSE(platform::PrepareDataFolder(dir.File("file") + "/sub/", dir.File("default.xml")));
}

} // namespace
