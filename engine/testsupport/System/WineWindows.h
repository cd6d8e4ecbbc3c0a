#pragma once

#include <string>

namespace TestSupport
{
bool RunsUnderWine();

// Switches a library off for one program (Wine's per-program library
// overrides under HKCU\Software\Wine\AppDefaults) while the object lives;
// the program reads the setting when it starts.
class ScopedWineLibraryOff
{
public:
    ScopedWineLibraryOff(const std::string& programFileName, const std::string& library);
    ~ScopedWineLibraryOff();
    ScopedWineLibraryOff(const ScopedWineLibraryOff&) = delete;
    ScopedWineLibraryOff& operator=(const ScopedWineLibraryOff&) = delete;

private:
    std::string m_key;
    std::string m_library;
};

// Without a window manager (the harness runs a bare X server), Wine waits two
// seconds for every activated window it hides or destroys. Telling Wine's X11
// driver, for one program, not to hand its windows to a window manager takes
// that wait away; the driver reads the setting when the program starts. True
// when the setting was written now (it was not there yet).
bool WriteUnmanagedWindowsSetting(const std::string& programFileName);

// The same for the running test program: when the setting had to be written,
// the program runs itself again and ends with that run's exit code. Call it
// before the program first talks to the X server.
void UnmanagedWindowsUnderWine();
}  // namespace TestSupport
