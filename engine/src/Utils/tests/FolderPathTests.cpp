// Folder paths: the final backslash, which paths stand on their own, the
// variables an expansion left, and making a folder with its parents.
#include "Utils/FolderPath.h"

#include <gtest/gtest.h>

#include <string>

#include "TestPaths.h"
#include "Utils/TextEncoding.h"

namespace
{
TEST(FolderPath, WithFinalBackslash)
{
    struct Case
    {
        std::string folder;
        std::string expected;
    };
    // The last row's three Cyrillic letters take two bytes each, so the backslash must go after
    // the sixth byte of the narrow text.
    const Case cases[] = {
        {"C:\\Logs", "C:\\Logs\\"}, {"C:\\Logs\\", "C:\\Logs\\"}, {"C:\\", "C:\\"},
        {"", ""},  // no folder, not the current drive's root
        {"\xd0\x96\xd1\x83\xd1\x80", "\xd0\x96\xd1\x83\xd1\x80\\"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(WithFinalBackslash(c.folder), c.expected);
        // Both sides are converted, so the wide overload is held to the same table as the narrow
        // one.
        EXPECT_EQ(WithFinalBackslash(Utf8ToWide(c.folder)), Utf8ToWide(c.expected));
    }
}

TEST(FolderPath, AFullPathNamesItsDriveOrShare)
{
    struct Case
    {
        const char* path;
        bool full;
    };
    // "C:" and "C:logs" name a drive but still hang on that drive's current folder, and "\logs"
    // hangs on the current drive. "1:\x" shows that a digit is no drive.
    const Case cases[] = {
        {"C:\\Logs", true},   {"c:/Logs", true},       {"\\\\server\\share\\logs", true},
        {"\\\\?\\C:\\x", true}, {"C:", false},          {"C:logs", false},
        {"\\logs", false},    {"logs", false},         {".\\logs", false},
        {"..\\logs", false},  {"%LOCALAPPDATA%\\x", false}, {"", false},
        {"1:\\x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFullPath(c.path), c.full) << c.path;
}

TEST(FolderPath, UnsetVariableIn)
{
    // Set for this process only, so a row can put a set name beside an unset one; passing nullptr
    // at the end deletes it again.
    SetEnvironmentVariableA("GALLOWMERE_SET", "x");
    struct Case
    {
        const char* path;
        const char* unset;
    };
    // In "C:\a%b\c%GALLOWMERE_NOT_SET%" the first two percent signs enclose "b\c", which is not
    // reported, yet the second sign also opens the real name. A scan that skipped past both signs
    // would miss it.
    const Case cases[] = {
        {"%GALLOWMERE_NOT_SET%\\x", "%GALLOWMERE_NOT_SET%"},
        {"C:\\%GALLOWMERE_SET%\\%GALLOWMERE_NOT_SET%", "%GALLOWMERE_NOT_SET%"},
        {"C:\\%GALLOWMERE_SET%\\x", ""},
        {"C:\\100%\\x", ""},
        {"C:\\a%b\\c%GALLOWMERE_NOT_SET%", "%GALLOWMERE_NOT_SET%"},
        {"C:\\%%\\x", ""},
        {"C:\\Logs", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnsetVariableIn(c.path), c.unset) << c.path;
    SetEnvironmentVariableA("GALLOWMERE_SET", nullptr);
}

TEST(FolderPath, MakeFolderWithParents)
{
    TestSupport::ScopedTempDir scratch;
    ASSERT_TRUE(TestSupport::WriteFileBytes(scratch.File("file"), "a file"));
    // Any error: which one the system gives for a file on the way differs.
    constexpr DWORD kAnyError = 0xFFFFFFFF;
    struct Case
    {
        std::string folder;
        DWORD result;
    };
    // The order matters: the second row creates a, b and c, and the third finds them already there
    // and must still succeed.
    const Case cases[] = {
        {scratch.Path(), ERROR_SUCCESS},
        {scratch.File("a\\b\\c\\"), ERROR_SUCCESS},
        {scratch.File("a\\b\\c"), ERROR_SUCCESS},
        {scratch.File("file"), ERROR_DIRECTORY},
        {scratch.File("file\\below"), kAnyError},
    };
    for (const Case& c : cases)
    {
        const DWORD result = MakeFolderWithParents(c.folder);
        if (c.result == kAnyError)
            EXPECT_NE(result, static_cast<DWORD>(ERROR_SUCCESS)) << c.folder;
        else
            EXPECT_EQ(result, c.result) << c.folder;
    }
    EXPECT_NE(GetFileAttributesA(scratch.File("a\\b\\c").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}
}  // namespace
