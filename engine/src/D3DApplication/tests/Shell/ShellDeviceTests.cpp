// The shell's device objects on the fake system: default device states by
// capabilities, the overlay font and its scale, the choices made once the
// device exists (widescreen, letterbox, gamma, texture quality, frame-rate
// limit, FPS line) and the teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Devices/TestDevice.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/TextureLoading.h"
#include "ShellTestSupport.h"
#include "TestPaths.h"
#include "Utils/SystemFunctions.h"
#include "Utils/Log.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace ShellTest
{
namespace
{
// Tests here set the registry and the fake adapter first and then create the shell. Those that run
// several cases build a new shell for each one and tear it down before the next, so that no device
// or setting is carried over.
class ShellDevice : public ShellFixture
{
protected:
    // A fake adapter whose desktop is the given size.
    void UseDesktop(UINT width, UINT height)
    {
        // The size is given to both the adapter's current mode and the first system display, so
        // the two sources agree on the desktop. The function writes a setting too, so a test that
        // wipes the settings has to do that before calling it.
        TestSupport::FakeDirect3DOptions options;
        options.adapters[0].modes = {Mode(640, 480), Mode(width, height)};
        options.adapters[0].currentMode = Mode(width, height);
        UseDirect3D(options);
        m_system.displays[0].width = width;
        m_system.displays[0].height = height;
        SetSetting("UseDesktopRes", "2: 1");
    }

    int Setting(const std::string& name) { return Shell().Settings().GetValue(name).GetInt(); }
};

// ---------------------------------------------------------------- default states

TEST_F(ShellDevice, TextureFiltersFollowTheCapsAndTheSetting)
{
    constexpr DWORD kAllFilters = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFANISOTROPIC |
                                  D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT |
                                  D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
    constexpr DWORD kPointOnly = D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT;
    struct Case
    {
        const char* name;
        DWORD filterCaps;
        DWORD textureCaps;
        DWORD deviceId;
        const char* disableAnisotropy;
        DWORD mag, min, mip;  // 0: the sampler state is not sent
    };
    // In the stored settings the prefix "2:" marks a number and "3:" a text, which is why "3: 1"
    // leaves anisotropic filtering on. The best filter the caps offer is taken, except that device
    // 0x0028 gets point mips although its caps include linear ones.
    const Case cases[] = {
        {"everything", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x1234, nullptr, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC,
         D3DTEXF_LINEAR},
        {"anisotropy switched off", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x1234, "2: 1", D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DTEXF_LINEAR},
        {"a text does not switch it off", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x1234, "3: 1", D3DTEXF_ANISOTROPIC,
         D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {"adapter without linear mips", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x0028, nullptr, D3DTEXF_ANISOTROPIC,
         D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {"no mipmaps", kAllFilters, 0, 0x1234, nullptr, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, 0},
        {"point only", kPointOnly, D3DPTEXTURECAPS_MIPMAP, 0x1234, nullptr, D3DTEXF_POINT, D3DTEXF_POINT,
         D3DTEXF_POINT},
        {"no filter at all", 0, D3DPTEXTURECAPS_MIPMAP, 0x1234, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Settings of the previous case would otherwise remain, and a null disableAnisotropy must
        // mean that the value is absent.
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        if (c.disableAnisotropy)
            SetSetting("DisableAnisotropicFiltering", c.disableAnisotropy);
        auto device = TestSupport::CTestDevice::CreateFake();
        CRenderStateManager* states = CRenderStateManager::Instance();
        states->SetDevice(device.Get());
        CTestShellApp app;
        app.ReadSettings();
        // The caps and the device id are filled in by hand because no environment is created here.
        // SetDefaultStates reads them, so they must be in place before it runs.
        app.m_d3dCaps.TextureFilterCaps = c.filterCaps;
        app.m_d3dCaps.TextureCaps = c.textureCaps;
        app.m_Adapters[0].identifier.DeviceId = c.deviceId;
        // Drops the calls recorded so far, so that only those of SetDefaultStates are compared.
        device->ClearRecord();
        app.SetDefaultStates();

        const auto sent = [&](DWORD type) {
            std::vector<std::string> texts;
            // The type is searched for between two commas, which only the middle argument has. A
            // sampler number or a value equal to the type therefore does not match.
            for (const std::string& text : device->Texts("SetSamplerState"))
                if (text.find(FormatString(", %lu, ", type)) != std::string::npos)
                    texts.push_back(text);
            return texts;
        };
        const std::pair<DWORD, DWORD> expected[] = {
            {D3DSAMP_MAGFILTER, c.mag}, {D3DSAMP_MINFILTER, c.min}, {D3DSAMP_MIPFILTER, c.mip}};
        for (const auto& [type, filter] : expected)
        {
            std::vector<std::string> wanted;
            // The manager skips values the cache already holds (point for
            // magnification and minification on a new device).
            const DWORD startValue = type == D3DSAMP_MIPFILTER ? 0 : D3DTEXF_POINT;
            // With "point only", magnification and minification record no call because the cache
            // already holds point, while the mip filter starts at 0 and is sent for all eight
            // samplers.
            if (filter != 0 && filter != startValue)
                for (DWORD sampler = 0; sampler < 8; ++sampler)
                    wanted.push_back(FormatString("SetSamplerState(%lu, %lu, %lu)", sampler, type, filter));
            EXPECT_EQ(sent(type), wanted) << "sampler state " << type;
            // The cached value is checked even where no call was recorded, which shows that a
            // skipped call still leaves the wanted filter in place.
            for (DWORD sampler = 0; filter != 0 && sampler < 8; ++sampler)
            {
                EXPECT_EQ(states->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type)), filter);
            }
        }
        // The manager is a shared instance and outlives the local device, so it is detached before
        // the device goes out of scope.
        states->SetDevice(nullptr);
    }
}

TEST_F(ShellDevice, RenderStatesEveryPassAssumes)
{
    auto device = TestSupport::CTestDevice::CreateFake();
    CRenderStateManager* states = CRenderStateManager::Instance();
    states->SetDevice(device.Get());
    CTestShellApp app;
    app.SetDefaultStates();
    // These are checked by their value on the device and not by recorded calls, since the manager
    // leaves out calls for values it already holds.
    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},       {D3DRS_DITHERENABLE, FALSE},   {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},          {D3DRS_LIGHTING, TRUE},        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},       {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},  {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},         {D3DRS_ALPHATESTENABLE, TRUE}, {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& [state, value] : expected)
    {
        // The start value matches none of the expected ones, so a read that leaves it untouched
        // cannot pass for FALSE or 0.
        DWORD onDevice = 0xDEADBEEF;
        device->Fake()->GetRenderState(state, &onDevice);
        EXPECT_EQ(onDevice, value) << CRenderStateManager::GetRenderStateName(state);
    }
    EXPECT_TRUE(app.Tuning().HasValue("MipMapNumber")) << "made with 0 when the control file lacks it";
    states->SetDevice(nullptr);
}

// ---------------------------------------------------------------- overlay font

TEST_F(ShellDevice, TextScaleFollowsTheBackBuffer)
{
    ASSERT_EQ(CreateShell(), S_OK);
    CTestShellApp& app = Shell();
    const float lineHeight = static_cast<float>(app.m_OverlayFont.GetLineHeight());
    ASSERT_GT(lineHeight, 0.0f);
    // The smaller the screen, the larger the factor, so text stays readable. At 640 x 480 a line
    // is 0.625 x 15 x 1.5 = 14.06 pixels high, at 1024 x 768 it is 18 and at 1920 x 1080 about
    // 21.1.
    const std::pair<UINT, UINT> sizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
    const float factors[] = {1.5f, 1.35f, 1.2f, 1.1f, 1.0f};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
    {
        app.m_d3dpp.BackBufferWidth = sizes[i].first;
        app.m_d3dpp.BackBufferHeight = sizes[i].second;
        app.m_fHeightScale = static_cast<float>(sizes[i].second) / 768.0f;
        // The size and height scale have to be set first, as the text scale is worked out from
        // them in this call.
        app.SetUpOverlayFont();
        // A line of text is 15 layout pixels high, times the width factor.
        EXPECT_FLOAT_EQ(app.m_fTextScale * lineHeight, app.m_fHeightScale * 15.0f * factors[i]) << sizes[i].first;
    }
    const float grey = 110.0f / 255.0f;
    EXPECT_FLOAT_EQ(app.m_TextColour.r, grey);
    EXPECT_FLOAT_EQ(app.m_TextColour.a, 1.0f);
}

// "ru" takes the Cyrillic font from the resources; other languages take a
// font file of the current folder before the resource.
TEST_F(ShellDevice, OverlayFontByLanguage)
{
    ASSERT_EQ(CreateShell(), S_OK);
    CPackedFont latin;
    CPackedFont cyrillic;
    ASSERT_TRUE(latin.LoadFromResource("NEWFONT.FNT"));
    ASSERT_TRUE(cyrillic.LoadFromResource("RUSFONT.FNT"));
    // The advance width of one glyph serves as a fingerprint to tell which font was loaded. This
    // works only while the two fonts differ there, hence the ASSERT below.
    const auto glyphWidth = [](const CPackedFont& font) { return font.GetGlyph(0xC6).xadvance; };
    ASSERT_NE(glyphWidth(latin), glyphWidth(cyrillic)) << "the two fonts must tell apart";

    TestSupport::ScopedTempDir folder;
    std::string cyrillicBytes;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, "RUSFONT.FNT", MAKEINTRESOURCEA(10));
    ASSERT_NE(resource, nullptr);
    // The resource bytes belong to the module and need no release. They are copied into a string
    // so that they can be written out as a font file.
    cyrillicBytes.assign(static_cast<const char*>(LockResource(LoadResource(module, resource))),
                         SizeofResource(module, resource));
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(previous), previous);
    // An empty temporary folder becomes the current one, so a font file lying in the real working
    // folder cannot affect the first check.
    SetCurrentDirectoryA(folder.Path().c_str());

    CTestShellApp& app = Shell();
    app.SetUpOverlayFont();
    EXPECT_EQ(glyphWidth(app.m_OverlayFont), glyphWidth(latin)) << "English without a file: the resource";
    // The Cyrillic font is stored under the name of the Latin one, so its glyph width proves that
    // the file was used and not the resource.
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("newfont.fnt"), cyrillicBytes));
    app.SetUpOverlayFont();
    EXPECT_EQ(glyphWidth(app.m_OverlayFont), glyphWidth(cyrillic)) << "English: the file beats the resource";
    // The file no longer holds the Cyrillic font, so the same width in the last check can only
    // come from the resource.
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("newfont.fnt"), std::string()));
    SetSetting("Language", "3: ru");
    app.SetUpOverlayFont();
    EXPECT_EQ(glyphWidth(app.m_OverlayFont), glyphWidth(cyrillic)) << "Russian: the Cyrillic resource";
    // Windows does not remove a folder that is a process's current one, so this has to come before
    // the temporary folder is cleaned up at the end of the scope.
    SetCurrentDirectoryA(previous);
}

// ---------------------------------------------------------------- device objects

TEST_F(ShellDevice, WidescreenEmulationAndLetterbox)
{
    struct Case
    {
        const char* name;
        UINT width, height;
        const char* aspectSetting;
        const char* widescreen;
        bool emulation, wideTarget, hotkeyOff;
        float monitorAspect;
        D3DVIEWPORT9 letterbox;
    };
    // The letterbox is a centred 16:10 picture. A 4:3 monitor showing 1920 x 1080 needs 1080 x
    // (4/3) / 1.6 = 900 rows, leaving bars of 90. A true 16:9 screen needs 1080 x 1.6 = 1728
    // columns, leaving 96 at each side. Three monitors keep a 3840 wide picture, two thirds of the
    // full width.
    const Case cases[] = {
        {"4:3 monitor driven at 16:9", 1920, 1080, "2: 1", "2: 1", true, false, false, 1.6f,
         {0, 90, 1920, 900, 0.0f, 1.0f}},
        {"desktop aspect on a 16:9 desktop", 1920, 1080, "2: 4", "2: 1", false, false, true, 1.7777778f,
         {96, 0, 1728, 1080, 0.0f, 1.0f}},
        {"desktop aspect on a 5:4 desktop", 1280, 1024, "2: 4", "2: 1", true, false, false, 1.6f,
         {0, 112, 1280, 800, 0.0f, 1.0f}},
        {"emulation not asked for", 1280, 1024, "2: 0", "2: 0", false, false, false, 1.25f,
         {0, 112, 1280, 800, 0.0f, 1.0f}},
        {"three monitors side by side", 5760, 1080, "2: 4", "2: 0", false, true, true, 3.5555556f,
         {960, 0, 3840, 1080, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The wipe comes before UseDesktop, which stores UseDesktopRes and would lose it
        // otherwise.
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        UseDesktop(c.width, c.height);
        SetSetting("MonitorAspectRatio", c.aspectSetting);
        SetSetting("WidescreenMode", c.widescreen);
        m_shell = std::make_unique<CTestShellApp>();
        ASSERT_EQ(CreateShell(), S_OK);
        CTestShellApp& app = Shell();
        // Confirms that the back buffer took the desktop's size; the letterbox numbers below mean
        // nothing at another resolution.
        ASSERT_EQ(app.m_FullViewport.Width, c.width);
        EXPECT_EQ(app.m_bWidescreenEmulation, c.emulation);
        EXPECT_EQ(app.m_bWideTarget, c.wideTarget);
        EXPECT_EQ(app.m_bWidescreenHotkeyOff, c.hotkeyOff);
        // With emulation on, the aspect is 1.6 whatever the monitor is. Without it the monitor's
        // own shape counts, such as 1280 / 1024 = 1.25, or 3840 / 1080 = 3.56 for the wide target.
        EXPECT_FLOAT_EQ(app.m_fMonitorAspect, c.monitorAspect);
        const D3DVIEWPORT9& box = app.m_LetterboxViewport;
        EXPECT_EQ(box.X, c.letterbox.X);
        EXPECT_EQ(box.Y, c.letterbox.Y);
        EXPECT_EQ(box.Width, c.letterbox.Width);
        EXPECT_EQ(box.Height, c.letterbox.Height);
        app.DestroyEnvironment();
        m_shell.reset();
    }
}

TEST_F(ShellDevice, GammaRampOnlyAwayFromTheMiddle)
{
    // The factor is 0.5 plus a hundredth of the setting: 100 gives 1.5 and 0 gives 0.5. At 50 it
    // would be 1, which changes nothing, so no ramp is set. A text such as "3: 80" counts as 0.
    const std::pair<const char*, std::vector<double>> cases[] = {
        {"2: 50", {}}, {"2: 100", {1.5}}, {"2: 0", {0.5}}, {"3: 80", {0.5}}};
    for (const auto& [setting, factors] : cases)
    {
        SCOPED_TRACE(setting);
        SetSetting("GammaControl", setting);
        // The record is kept by the fake system, which outlives each shell, so the factors of the
        // previous case are cleared first.
        m_system.gammaFactors.clear();
        m_shell = std::make_unique<CTestShellApp>();
        ASSERT_EQ(CreateShell(), S_OK);
        EXPECT_EQ(m_system.gammaFactors, factors);
        Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

TEST_F(ShellDevice, TextureQualityAndTheSizeModifier)
{
    struct Case
    {
        const char* graphicsQuality;
        const char* highQuality;
        int expected;
    };
    // GraphicsQuality decides when it is present, with 1 giving low and 2 giving high textures
    // even against HighQualityTextures. The older-style pair without it falls back on
    // HighQualityTextures.
    const Case cases[] = {{"2: 1", "2: 1", 0}, {"2: 2", "2: 0", 1}, {nullptr, "2: 0", 0}, {nullptr, "2: 1", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.graphicsQuality ? c.graphicsQuality : "-") + " / " + c.highQuality);
        RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath().c_str());
        if (c.graphicsQuality)
            SetSetting("GraphicsQuality", c.graphicsQuality);
        SetSetting("HighQualityTextures", c.highQuality);
        m_shell = std::make_unique<CTestShellApp>();
        ASSERT_EQ(CreateShell(), S_OK);
        EXPECT_EQ(Shell().m_iHighQualityTextures, c.expected);
        unsigned width = 512;
        unsigned height = 255;
        Shell().ModifyTextureSize("wood.dds", width, height);
        // Low quality halves each side with whole-number division, so 255 becomes 127. High
        // quality leaves both sides as they are.
        EXPECT_EQ(width, c.expected ? 512u : 256u);
        EXPECT_EQ(height, c.expected ? 255u : 127u);
        Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

TEST_F(ShellDevice, CustomFrameRateLimitInScreensaverModeOnly)
{
    // The fake monitor runs at 60 Hz: the frame's own cap is 30.
    const std::pair<const char*, float> cases[] = {
        {nullptr, 30.0f}, {"40", 40.0f}, {"0", 30.0f}, {"-5", 30.0f}, {"fast", 30.0f}};
    for (const auto& [text, cap] : cases)
    {
        SCOPED_TRACE(text ? text : "absent");
        // Company values are stored apart from the settings and outlast the shell, so the value is
        // deleted to make the "absent" case real.
        RegDeleteKeyValueA(HKEY_CURRENT_USER, ShellRegistry().companyKey.c_str(), "CustomFPSLimit");
        if (text)
            SetCompanyValue("CustomFPSLimit", text);
        m_shell = std::make_unique<CTestShellApp>();
        ASSERT_EQ(CreateShell(), S_OK);
        EXPECT_EQ(Shell().m_fFrameRateCap, cap);
        Shell().DestroyEnvironment();
        m_shell.reset();
    }
}

TEST_F(ShellDevice, FpsLineShownOnlyWhenOffered)
{
    SetSetting("ShowFPS", "2: 1");
    ASSERT_EQ(CreateShell(), S_OK);
    // The stored 1 is overruled while the shell runs, because the user would have no key to switch
    // the line off.
    EXPECT_EQ(Shell().m_iShowFPS, 0) << "the F key is not offered without EnableShowFPS";
    Shell().DestroyEnvironment();
    m_shell.reset();
    SetCompanyValue("EnableShowFPS", "1");
    ASSERT_EQ(CreateShell(), S_OK);
    // ShowFPS is not written again, so the stored 1 must have survived the teardown of the first
    // shell, which itself ran with 0.
    EXPECT_EQ(Shell().m_iShowFPS, 1);
    EXPECT_EQ(Shell().m_Hotkeys.front().keyText, "F1");
}

// A reset discards the device's states: they are put back, and the clock
// that the lost device stopped runs again.
TEST_F(ShellDevice, RestoreResetsTheDeviceAndPutsTheStatesBack)
{
    ASSERT_EQ(CreateShell(), S_OK);
    CTestShellApp& app = Shell();
    CRenderStateManager* states = CRenderStateManager::Instance();
    ASSERT_EQ(states->GetRenderState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
    // Clears what creating the shell recorded, so that the counts below belong to the restore
    // alone.
    m_system.journal.clear();
    EXPECT_EQ(app.RestoreDeviceObjects(), S_OK);
    EXPECT_EQ(Device()->Count("Reset"), 1u);
    EXPECT_EQ(m_system.Count("StartApplicationTimer"), 1u);
    DWORD onDevice = 0;
    Device()->Fake()->GetRenderState(D3DRS_ALPHAFUNC, &onDevice);
    // Device and cache are both checked. If the cache kept its old values through a reset, the
    // manager would skip the calls, and the device would be left at its default of D3DCMP_ALWAYS.
    EXPECT_EQ(onDevice, DWORD(D3DCMP_GREATER));
    EXPECT_EQ(states->GetRenderState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));

    // A reset that fails keeps the clock stopped; the states are set again all the same.
    states->SetSleepFunction([](DWORD) {});
    // The sleep function was replaced by an empty one just before, so waiting on a lost device
    // costs the test no time.
    Device()->Fail("Reset", D3DERR_DEVICELOST);
    m_system.journal.clear();
    // The result is S_OK although the reset failed, so a caller cannot learn of the failure from
    // it. The missing timer start is the visible difference.
    EXPECT_EQ(app.RestoreDeviceObjects(), S_OK);
    EXPECT_EQ(m_system.Count("StartApplicationTimer"), 0u);
    // The manager is shared with other tests, so the empty sleep function must not stay behind.
    states->SetSleepFunction(nullptr);
}

TEST_F(ShellDevice, TeardownSavesWhatTheHotkeysChangedAndReleasesTheInstance)
{
    // Has to be stored before the shell is created, as the F key is not offered without it.
    SetCompanyValue("EnableShowFPS", "1");
    ASSERT_EQ(CreateShell(), S_OK);
    CTestShellApp& app = Shell();
    app.m_bFadeInShown = true;
    // The hotkey handler gets the key code itself in its pointer argument, not an address. F and W
    // each switch a mode on, and the teardown has to save both.
    EXPECT_TRUE(app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>('F'))));
    EXPECT_TRUE(app.OnHotkey(reinterpret_cast<void*>(static_cast<intptr_t>('W'))));
    ASSERT_TRUE(app.m_Instance.HoldsMutex());
    // An environment cube map a material made on this device.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(app.m_pd3dDevice->CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    RegisterCubeTexture("Chrome", cube);
    // Gives up the test's own reference, so the test itself does not keep the cube map alive
    // through the teardown.
    cube->Release();

    // The mark limits the log text examined below to what the teardown writes.
    const std::size_t mark = AppTest::LogMark();
    app.DestroyEnvironment();
    EXPECT_EQ(GetCubeTextureByName("Chrome"), nullptr) << "the device's cube maps go with it";
    const std::string log = AppTest::LogSince(mark);
    const char* steps[] = {"Deleting resources...\n", "Delete m_pMainScene\n", "Delete sounds\n",
                           "Releasing DirectSound\n", "Releasing managers\n", "Deleting resources completed\n"};
    std::size_t at = 0;
    for (const char* step : steps)
    {
        // Each search begins where the previous step was found, which checks the order as well as
        // the presence. After a miss the position stays put, so the remaining steps are still
        // tested.
        const std::size_t found = log.find(step, at);
        EXPECT_NE(found, std::string::npos) << step;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_THAT(app.notes, testing::Contains("DeleteSounds"));
    // The mutex must be free once the environment is gone, even though the shell object itself
    // still exists.
    EXPECT_FALSE(app.m_Instance.HoldsMutex());

    // Read straight from the registry and not from the shell's settings, which shows that the
    // changes were really stored, as numbers with the "2:" prefix.
    EXPECT_EQ(m_key.GetText("ShowFPS", "Simple 3D Screensaver"), "2: 1");
    EXPECT_EQ(m_key.GetText("WidescreenMode", "Simple 3D Screensaver"), "2: 1");
}
}  // namespace
}  // namespace ShellTest
