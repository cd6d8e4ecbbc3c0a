#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "D3DApplication/D3DAppSystem.h"
#include "D3DApplication/Shell/InstanceControl.h"
#include "D3DApplication/Wallpaper/TrayIcon.h"
#include "D3DApplication/Wallpaper/WallpaperWatch.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/Images/TexMap.h"
#include "Graphics/Text/OverlayText.h"
#include "Graphics/Text/PackedFont.h"
#include "Utils/Log.h"
#include "Utils/Node.h"
#include "Utils/Timer.h"
#include "Scene/Scene.h"
#include "Sound/SoundObject.h"
#include "Utils/TuningControl/TuningControl.h"

class CMusicPlayer;
class CRenderStateManager;
class CRenderToTexture;
namespace TuningOverlay
{
class CConsole;
}

// One entry of the shell's hotkey list: the key, the window message it
// answers, the action and what the help list shows for it.
struct Hotkey
{
    int32_t key = 0;
    int32_t message = WM_KEYDOWN;
    // True when the key was handled.
    std::function<bool(void*)> callback;
    std::string keyText;
    std::string description;
    void* userValue = nullptr;
};

// What the loading screen keeps between its pictures, for the whole run.
struct LoadingScreenState
{
    // 255 until the first picture.
    BYTE lastPercentage = 255;
    bool timeKnown = false;
    float lastTime = 0.0f;
    IDirect3DTexture9* logo = nullptr;
    RECT logoRect{};
    bool logoPrepared = false;
    bool lowestBottomKnown = false;
    float lowestBottom = 0.0f;
};

// The renderer's application layer between the Direct3D frame and the
// product (the clock): one copy per mode at a time, the user's settings,
// closing on input, hotkeys, the loading screen, the frame overlay with the
// frames-per-second line, on-screen messages and the tuning console. It runs
// as a screensaver, or with "/w" as an animated desktop wallpaper.
//
// The product derives from it and supplies UpdateFrame, LoadScene,
// DeleteSounds and RenderScene. Main thread only.
//
// File map: ScreensaverApp.cpp (construction, start-up, end of the run),
// ShellSettings.cpp (settings and defaults, language, data files),
// ShellMessages.cpp (window messages, hotkeys, idle check),
// ShellDeviceStates.cpp (default device states, overlay font),
// ShellDeviceObjects.cpp (device objects, aspect and letterbox, gamma),
// FrameOverlay.cpp (the shell's frame drawing), HotkeyHelp.cpp (hotkey list
// and help), LoadingScreen.cpp (loading screen), CrashHooks.cpp (the two
// crash hooks), ShellSounds.cpp (sound and music), ../Wallpaper/WallpaperMode.cpp
// (wallpaper mode and its notification-area icon).
class CScreensaverApp : public CD3DApplication,
                        public TuningTypes::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
public:
    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // ---- Frame operations the shell overrides -------------------------------
    HRESULT ChooseInitialSettings() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT RenderFrame() override;
    HRESULT DestroyDeviceObjects() override;
    void IdleCheck() override;
    void ChooseAdapterDisplayMode(UINT adapter) override;
    HRESULT Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string TranslateText(std::string text) override;
    std::string GetApplicationName() override { return m_strProductName; }
    std::string GetShortName() override { return m_strApplicationId; }
    std::string GetVersionString() override { return m_strVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // ---- The shell's own operations ------------------------------------------
    virtual void UpdateStriking() {}
    // Adds the steps to the loading counter and draws a picture when one is due.
    virtual void DrawLoadingScreen(int steps);
    virtual void DrawHotkeyList(D3DCOLOR colour, int x, int y, int lineStep);
    // Drawn between the loading screen's progress bar and its texts.
    virtual void OnDrawLoadingScreen() {}
    virtual int GetFirstMessageAlpha();
    virtual void ShowHotkeyHelp();
    virtual std::string FindDataFile(const std::string& fileName);
    virtual std::string GetScenePackFolder();
    virtual bool OnKeyDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool SetMuted(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCameraKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    virtual void InitSounds();
    // The defaults, overlaid by the settings key: once a run (Create, or the
    // report mode), and again on each reload message.
    virtual HRESULT ReadSettings();
    virtual void SetDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool only3D);
    virtual void ReleaseSounds();
    virtual void DeleteSounds() = 0;
    virtual void UpdateSounds();
    virtual void RenderScene() = 0;
    virtual void SetDefaultStates();
    virtual bool OnHotkey(void* userValue);
    virtual void AddHotkey(int32_t key, int32_t modifier, int32_t message, const std::string& keyText,
                           const std::string& description, std::function<bool(void*)> callback, void* userValue);

    // The one routine of both loading-progress interfaces (scene and
    // sounds): one step of the loading screen, then the waiting messages.
    int OnLoadingProgress(uint32_t index, uint32_t total) override;
    bool OnLoadingProgress(int32_t done, int32_t total) override;
    // The texture-size modifier of the texture maps: halves both sizes while
    // high-quality textures are off.
    void ModifyTextureSize(const std::string& textureName, UINT& width, UINT& height) override;
    // The tuning control's change handler; the product reacts to its values.
    void OnValueChanged(const std::string& path, float value) override;

    float GetMonitorAspectRatio();
    void SetUpOverlayFont();

    // ---- Wallpaper mode (../Wallpaper/WallpaperMode.cpp) ------------------------
    void StartWallpaper();
    void StopWallpaper();
    void Restart();
    void Exit();
    bool IsWallpaperStopped() const { return !m_bActive; }
    bool HasWallpaperChanged();
    void ReadAutostartState();
    void WriteAutostart();
    // "/a": the start-up value, once the wallpaper shows.
    void WriteRequestedAutostart();
    void ShowBalloon(const std::string& text, UINT seconds);
    // 0 when the message was the wallpaper's and is done, -1 when it goes on.
    LRESULT HandleShellMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Shell sounds (the sound subsystem's part) ----------------------------
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    bool AreSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // A sound of the shell's own, loaded by file name (a ".wav" or ".WAV" name
    // as WAV, any other as Ogg Vorbis); kept and released by the shell.
    SoundObject* AddSound(const std::string& name, bool is3D, bool frequencyControl);

    // ---- Read access for the product and the tests ----------------------------
    Node& Settings() { return m_Settings; }
    TuningControl& Tuning() { return m_Tuning; }
    bool IsWallpaperMode() const { return m_bWallpaperMode; }
    // The registry key of the settings tree (under the settings hive).
    std::string SettingsKey() const;

protected:
    // ---- Start-up steps (ScreensaverApp.cpp) ----------------------------------
    void ReadProgramVersion();
    void BuildWindowTitle();
    void OpenLogFile();
    void LogBanner();
    void HandSettingsToFrame();
    // Waits up to the given time for the settings program's first thread.
    void StartSettingsProgram(DWORD waitMilliseconds);
    // Clears the active flag, silences the sound and asks the main window to
    // close.
    void Close();
    bool IsWallpaperShown() const { return m_bWallpaperMode && m_bWallpaperRenderTarget; }
    int IntegerSetting(const std::string& name);
    // A volume percentage setting, kept within 0 to 100 (ShellSounds.cpp).
    int VolumeSetting(const std::string& name);

    // ---- Window messages (ShellMessages.cpp) ----------------------------------
    void RunMenuCommand(WORD command);
    LRESULT ScreensaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDeveloperMouse(UINT message, LPARAM lParam);
    void AddDefaultHotkeys();
    void TakeScreenshot();
    bool ToggleWidescreen();
    // Every camera of the main scene takes the aspect ratio.
    void SetSceneCameraAspect(float aspect);
    void PauseCheck();

    // ---- Device objects (ShellDeviceObjects.cpp) -------------------------------
    void BindTuningValues();
    void SetUpViewports();
    void ChooseWidescreenEmulation();
    void ApplyGamma();
    void ChooseTextureQuality();
    void ApplyCustomFrameRateCap();
    void LogFrameStatistics();
    void SaveToggledSettings();
    void ReleaseManagers();

    // ---- Frame overlay (FrameOverlay.cpp) ----------------------------------------
    void ReadOverlayValuesOnce();
    void ClearTarget();
    void DrawTuningConsole();
    void DrawFpsLine();
    void DrawDeveloperOverlays();
    void LogVideoMemoryUse();

    // ---- Loading screen (LoadingScreen.cpp) ---------------------------------------
    void PrepareLogo();
    void DrawProgressBar(float sx, float sy, BYTE percentage);
    void FinishLoadingPicture(bool captured);
    void PumpLoadingMessages();

    // ---- Neighbours' hooks -----------------------------------------------------------
    // The user-steered camera and the overlay's camera (ShellMessages.cpp).
    bool IsControlledCameraKey(WPARAM key);
    void UpdateOverlayCamera();
    // Sounds (ShellSounds.cpp).
    void SetListenerDistanceFromMarkers();
    void ToggleSoundMute();
    void ToggleMusicMute();
    void StopMusic();
    // The run ends: the music and every sound of the process fall silent at
    // once, ahead of the teardown that lets them go.
    void SilenceAtTheEnd();
    void ReleaseDirectSound();
    // Wallpaper (../Wallpaper/WallpaperMode.cpp).
    void SetUpWallpaperObjects();
    void ResetDesktopHost();
    void CloseWallpaperWatch();
    // Puts the user's desktop back and removes the icon; once per run.
    void TearDownWallpaper();
    void ShowTrayMenu();
    // The sounds and music that play in wallpaper mode, muted while the
    // wallpaper stops or pauses (marked, so that each is undone once).
    void MuteWallpaperSounds();
    void UnmuteWallpaperSounds();
    // "\"<this program>\" /w".
    std::string ProgramAutostartCommand();

    // ---- Names and start-up ------------------------------------------------------
    std::string m_strCommandLine;
    std::string m_strProductName = "Simple";
    std::string m_strScreensaverTitle;
    std::string m_strWallpaperTitle;
    std::string m_strApplicationId = "simple";
    std::string m_strVersion = "1";
    std::string m_strTitleText;
    std::string m_strBuildHash;
    bool m_bBuildHashLoaded = false;
    bool m_bLanguageChosen = false;
    // GetCommandLineA: the start-up switches that are searched in the whole
    // process command line.
    std::string m_strProcessCommandLine;

    CInstanceControl m_Instance;
    bool m_bPaused = false;
    bool m_bPauseClockKnown = false;
    DWORD m_dwLastPauseCheck = 0;

    Node m_Settings;
    TuningControl m_Tuning;
    CLocalTimer m_AppTimer;
    Scene* m_pMainScene = nullptr;
    CRenderStateManager* m_pStateManager = nullptr;

    // ---- On-screen text ------------------------------------------------------------
    CPackedFont m_OverlayFont;
    std::unique_ptr<IOverlayText> m_pText;
    D3DXCOLOR m_TextColour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_fTextScale = 1.0f;
    std::array<float, 4> m_TextFactors{1.5f, 1.35f, 1.2f, 1.1f};
    std::unique_ptr<TuningOverlay::CConsole> m_pConsole;

    // ---- Sounds --------------------------------------------------------------------
    CMusicPlayer* m_pMusicPlayer = nullptr;
    std::vector<SoundObject*> m_Sounds;
    bool m_bSoundWanted = true;
    bool m_bMusicWanted = true;
    bool m_bSoundReady = false;
    bool m_bMusicReady = false;
    bool m_bSoundsMutedByWallpaper = false;
    bool m_bMusicMutedByWallpaper = false;

    // ---- Input -----------------------------------------------------------------------
    std::vector<Hotkey> m_Hotkeys;
    int32_t m_lastMouseX = -1;
    int32_t m_lastMouseY = -1;
    bool m_bStartSettingsAfterExit = false;
    UINT m_uReloadMessage = 0;
    int m_iShowFPS = 0;
    bool m_bShowFPSChanged = false;
    bool m_bFPSHotkeyOff = true;
    bool m_bMuteHotkeyOff = false;
    bool m_bWidescreenHotkeyOff = false;

    // ---- Picture geometry --------------------------------------------------------------
    float m_fMonitorAspect = 4.0f / 3.0f;
    float m_fTargetAspect = 1.6f;
    bool m_bWideTarget = false;
    bool m_bWidescreenEmulation = false;
    bool m_bWidescreenChanged = false;
    D3DVIEWPORT9 m_FullViewport{};
    D3DVIEWPORT9 m_LetterboxViewport{};
    float m_fGammaFactor = 1.0f;
    int m_iHighQualityTextures = 1;
    // The frame-rate cap the frame chose, put back by an unusable custom limit.
    float m_fDefaultFrameRateCap = 0.0f;

    // ---- Wallpaper -----------------------------------------------------------------------
    bool m_bAutostartOn = false;
    bool m_bAutostartWriteRequested = false;
    // "/w /a" was given.
    bool m_bAutostartSwitch = false;
    CWallpaperWatch m_WallpaperWatch;
    CTrayIcon m_TrayIcon;
    // The window whose procedure got the click; the menu's choice goes there.
    HWND m_hMenuOwner = nullptr;
    bool m_bSoundsEntryShown = true;
    bool m_bMusicEntryShown = true;
    bool m_bWallpaperTornDown = false;

    // ---- Frame overlay ---------------------------------------------------------------------
    D3DCOLOR m_ClearColour = 0xFF000000;
    bool m_bConsoleShown = true;
    bool m_bOverlayValuesRead = false;
    bool m_bEnableControl = false;
    float m_fShadowShiftX = 1.0f;
    float m_fShadowShiftY = 1.0f;
    D3DXCOLOR m_LogoColour{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bFirstFrame = true;

    // ---- Loading screen ----------------------------------------------------------------------
    unsigned m_uLoadingCounter = 0;
    unsigned m_uLoadingTotal = 0;
    bool m_bCaptureLoadingScreen = true;
    bool m_bLoading = false;
    // A close request that came while loading; honoured once loading is over.
    bool m_bCloseAfterLoading = false;
    LoadingScreenState m_Loading;

    // ---- Hotkey help ----------------------------------------------------------------------------
    std::unique_ptr<CLocalTimer> m_pHelpTimer;
    bool m_bHelpFirstCall = true;
    float m_fHelpLastDelay = 0.0f;
    float m_fHelpLastDuration = 7.0f;
};

// Where the renderer's registry values live: the hive and the maker's key
// under it ("Software\Quorvatek"); the settings tree is the key named after
// the screensaver title below that. Process-wide, because the crash hooks
// need it with no application object at hand; tests point it at a key of
// their own.
struct ShellRegistryLocation
{
    HKEY hive = HKEY_LOCAL_MACHINE;
    std::string companyKey = "Software\\Quorvatek";
    // The screensaver title, copied at start-up ("key text").
    std::string keyText;

    std::string SettingsKey() const { return companyKey + "\\" + keyText; }
};
ShellRegistryLocation& ShellRegistry();

// Raw values under the maker's key, read in every form that plainly means
// what the reader wants. A missing value reads as nothing without a word; a
// value that is there in a form the reader cannot use reads as nothing too,
// with one log line naming the value and why it was refused.
// A text as UTF-8 (REG_SZ, or REG_EXPAND_SZ expanded); empty when missing or
// refused.
std::string ReadCompanyValue(const char* valueName);
// A switch: a text as SwitchFromText reads it, or a REG_DWORD or REG_QWORD,
// on when not 0.
std::optional<bool> ReadCompanySwitch(const char* valueName);
// A whole number: a text as WholeNumberFromText reads it, or a REG_DWORD or
// REG_QWORD.
std::optional<long long> ReadCompanyNumber(const char* valueName);

// The scene visits of the shell: a camera takes the aspect ratio (and
// rebuilds its projection); a geometry object loses its own ambient colour.
// Other nodes are left alone.
void SetCameraAspectVisitor(Object* node, float aspect);
void ClearAmbientOverrideVisitor(Object* node);

// ---- Rules of the shell, kept apart so they can be checked on their own -------

// The per-width factor of the on-screen texts.
float TextWidthFactor(UINT backBufferWidth, const std::array<float, 4>& factors);

// The letterbox: the centred rectangle of the target aspect on a screen of
// the given pixel size whose physical aspect is monitorAspect.
D3DVIEWPORT9 LetterboxViewport(const D3DVIEWPORT9& full, float targetAspect, float monitorAspect);

// An entry of the gamma ramp for the factor (GammaControl / 100 + 0.5).
int GammaEntry(WORD entry, double factor);

// The highest "CustomFPSLimit" taken. The limiter counts whole milliseconds
// and the loop waits at least one between frames, so no cap above 1000 can be
// told from 1000; a larger number (2147483648 was seen) means "no limit",
// which this is.
constexpr long long kMaxCustomFrameRate = 1000;
// The frame-rate cap a "CustomFPSLimit" number asks for: the number, at most
// kMaxCustomFrameRate, when it is at least 1; else 0 (use the frame's
// default).
float CustomFrameRateCap(long long value);

// A switch's text, blanks around it and letter case aside: "true", "yes",
// "on" and any whole number other than 0 ("1", "01") are on; "false", "no",
// "off", 0 in any spelling and an empty text are off; any other text is no
// switch (nothing).
std::optional<bool> SwitchFromText(const std::string& text);

// "de", "fr" or "ru" for exactly "3: de", "3: fr", "3: ru"; "en" otherwise.
std::string LanguageFromSetting(const std::string& value);

// Whether the parent of the process with ownId is an "explorer.exe", by the
// one walk over the process list that start-up makes.
bool IsParentExplorer(const std::vector<CD3DAppSystem::ProcessEntry>& processes, DWORD ownId);

// The settings program: in the first of the folders that holds it (the
// renderer's own, then the system folder), the title with blanks made
// underscores when the system drive is NTFS and that file exists, else the
// title as it is; both with ".scr". When no folder holds either, the name in
// the last folder (its start then fails and says so). Folders may end in a
// backslash or not; empty ones are skipped.
std::string SettingsProgramPath(const std::vector<std::string>& folders, const std::string& fileSystem,
                                const std::string& title, const std::function<bool(const std::string&)>& exists);

// The folder of the log when LogsRootDir is empty: in the user's local
// application data, which a normal user can write (the temporary folder when
// the system names none). UTF-8, with its final backslash.
std::string DefaultLogFolder();
// The folders a run's log may go to, best first: LogsRootDir (UTF-8) when it
// is set, the default folder, the temporary folder; each once, with its
// final backslash.
std::vector<std::string> LogFolders(const std::string& logsRootDir);
// The log file of a run whose folder can be used: in LogsRootDir when it is
// set, else in the default folder; product name plus ".log".
std::string LogFilePath(const std::string& logsRootDir, const std::string& productName);
// The name of a run's log file without its ".log": the product name, with
// " Wallpaper" for the wallpaper, whose log a screensaver run beside it must
// leave alone.
std::string LogBaseName(const std::string& productName, bool wallpaperMode);
// Opens the run's log in the first of those folders that can be used; the
// file's first lines name the folders passed over and why (Utils/Log.h).
bool OpenRunLog(CLogFile& log, const std::string& logsRootDir, const std::string& productName);
// The log file a run most likely wrote: of the log files in those folders
// (full paths only), the one written last (LogFilePath when there is none).
std::string WrittenLogPath(const std::string& logsRootDir, const std::string& productName);

// The loading screen's line: the pattern with "%.1i" replaced by the
// percentage and "%%" by "%" (the pattern is never used as a format).
std::string LoadingLine(const std::string& pattern, int percentage);

// The build's processor architecture as the banner states it.
const char* BuildArchitecture();
