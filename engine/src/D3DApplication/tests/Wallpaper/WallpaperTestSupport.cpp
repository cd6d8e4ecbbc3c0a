/*
 * Gives wallpaper tests a desktop they can script, and puts the real settings back afterwards. The
 * recording desktop answers composition and notification-area calls from its fields, while
 * wallpaper, colour and window calls go on to the CDesktopSystem base and really take effect. The
 * other helpers work by lifetime: wallpaper, colour and registry locations are changed on
 * construction and restored on destruction. Fake renderers write into a log they share with their
 * factory object, so a test can read what was drawn after a renderer is gone.
 */
#include "WallpaperTestSupport.h"

#include <cstring>

#include "System/ChildProcess.h"
#include "Utils/Autostart.h"
#include "Utils/Registry.h"

namespace WallpaperTest
{
bool CRecordingDesktop::SwitchComposition(bool on)
{
    // Recorded before the outcome is decided, so a refused switch shows up too; composition then
    // keeps its old value.
    compositionSwitches.push_back(on);
    if (compositionSwitchWorks)
        composition = on;
    return compositionSwitchWorks;
}

bool CRecordingDesktop::NotifyIcon(DWORD message, NOTIFYICONDATAA& record)
{
    iconCalls.push_back({message, record});
    if (iconAnswers.empty())
        return true;
    // Each call uses up one answer from the front: with {false, true} the first call fails, the
    // second succeeds, and the third finds the list empty and succeeds.
    const bool answer = iconAnswers.front();
    iconAnswers.erase(iconAnswers.begin());
    return answer;
}

void CRecordingDesktop::SendToProgman(HWND progman, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs)
{
    CDesktopSystem::SendToProgman(progman, message, wParam, lParam,
                                  timeoutMs == 0 ? 0 : static_cast<UINT>(TestSupport::kProgramStepMs));
}

void CRecordingDesktop::HideWindow(HWND window)
{
    hiddenWindows.push_back(window);
    CDesktopSystem::HideWindow(window);
}

bool CRecordingDesktop::SetBackgroundColour(COLORREF colour)
{
    if (onSetBackgroundColour)
        onSetBackgroundColour(colour);
    return CDesktopSystem::SetBackgroundColour(colour);
}

std::vector<DWORD> CRecordingDesktop::IconMessages() const
{
    std::vector<DWORD> messages;
    for (const IconCall& call : iconCalls)
        messages.push_back(call.message);
    return messages;
}

KeptDesktop::KeptDesktop()
{
    // A plain CDesktopSystem, not the installed one, so a recording desktop neither sees nor
    // alters the saving and restoring.
    CDesktopSystem real;
    m_wallpaper = real.GetWallpaper();
    m_colour = real.GetBackgroundColour();
}

KeptDesktop::~KeptDesktop()
{
    CDesktopSystem real;
    if (real.GetWallpaper() != m_wallpaper)
        real.SetWallpaper(m_wallpaper);
    if (real.GetBackgroundColour() != m_colour)
        real.SetBackgroundColour(m_colour);
}

namespace
{
// A one-pixel picture in the key colour.
std::string Bitmap()
{
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    // 14 + 40 = 54 bytes of headers, then one row: three bytes for the 24-bit pixel, padded to
    // four, 58 in all.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + 4;
    info.biSize = sizeof(info);
    info.biWidth = 1;
    info.biHeight = 1;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    bytes.append("\x10\x00\x10\x00", 4);
    return bytes;
}
}  // namespace

// m_kept is the first member, so it has saved the old desktop before this body changes it, and it
// is destroyed last, after the temporary folder.
UserDesktop::UserDesktop() : m_background(RenderToDesktop().GetBackgroundFile())
{
    m_wallpaper = NewPicture("Lake.bmp");
    CDesktopSystem real;
    real.SetWallpaper(m_wallpaper);
    real.SetBackgroundColour(kColour);
    // Remembered so that the destructor deletes only a picture made here and leaves an installed
    // one alone.
    m_madeBackground = GetFileAttributesA(m_background.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (m_madeBackground)
        TestSupport::WriteFileBytes(m_background, Bitmap());
}

UserDesktop::~UserDesktop()
{
    if (m_madeBackground)
        DeleteFileA(m_background.c_str());
}

std::string UserDesktop::NewPicture(const std::string& name) const
{
    const std::string path = m_folder.File(name);
    TestSupport::WriteFileBytes(path, Bitmap());
    return path;
}

ScratchWallpaperRegistry::ScratchWallpaperRegistry() : m_saved(WallpaperRegistry())
{
    WallpaperRegistry().userHive = m_key.Hive();
    WallpaperRegistry().desktopKey = m_key.Sub("Desktop");
    WallpaperRegistry().runKey = m_key.Sub("Run");
    // The desktop key exists on every system.
    SetDesktopValue("WallPaper", "C:\\Users\\Public\\Pictures\\Lake.bmp");
}

ScratchWallpaperRegistry::~ScratchWallpaperRegistry()
{
    WallpaperRegistry() = m_saved;
}

bool ScratchWallpaperRegistry::DesktopValue(const std::string& name, std::string& text) const
{
    text = m_key.GetText(name, "Desktop");
    return text != "<missing>";
}

void ScratchWallpaperRegistry::SetDesktopValue(const std::string& name, const std::string& text) const
{
    m_key.SetRaw(name, REG_SZ, text + '\0', "Desktop");
}

bool ScratchWallpaperRegistry::RunValue(std::string& text) const
{
    text = m_key.GetText(kAutostartValueName, "Run");
    return text != "<missing>";
}

void ScratchWallpaperRegistry::SetRunValue(const std::string& text) const
{
    m_key.SetRaw(kAutostartValueName, REG_SZ, text + '\0', "Run");
}

void ScratchWallpaperRegistry::RemoveRunValue() const
{
    // Takes away the whole Run subkey with everything in it, not just the autostart value.
    RegDeleteTreeA(m_key.Hive(), m_key.Sub("Run").c_str());
}

HRESULT CFakeDesktopRenderer::Draw(const DesktopFrame& frame)
{
    std::vector<DWORD> pixels;
    pixels.reserve(static_cast<std::size_t>(frame.width) * frame.height);
    for (UINT y = 0; y < frame.height; ++y)
    {
        // The signed cast keeps a negative pitch negative; multiplying the unsigned y by it
        // directly would wrap.
        const BYTE* row = frame.pixels + static_cast<std::ptrdiff_t>(y) * frame.pitch;
        for (UINT x = 0; x < frame.width; ++x)
        {
            DWORD pixel = 0;
            std::memcpy(&pixel, row + x * 4, sizeof(pixel));
            pixels.push_back(pixel);
        }
    }
    m_log->frames.push_back(std::move(pixels));
    m_log->widths.push_back(frame.width);
    m_log->heights.push_back(frame.height);
    ++m_log->draws;
    m_log->calls.push_back("Draw");
    return S_OK;
}

HRESULT CFakeDesktopRenderer::SetColorKey(COLORREF key)
{
    m_log->keys.push_back(key);
    m_log->calls.push_back("SetColorKey");
    return S_OK;
}

FakeRendererFactory::FakeRendererFactory(HRESULT result)
{
    // The lambda holds this, so the object must outlive every use of the factory; its destructor
    // uninstalls it. Failed set-ups count in created as well.
    SetDesktopRendererFactory([this, result](UINT, UINT, HRESULT& outcome) -> std::unique_ptr<DesktopRenderer> {
        ++created;
        outcome = result;
        if (FAILED(result))
            return nullptr;
        return std::make_unique<CFakeDesktopRenderer>(log);
    });
}

CWallpaperTestApp& WallpaperFixture::Wallpaper(const std::string& commandLine)
{
    // Only the first call's command line counts; later calls return the same shell whatever they
    // pass.
    if (!m_shell)
        m_shell = std::make_unique<CWallpaperTestApp>(commandLine);
    return static_cast<CWallpaperTestApp&>(*m_shell);
}

HRESULT WallpaperFixture::CreateWallpaper()
{
    return Wallpaper().Create(GetModuleHandleA(nullptr));
}
}  // namespace WallpaperTest
