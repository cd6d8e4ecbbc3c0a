#pragma once

#include <windows.h>

#include <string>

#include "TestPaths.h"

namespace SoundTest
{
// The stand-in library built beside the tests, steered through its own
// exports. The player loads the same module, so both see one state.
class CBassStandIn
{
public:
    CBassStandIn()
    {
        m_path = TestSupport::TestProgramFolder() + "bass-standin\\bass.dll";
        m_module = LoadLibraryA(m_path.c_str());
        Call<void (*)()>("StandIn_Reset")();
    }
    // Gives back only this object's reference; the module stays while the player holds its own.
    ~CBassStandIn() { FreeLibrary(m_module); }

    const std::string& Path() const { return m_path; }
    bool Loaded() const { return m_module != nullptr; }
    void FailInit() { Call<void (*)()>("StandIn_FailInit")(); }
    void Refuse(const char* text) { Call<void (*)(const char*)>("StandIn_RefuseSourcesContaining")(text); }
    void SetActive(DWORD stream, DWORD active) { Call<void (*)(DWORD, DWORD)>("StandIn_SetActive")(stream, active); }
    void SetPosition(DWORD stream, float s) { Call<void (*)(DWORD, float)>("StandIn_SetPositionSeconds")(stream, s); }
    DWORD Volume() { return Call<DWORD (*)()>("StandIn_Volume")(); }
    std::string TakeJournal()
    {
        std::string text(65536, '\0');
        // The text is written into a fixed buffer of 65536 bytes, then cut to the length returned.
        const int n = Call<int (*)(char*, int)>("StandIn_TakeJournal")(&text[0], 65536);
        text.resize(static_cast<std::size_t>(n));
        return text;
    }

private:
    // F must match the export's real signature; the cast hides a mismatch from the compiler.
    template <class F>
    F Call(const char* name)
    {
        return reinterpret_cast<F>(GetProcAddress(m_module, name));
    }

    std::string m_path;
    HMODULE m_module = nullptr;
};
}  // namespace SoundTest
