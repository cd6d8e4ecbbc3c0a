/*
 * Checks how system and third-party libraries are located, loaded and searched for functions.
 * Expected results come from direct Windows calls, such as GetModuleHandleA and GetProcAddress,
 * and are compared with what DynamicCalls returns. The remaining tests cover file name lookup and
 * the buffer size LibraryPath needs.
 */
#include "Utils/DynamicCalls/DynamicCalls.h"

#include <gtest/gtest.h>

#include <string>

#include "TestPaths.h"
#include "Utils/SystemFunctions.h"

namespace
{
using DynamicCalls::Library;
using DynamicCalls::Origin;

std::string SystemFolder()
{
    char folder[MAX_PATH] = {};
    GetSystemDirectoryA(folder, MAX_PATH);
    // GetSystemDirectoryA gives no trailing backslash for an ordinary folder, so one is added and
    // a file name can follow directly.
    return std::string(folder) + "\\";
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

bool SamePath(const std::string& a, const std::string& b)
{
    // Windows file names ignore case, and the same path may be reported in different case by
    // different calls.
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

TEST(DynamicCallsTest, EveryListedLibraryComesFromItsListedPlaceOnly)
{
    const struct
    {
        Library library;
        Origin origin;
        std::string folder;
    } cases[] = {
        {Library::Ntdll, Origin::Resident, SystemFolder()},
        {Library::Kernel32, Origin::Resident, SystemFolder()},
        {Library::Ole32, Origin::System, SystemFolder()},
        {Library::DirectDraw, Origin::System, SystemFolder()},
        {Library::DbgHelp, Origin::System, SystemFolder()},
        {Library::DwmApi, Origin::System, SystemFolder()},
        {Library::Mpr, Origin::System, SystemFolder()},
        {Library::D3DX9, Origin::System, SystemFolder()},
        // Never beside the test programs: nothing may load it here.
        {Library::Bass, Origin::Program, TestSupport::TestProgramFolder()},
    };
    for (const auto& c : cases)
    {
        const std::string file = DynamicCalls::FileName(c.library);
        SCOPED_TRACE(file);
        EXPECT_EQ(DynamicCalls::OriginOf(c.library), c.origin);
        // Leaves room for a file name after a folder that is itself close to MAX_PATH.
        char path[MAX_PATH + 64] = {};
        ASSERT_TRUE(DynamicCalls::LibraryPath(c.library, path, sizeof path));
        EXPECT_TRUE(SamePath(path, c.folder + file)) << path;

        const HMODULE module = DynamicCalls::Module(c.library);
        // GetModuleHandleA finds only modules that are already loaded, so it gives the expected
        // handle for resident libraries. For the others the outcome depends on the machine: a file
        // present at the listed path must load from exactly there, and an absent one must give
        // null rather than a copy from elsewhere.
        if (c.origin == Origin::Resident)
            EXPECT_EQ(module, GetModuleHandleA(file.c_str()));
        else if (FileExists(path))
            EXPECT_TRUE(module && SamePath(ModulePath(module), path)) << ModulePath(module);
        else
            EXPECT_EQ(module, nullptr);
        // Asking a second time must return the same handle, null included.
        EXPECT_EQ(DynamicCalls::Module(c.library), module) << "kept for the process";
    }
}

TEST(DynamicCallsTest, FunctionsAreFoundInTheirLibrariesByNameOrOrdinal)
{
    // The function pointer must be the very address Windows reports for that export, not merely
    // non-null.
    EXPECT_EQ(reinterpret_cast<FARPROC>(DynamicCalls::RtlGetVersion()),
              GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion"));
    EXPECT_NE(DynamicCalls::IsWow64Process(), nullptr);
    EXPECT_NE(DynamicCalls::MiniDumpWriteDump(), nullptr);
    // A null module and an unknown export name must both give null, so a caller can test the
    // result alone.
    EXPECT_EQ(DynamicCalls::FindExport(nullptr, "RtlGetVersion"), nullptr);
    EXPECT_EQ(DynamicCalls::FindExport(DynamicCalls::Module(Library::Ntdll), "NoSuchExport"), nullptr);
}

TEST(DynamicCallsTest, ListedFileNamesAreFoundInAnyCase)
{
    const struct
    {
        const char* file;
        bool listed;
        Library library;
    } cases[] = {
        {"d3dx9_43.dll", true, Library::D3DX9},
        {"DDRAW.DLL", true, Library::DirectDraw},
        {"Bass.dll", true, Library::Bass},
        {"d3dx9_42.dll", false, Library::Ntdll},
        {"", false, Library::Ntdll},
        {nullptr, false, Library::Ntdll},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file ? c.file : "(null)");
        // Starts as Ntdll, which is also what the unlisted rows expect, so a failed lookup must
        // leave Ntdll here. "d3dx9_42.dll" is a near miss that must not match the listed
        // "d3dx9_43.dll".
        Library found = Library::Ntdll;
        EXPECT_EQ(DynamicCalls::FindListedLibrary(c.file, found), c.listed);
        EXPECT_EQ(found, c.library);
    }
}

TEST(DynamicCallsTest, APathThatDoesNotFitIsRefused)
{
    const std::string full = SystemFolder() + "dbghelp.dll";
    char buffer[MAX_PATH + 64];
    // The last size equals the path's length and still fails, as the terminating null needs one
    // more byte: a path of 31 characters takes a buffer of 32. Size 0 is paired with a null
    // buffer.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, full.size() / 2, full.size()})
    {
        SCOPED_TRACE(size);
        EXPECT_FALSE(DynamicCalls::LibraryPath(Library::DbgHelp, size ? buffer : nullptr, size));
    }
    EXPECT_TRUE(DynamicCalls::LibraryPath(Library::DbgHelp, buffer, full.size() + 1));
    EXPECT_TRUE(SamePath(buffer, full));
}
}  // namespace
