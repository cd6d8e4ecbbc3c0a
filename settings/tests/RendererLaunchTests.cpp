// Where the screensaver file looks for the renderer and which folder the
// renderer starts in.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "RendererLaunch.h"
#include "SettingsTestSupport.h"
#include "TestPaths.h"

using SettingsTest::MakeFile;
using SettingsTest::ScratchSettingsRegistry;
using testing::ElementsAre;

namespace
{
// Checks how the renderer's path is chosen. Known folders become an ordered list of full paths,
// and the search over the registry's folders returns a path to an existing file or an empty
// string. The candidate tests hand the folders in directly and compare text, while the search
// tests need a real file and a scratch registry. The folders set here come with and without a
// final backslash, so the joining shows in the results.
RendererSearchPlaces AllPlaces()
{
    RendererSearchPlaces places;
    places.ownFolder = "C:\\Windows\\System32\\";
    places.appPath = "D:\\Apps\\Gallowmere";
    places.installLocation = "E:\\Installed";
    places.wallpaperInstallLocation = "F:\\Wallpaper\\";
    places.programFiles = "C:\\Program Files";
    return places;
}

TEST(RendererCandidates, ComeInSearchOrderWithoutTheCurrentDirectory)
{
    EXPECT_THAT(BuildRendererCandidates("Gallowmere.exe", AllPlaces()),
                ElementsAre("C:\\Windows\\System32\\Gallowmere.exe", "D:\\Apps\\Gallowmere\\Gallowmere.exe",
                            "E:\\Installed\\Gallowmere.exe", "F:\\Wallpaper\\\\Gallowmere.exe",
                            "C:\\Program Files\\Gallowmere\\Gallowmere.exe"));
}

TEST(RendererCandidates, LeaveOutPlacesThatAreNotKnown)
{
    RendererSearchPlaces places;
    places.installLocation = "E:\\Installed";
    // Without its own folder the bare name would be looked up in the current
    // directory.
    EXPECT_THAT(BuildRendererCandidates("Gallowmere.exe", places), ElementsAre("E:\\Installed\\Gallowmere.exe"));
    EXPECT_TRUE(BuildRendererCandidates("Gallowmere.exe", RendererSearchPlaces{}).empty());
}

TEST(FolderOfPath, KeepsTheFinalBackslash)
{
    EXPECT_EQ(GetFolderOfPath("C:\\a\\b\\Gallowmere.exe"), "C:\\a\\b\\");
    // For a file in the root the backslash matters: C: alone would mean the current directory of
    // that drive.
    EXPECT_EQ(GetFolderOfPath("C:\\Gallowmere.exe"), "C:\\");
    EXPECT_EQ(GetFolderOfPath("Gallowmere.exe"), "");
    EXPECT_EQ(GetFolderOfPath(""), "");
}

class RendererSearch : public testing::Test
{
protected:
    ScratchSettingsRegistry registry;
    TestSupport::ScopedTempDir folder;
};

TEST_F(RendererSearch, FindsTheRendererUnderAppPathEvenWithATrailingBackslash)
{
    MakeFile(folder.File("Gallowmere.exe"));
    registry.SetSetting("AppPath", folder.Path());
    const std::string found = FindRuntimeExecutable("Gallowmere.exe");
    // The folder keeps its backslash and one more is added: Windows takes the
    // doubled one as a single separator.
    EXPECT_EQ(found, folder.Path() + "\\Gallowmere.exe");
    EXPECT_NE(GetFileAttributesA(found.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RendererSearch, NeverStartsAProgramPlantedInTheCurrentDirectory)
{
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked. Windows also refuses to remove a folder that is still current, which would leave
    // the temporary one behind.
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    MakeFile(folder.File("Gallowmere.exe"));
    ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
    const std::string found = FindRuntimeExecutable("Gallowmere.exe");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(found, "");
}

TEST(RendererWorkingFolder, IsTheInstallFolderElseTheRenderersOwn)
{
    struct Case
    {
        const char* appPath;
        const char* installLocation;
        const char* expected;
    };
    // AppPath wins over the install location, and an empty value counts like a missing one. With
    // neither, the folder of the given executable is used and keeps its backslash.
    const Case cases[] = {
        {"D:\\Apps\\Gallowmere", "E:\\Installed", "D:\\Apps\\Gallowmere"},
        {"", "E:\\Installed", "E:\\Installed"},
        {nullptr, "E:\\Installed", "E:\\Installed"},
        {"", "", "C:\\Found\\"},
        {nullptr, nullptr, "C:\\Found\\"},
    };
    for (const Case& c : cases)
    {
        // A registry for each row, so that a null entry is a missing value and not one left by the
        // row before.
        ScratchSettingsRegistry own;
        if (c.appPath)
            own.SetSetting("AppPath", c.appPath);
        if (c.installLocation)
            own.SetInstallLocation(c.installLocation);
        EXPECT_EQ(RendererWorkingFolder("C:\\Found\\Gallowmere.exe"), c.expected)
            << (c.appPath ? c.appPath : "(none)") << " / " << (c.installLocation ? c.installLocation : "(none)");
    }
}
}  // namespace
