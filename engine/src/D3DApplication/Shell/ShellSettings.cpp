// Settings and their defaults, the raw values of the maker's key, what the
// frame gets of the settings before the device exists, the user-interface
// language, and the search for data files.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <shlobj.h>

#include <cctype>
#include <climits>
#include <utility>

#include "D3DApplication/D3DAppSystem.h"
#include "Graphics/Images/RenderToTexture.h"
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/Registry.h"
#include "Utils/SystemFunctions.h"
#include "Utils/TextSplit.h"

namespace
{
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// FindDataFile puts the file name directly behind this result, so the folder has to end with its
// backslash. An empty result leaves a bare file name, which Windows resolves against the current
// directory.
std::string FolderOfModule()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // GetModuleFileNameA cuts a path that is too long and returns the buffer size, so that length
    // counts as a failure, just like zero.
    if (length == 0 || length >= sizeof(path))
        return std::string();
    KeepDirectoryPart(path);
    return path;
}

std::string LowerSettingText(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and a char above 127 can be
    // negative; hence the cast to unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value when it is there; nothing, without a word, when it is missing.
std::optional<RegistryValue> ReadCompanyRaw(const char* valueName)
{
    const ShellRegistryLocation& location = ShellRegistry();
    RegistryValue value;
    if (ReadRegistryValue(location.hive, location.companyKey.c_str(), valueName, value, true) != S_OK)
        return std::nullopt;
    return value;
}

bool IsTextValue(const RegistryValue& value)
{
    return value.type == REG_SZ || value.type == REG_EXPAND_SZ;
}

bool IsNumberValue(const RegistryValue& value)
{
    return value.type == REG_DWORD || value.type == REG_QWORD;
}
}  // namespace

// ---------------------------------------------------------------- raw values of the maker's key

std::optional<bool> SwitchFromText(const std::string& text)
{
    // The text is trimmed and lowered first, so " Yes " counts as "yes". Empty text means off, and
    // a whole number other than 0 means on: "2" gives true. Any other word gives no value, which
    // callers must keep apart from false.
    const std::string word = LowerSettingText(std::string(TrimmedText(text)));
    if (word.empty() || word == "false" || word == "no" || word == "off")
        return false;
    if (word == "true" || word == "yes" || word == "on")
        return true;
    if (const std::optional<long long> number = WholeNumberFromText(word))
        return *number != 0;
    return std::nullopt;
}

// A missing value, a value of the wrong type and an empty text all come back as an empty string;
// of these only the wrong type leaves a line in the log.
std::string ReadCompanyValue(const char* valueName)
{
    const std::optional<RegistryValue> value = ReadCompanyRaw(valueName);
    if (!value)
        return std::string();
    if (!IsTextValue(*value))
    {
        LogRefusedSetting(valueName, "a " + RegistryTypeName(value->type) + " value, where a text is expected");
        return std::string();
    }
    return value->text;
}

// No value means missing or refused, so a caller can tell both from a switch that is off. Only a
// refusal is logged.
std::optional<bool> ReadCompanySwitch(const char* valueName)
{
    const std::optional<RegistryValue> value = ReadCompanyRaw(valueName);
    if (!value)
        return std::nullopt;
    if (IsNumberValue(*value))
        return value->number != 0;
    if (!IsTextValue(*value))
    {
        LogRefusedSetting(valueName,
                          "a " + RegistryTypeName(value->type) + " value, where a text or a REG_DWORD is expected");
        return std::nullopt;
    }
    const std::optional<bool> on = SwitchFromText(value->text);
    if (!on)
        LogRefusedSetting(valueName, QuotedForLog(value->text) + " is no switch (1 or 0, true or false, yes or no, "
                                                                 "on or off)");
    return on;
}

std::optional<long long> ReadCompanyNumber(const char* valueName)
{
    const std::optional<RegistryValue> value = ReadCompanyRaw(valueName);
    if (!value)
        return std::nullopt;
    if (value->type == REG_DWORD)
        return static_cast<long long>(value->number);
    // A REG_QWORD above LLONG_MAX would turn negative in the cast, 0xFFFFFFFFFFFFFFFF into -1. It
    // is held at LLONG_MAX instead, so a huge number stays huge.
    if (value->type == REG_QWORD)
        return value->number > static_cast<uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(value->number);
    if (!IsTextValue(*value))
    {
        LogRefusedSetting(valueName,
                          "a " + RegistryTypeName(value->type) + " value, where a text or a REG_DWORD is expected");
        return std::nullopt;
    }
    const std::optional<long long> number = WholeNumberFromText(value->text);
    if (!number)
        LogRefusedSetting(valueName, QuotedForLog(value->text) + " is not a whole number");
    return number;
}

// ---------------------------------------------------------------- the settings tree

std::string LanguageFromSetting(const std::string& value)
{
    // The stored text carries "3: " in front and has to match as a whole: "3: de" gives "de",
    // while "de", "3: DE" and an empty text all end as English.
    for (const char* language : {"de", "fr", "ru"})
    {
        if (value == std::string("3: ") + language)
            return language;
    }
    return "en";
}

// Overwrites whatever m_Settings holds under these names, so it has to run before the registry is
// loaded, as in ReadSettings. The other way round, the user's choices would be lost.
void CScreensaverApp::SetDefaultSettings()
{
    static const std::pair<const char*, int> kDefaults[] = {
        {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
        {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
        {"MusicVolumePercentage", 100}, {"DisableSound", 0},            {"DisableMusic", 0},
        {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"HighQualityTextures", 1},
    };
    for (const auto& [name, value] : kDefaults)
        m_Settings.GetValue(name) = NodeValue(value);
}

HRESULT CScreensaverApp::ReadSettings()
{
    LogPrintf(GetMainLog(), "Reading m_Settings\n");
    SetDefaultSettings();
    // The registry has not been loaded in this call and the defaults do not set GraphicsQuality,
    // so a value found here was put into m_Settings earlier.
    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(GetMainLog(), "Autodetected graphics quality: %i\n", IntegerSetting("GraphicsQuality"));
    // Stored values replace the defaults because they are loaded after them. A failed load is only
    // logged; the method returns S_OK either way.
    if (!m_Settings.LoadFromRegistry(ShellRegistry().hive, SettingsKey()))
        LogPrintf(GetMainLog(), "Warning: Can't load m_Settings!\n");
    return S_OK;
}

HRESULT CScreensaverApp::ChooseInitialSettings()
{
    // Create read the settings just before the frame asks for its choices:
    // a second reading would repeat every line about a refused value.
    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(GetMainLog(), "Setting graphics quality: %i\n", IntegerSetting("GraphicsQuality"));
    // The float is cut to an integer, so 0.5 counts as 0 and means full screen. Wallpaper mode
    // then forces 1 whatever the tuning value says.
    int windowed = static_cast<int>(*m_Tuning.GetValue("Windowed", 0.0f));
    if (m_bWallpaperMode)
    {
        LogPrintf(GetMainLog(), "Switching to windowed mode\n");
        windowed = 1;
    }
    m_bWindowed = windowed != 0;
    ChooseAdapterDisplayMode(m_dwAdapter);
    return S_OK;
}

void CScreensaverApp::ChooseAdapterDisplayMode(UINT adapter)
{
    // An adapter number past the end has to be turned away before it indexes m_Adapters.
    if (adapter >= m_dwNumAdapters)
        return;
    AdapterRecord& record = m_Adapters[adapter];
    record.currentDevice = 0;
    DeviceRecord& device = record.devices[0];

    const std::string index = FormatString("%i", static_cast<int>(adapter));
    const auto perAdapter = [&](const char* name) {
        // For adapter 1 this asks for "ModeWidth1" first and falls back to "ModeWidth", so one
        // plain value can serve adapters without an entry of their own.
        return m_Settings.GetValueOr(name + index, name).GetInt();
    };
    bool useDesktop = perAdapter("UseDesktopRes") != 0;
    D3DDISPLAYMODE wanted{static_cast<UINT>(perAdapter("ModeWidth")), static_cast<UINT>(perAdapter("ModeHeight")), 0,
                          static_cast<D3DFORMAT>(perAdapter("ModeFormat"))};
    // The adapter's first mode would be a small 16-bit one: the desktop's
    // is the one the user is known to see well.
    if (!useDesktop && !m_bWallpaperMode && !LookUpDisplayMode(adapter, wanted))
    {
        LogPrintf(GetMainLog(), "Video mode %ux%ux%s is not offered: using the desktop resolution\n", wanted.Width,
                  wanted.Height, D3DFormatName(wanted.Format));
        useDesktop = true;
    }
    // Replaces every field of wanted, refresh rate included, with the mode the desktop is running
    // in. It has to come before the index is looked up, or the device would get the mode from the
    // settings. Without m_pD3D that mode stays.
    if ((useDesktop || m_bWallpaperMode) && m_pD3D)
        m_pD3D->GetAdapterDisplayMode(adapter, &wanted);
    device.currentMode = FindDisplayModeIndex(adapter, wanted);

    const MonitorEntry* monitor = FirstMonitorOfAdapter(adapter);
    LogPrintf(GetMainLog(), "Monitor %s:\n", monitor ? monitor->monitorName : "");
    const char* formatName = D3DFormatName(wanted.Format);
    LogPrintf(GetMainLog(), useDesktop ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              wanted.Width, wanted.Height, formatName);
    // The mode index is already set, so without Direct3D only the format lists below are skipped.
    if (!m_pD3D)
        return;
    LogPrintf(GetMainLog(), "Supported texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(0, wanted.Format);
    LogPrintf(GetMainLog(), "Supported depth/stencil buffer formats for %s:\n", formatName);
    LogSupportedDepthFormats(wanted.Format);
    LogPrintf(GetMainLog(), "Supported render target texture formats for %s:\n", formatName);
    LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, wanted.Format);
    LogPrintf(GetMainLog(), "\n");
}

std::string CScreensaverApp::GetLanguage()
{
    std::string value;
    ReadRegistryString(ShellRegistry().hive, SettingsKey().c_str(), "Language", value, true);
    return LanguageFromSetting(value);
}

std::string CScreensaverApp::TranslateText(std::string text)
{
    // The language is chosen once: a later change of the setting applies to
    // the next run.
    if (!m_bLanguageChosen)
    {
        m_bLanguageChosen = true;
        CLocalization& table = CLocalization::Instance();
        table.SelectLanguage(GetLanguage());
        table.SelectTextBlock("Screensaver");
    }
    return TranslateString(text);
}

std::string CScreensaverApp::FindDataFile(const std::string& fileName)
{
    // The order in which candidates are added is the order of preference: program folder,
    // installed location, Program Files, and last the current directory.
    std::vector<std::string> candidates{FolderOfModule() + fileName};
    std::string appPath;
    ReadRegistryString(ShellRegistry().hive, SettingsKey().c_str(), "AppPath", appPath, true);
    if (!appPath.empty())
    {
        candidates.push_back(appPath + "\\" + fileName);
    }
    else
    {
        for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"})
        {
            // "_is1" is the ending Inno Setup gives its uninstall keys. They are asked only when
            // AppPath is empty, and each of the two can add a candidate.
            const std::string key = kUninstallKey + m_strScreensaverTitle + suffix;
            std::string location;
            ReadRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), "InstallLocation", location, false);
            if (!location.empty())
                candidates.push_back(location + "\\" + fileName);
        }
    }
    char programFiles[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE))
        candidates.push_back(std::string(programFiles) + "\\" + m_strApplicationId + "\\" + fileName);
    char current[2048] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof(current), current);
    // When the buffer is too small, GetCurrentDirectoryA returns the size it needs, so a length
    // not below the buffer size means there is no usable path.
    if (length > 0 && length < sizeof(current))
        candidates.push_back(std::string(current) + "\\" + fileName);

    for (const std::string& candidate : candidates)
    {
        // The first path that exists wins. Nothing is opened here, and an empty result means that
        // no candidate exists.
        if (GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
    }
    return std::string();
}

std::string CScreensaverApp::GetScenePackFolder()
{
    const std::string path = FindDataFile(m_strApplicationId + ".sss");
    if (!path.empty())
    {
        // The backslash stays in the result: C:\App\x.sss gives C:\App\. A bare file name has no
        // folder and gives an empty string.
        const std::size_t slash = path.rfind('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    LogPrintf(GetMainLog(), "ERROR: Can't find external SSS file\n");
    // The user learns it from the box of a copy started for it; this run
    // ends with a code of its own either way.
    char program[MAX_PATH] = {};
    // The quotes keep a program path with blanks in one piece on the command line. If the path
    // cannot be read, the condition is settled before StartProcess is reached; both failures share
    // one log line.
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    if (length == 0 || length >= sizeof(program) ||
        D3DAppSystem().StartProcess("\"" + std::string(program) + "\" /SHOWNORES", 0) != ERROR_SUCCESS)
        LogPrintf(GetMainLog(), "The message for the missing file could not be shown\n");
    ExitOnStartupFailure(kExitNoDataFile);
    return std::string();
}
