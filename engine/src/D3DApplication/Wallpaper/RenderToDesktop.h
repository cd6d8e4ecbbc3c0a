#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "D3DApplication/Wallpaper/DesktopRenderer.h"

// Frames on the desktop without a window behind the icons: owns the desktop
// renderer and changes the user's desktop so that the frames can show (the
// wallpaper becomes "Background.bmp" in the key colour, stretched, the
// background colour becomes the key colour, composition goes off), and puts
// the user's settings back. A setting the user changed meanwhile is left as
// the user set it. Main thread only.
class RenderToDesktop
{
public:
    RenderToDesktop();
    // Puts back whatever is still changed.
    ~RenderToDesktop();
    RenderToDesktop(const RenderToDesktop&) = delete;
    RenderToDesktop& operator=(const RenderToDesktop&) = delete;

    // Remembers the user's background colour, wallpaper style and wallpaper.
    HRESULT SaveDesktop();
    // The key-colour picture as the stretched wallpaper.
    HRESULT ApplyBackground();
    // The renderer shows the frames where the key colour is; the background
    // colour becomes the key colour when it is managed.
    HRESULT ApplyColorKey();
    // E_FAIL when nothing was saved.
    HRESULT RestoreDesktop();
    // False exactly when "WallpaperStyle" reads "2".
    bool IsWallpaperStyleChanged();

    // Composition goes off while frames go to the desktop, and back on only
    // when it was on before.
    void SwitchCompositionOff();
    void SwitchCompositionBackOn();

    // The renderer that receives the frames; from then on the object is
    // initialised and manages the background colour.
    void SetActiveRenderer(std::unique_ptr<DesktopRenderer> renderer);
    DesktopRenderer* GetActiveRenderer() const { return m_pRenderer.get(); }
    HRESULT Draw(const DesktopFrame& frame);
    // Gives up the renderer (and with it DirectDraw).
    void ReleaseRenderers();
    bool IsInitialized() const { return m_bInitialized; }
    // Something of the desktop is changed and not yet put back.
    bool IsApplied() const { return m_bApplied; }
    void SetManageBackgroundColour(bool manage) { m_bManageBackgroundColour = manage; }
    const std::string& GetBackgroundFile() const { return m_strBackgroundFile; }

private:
    bool ReadStyle(std::string& style);

    bool m_bInitialized = false;
    std::unique_ptr<DesktopRenderer> m_pRenderer;
    bool m_bSaved = false;
    COLORREF m_savedColour = 0;
    std::string m_strSavedWallpaper;
    std::string m_strBackgroundFile;
    std::string m_strSavedStyle;
    // The user had no "WallpaperStyle": restoring removes ours again.
    bool m_bStyleSaved = false;
    COLORREF m_keyColour = 0;
    bool m_bManageBackgroundColour = false;
    // Something of the desktop is changed and not yet put back.
    bool m_bApplied = false;
    bool m_bCompositionSwitchedOff = false;
};
