/*
 * Fills a table of function pointers from a module loaded at run time. Lookup and the check for
 * required entries both expand the same function list, so they cannot drift apart.
 */
#include "Sound/BassLibrary.h"

#include <string>

#include "Sound/SoundSystem.h"
#include "Utils/DynamicCalls/DynamicCalls.h"

namespace Bass
{
namespace
{
template <class F>
void Find(HMODULE module, const char* name, F& function)
{
    function = reinterpret_cast<F>(SoundSystem().FindProcedure(module, name));
}

constexpr bool Required = true;
constexpr bool Optional = false;
}  // namespace

bool CLibrary::Load()
{
    module = SoundSystem().LoadModule(DynamicCalls::FileName(DynamicCalls::Library::Bass));
    if (!module)
        return false;
// Single lookups are not checked here: Load can return true with functions missing, so HasRequired
// must be asked afterwards.
#define GALLOWMERE_BASS_FIND(member, exported, result, parameters, need) Find(module, exported, member);
    GALLOWMERE_BASS_FUNCTIONS(GALLOWMERE_BASS_FIND)
#undef GALLOWMERE_BASS_FIND
    return true;
}

bool CLibrary::HasRequired() const
{
#define GALLOWMERE_BASS_REQUIRED(member, exported, result, parameters, need) \
    if (need && !member)                                                    \
        return false;
    GALLOWMERE_BASS_FUNCTIONS(GALLOWMERE_BASS_REQUIRED)
#undef GALLOWMERE_BASS_REQUIRED
    return true;
}

DWORD CLibrary::LoadPlugin(const char* file) const
{
    const std::string path = DynamicCalls::ProgramLibraryPath(file);
    return path.empty() ? 0 : PluginLoad(path.c_str(), 0);
}

void CLibrary::Unload()
{
    // Resetting the whole struct clears pointers into the released module and makes a second
    // Unload harmless.
    if (module)
        SoundSystem().ReleaseModule(module);
    *this = CLibrary{};
}
}  // namespace Bass
