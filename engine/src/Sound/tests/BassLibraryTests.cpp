// The optional music library comes from the program's own folder only: a copy
// in the current folder or on PATH, where anyone could have put it, is never
// loaded. (The renderer's tests show a copy beside the program is.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Sound/BassLibrary.h"
#include "Sound/SoundSystem.h"
#include "System/ChildProcess.h"
#include "TestPaths.h"

namespace
{
TEST(BassLibraryTest, ACopyInTheWorkingFolderOrOnThePathIsNotLoaded)
{
    // The stand-in built for the tests is a loadable "bass.dll" in a folder
    // of its own, never beside the test program.
    const std::string planted = TestSupport::TestProgramFolder() + "bass-standin";
    const std::string searchPath = TestSupport::EnvironmentVariable("PATH");
    ASSERT_NE(GetFileAttributesA((planted + "\\bass.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    const struct
    {
        const char* name;
        bool inWorkingFolder;
        bool onPath;
    } cases[] = {
        {"working folder", true, false},
        {"PATH", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::ScopedWorkingFolder working(c.inWorkingFolder ? planted : TestSupport::TestProgramFolder());
        TestSupport::ScopedEnvironment path("PATH", c.onPath ? planted + ";" + searchPath : searchPath);
        Bass::CLibrary library;
        EXPECT_FALSE(library.Load());
        EXPECT_EQ(library.module, nullptr);
        library.Unload();
    }
}
}  // namespace
