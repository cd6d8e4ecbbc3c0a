#include "Sound/BassLibrary.h"

#include "Sound/SoundSystem.h"

namespace Bass
{
namespace
{
template <class F>
void Find(HMODULE module, const char* name, F& function)
{
    function = reinterpret_cast<F>(SoundSystem().FindProcedure(module, name));
}
}

bool CLibrary::Load(const char* name)
{
    module = SoundSystem().LoadModule(name);
    if (!module)
        return false;
    Find(module, "BASS_Init", Init);
    Find(module, "BASS_Free", Free);
    Find(module, "BASS_GetVersion", GetVersion);
    Find(module, "BASS_ErrorGetCode", ErrorGetCode);
    Find(module, "BASS_PluginLoad", PluginLoad);
    Find(module, "BASS_StreamCreateFile", StreamCreateFile);
    Find(module, "BASS_StreamFree", StreamFree);
    Find(module, "BASS_ChannelFlags", ChannelFlags);
    Find(module, "BASS_ChannelPlay", ChannelPlay);
    Find(module, "BASS_ChannelStop", ChannelStop);
    Find(module, "BASS_ChannelIsActive", ChannelIsActive);
    Find(module, "BASS_ChannelGetPosition", ChannelGetPosition);
    Find(module, "BASS_ChannelGetLength", ChannelGetLength);
    Find(module, "BASS_ChannelBytes2Seconds", ChannelBytes2Seconds);
    Find(module, "BASS_SetConfig", SetConfig);
    Find(module, "BASS_GetConfig", GetConfig);
    return true;
}

bool CLibrary::HasRequired() const
{
    return Init && Free && GetVersion && StreamCreateFile && StreamFree && ChannelFlags && ChannelPlay &&
           ChannelStop && ChannelIsActive && ChannelGetPosition && ChannelGetLength && ChannelBytes2Seconds &&
           SetConfig && GetConfig;
}

void CLibrary::Unload()
{
    if (module)
        SoundSystem().ReleaseModule(module);
    *this = CLibrary{};
}
}
