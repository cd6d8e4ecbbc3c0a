#pragma once

#include <filesystem>
#include <string>

namespace TestSupport
{
// Converts a host path handed over by the test harness (such as the data folder
// from GALLOWMERE_TEST_DATA) into one the Windows side can open.
std::string HostPathToWindows(const std::string& hostPath);

// The running test program's own path.
std::string TestProgramPath();
// The folder of the running test program, with its final backslash; the
// programs the tests start are built beside it.
std::string TestProgramFolder();

// The test's data folder ("tests/data" beside the test sources), with a
// trailing backslash, or an empty string when the harness did not say.
std::string TestDataDir();

// A fresh, empty folder for this test process under the system temp folder,
// with a trailing backslash. Removed by the caller's ScopedTempDir.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// Makes the folder the process's working folder for the object's lifetime.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string m_previous;
};

// A path given as UTF-8 (an ASCII path is the same either way), for
// std::filesystem and the wide calls: file names in any script.
std::filesystem::path Utf8Path(const std::string& path);

// Writes bytes to a file (its path UTF-8), replacing it; returns false when
// it cannot.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The same, written beside it first and then put in its place, so that
// another program polling for the file reads it whole or not at all.
bool WriteFileWhole(const std::string& path, const std::string& bytes);
// The bytes of a file (its path UTF-8); empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// The text of a file read in text mode, so that "\r\n" comes back as "\n";
// empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
}
