/*
 * Puts a scripted application and its fixture between the shell and the machine. The application
 * replaces loading and per-frame update with steps a test sets beforehand and notes what it was
 * asked to do. The fixture points the shell's registry location at a scratch key before an
 * application exists, builds the application on first use and undoes both in TearDown. Values a
 * constructor reads must therefore be written before the first call of Shell.
 */
#include "ShellTestSupport.h"

#include "D3DApplication/Shell/OnScreenMessages.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Report/CrashCapture.h"

namespace ShellTest
{
CTestShellApp::CTestShellApp(const std::string& commandLine) : CScreensaverApp(commandLine) {}

HRESULT CTestShellApp::ChooseInitialSettings()
{
    const HRESULT chosen = CScreensaverApp::ChooseInitialSettings();
    if (windowedOverride)
        m_bWindowed = true;
    return chosen;
}

HRESULT CTestShellApp::UpdateFrame()
{
    m_fFadeLevel = fadeLevel;
    return S_OK;
}

HRESULT CTestShellApp::LoadScene()
{
    notes.push_back("LoadScene");
    // Set before the first step, so progress is measured against the scripted total. The steps
    // count from 0, and the callback runs after the step is reported.
    m_uLoadingTotal = loadingTotal;
    for (unsigned step = 0; step < loadingSteps; ++step)
    {
        OnLoadingProgress(step, loadingTotal);
        if (onLoadingStep)
            onLoadingStep(*this, step);
    }
    return S_OK;
}

void ShellFixture::SetUp()
{
    AppFixture::SetUp();
    // Saved before it is overwritten; the location is global and TearDown puts it back.
    m_savedLocation = ShellRegistry();
    ShellRegistry().hive = m_key.Hive();
    ShellRegistry().companyKey = m_key.Path();
    SetCompanyValue("DisableLogging", "1");
    OnScreenMessages::SetInstance(nullptr);
}

void ShellFixture::TearDown()
{
    if (m_shell && m_shell->GetDevice())
        m_shell->DestroyEnvironment();
    m_shell.reset();
    // The hooks a start-up installed must not reach the frame's tests.
    CrashHook = nullptr;
    PreSendHook = nullptr;
    CDebugInfo::SetInstance(nullptr);
    OnScreenMessages::SetInstance(nullptr);
    ShellRegistry() = m_savedLocation;
    AppFixture::TearDown();
}

CTestShellApp& ShellFixture::Shell(const std::string& commandLine)
{
    // The command line counts on the first call alone; later calls return the existing application
    // whatever they pass.
    if (!m_shell)
        m_shell = std::make_unique<CTestShellApp>(commandLine);
    return *m_shell;
}

CTestShellApp& ShellFixture::WindowedShell()
{
    CTestShellApp& app = Shell();
    app.windowedOverride = true;
    app.m_dwCreationWidth = 640;
    app.m_dwCreationHeight = 480;
    return app;
}

HRESULT ShellFixture::CreateShell()
{
    return Shell().Create(GetModuleHandleA(nullptr));
}

void ShellFixture::CloseShell()
{
    SendMessageA(Shell().m_hWnd, WM_CLOSE, 0, 0);
}

void ShellFixture::SetCompanyValue(const std::string& name, const std::string& text)
{
    ASSERT_TRUE(m_key.SetRaw(name, REG_SZ, text));
}

void ShellFixture::SetSetting(const std::string& name, const std::string& text)
{
    // The added '\0' becomes part of the text: "2: 1" is handed over as five characters.
    ASSERT_TRUE(m_key.SetRaw(name, REG_SZ, text + '\0', "Simple 3D Screensaver"));
}

std::string ShellFixture::SettingsKeyPath() const
{
    return m_key.Sub("Simple 3D Screensaver");
}
}  // namespace ShellTest
