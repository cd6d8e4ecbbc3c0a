// The frame's side of frames on the desktop without a window behind the
// icons: every picture is drawn into a render-target texture, optionally
// converted to Y, V, U by the overlay shader, read back into system memory
// and handed to the desktop renderer instead of being presented.
#include "D3DApplication/Wallpaper/DesktopRendering.h"

#include "D3DApplication/Wallpaper/OverlayRenderer.h"
#include "D3DApplication/Wallpaper/RenderToDesktop.h"
#include "D3DApplication/d3dapp.h"
#include "Graphics/D3DUtil.h"
#include "Graphics/DXUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Images/ManagedTexture.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

namespace
{
// The factory is a function-local static, so it is constructed on first use, whatever order the
// program's static objects start in. While it is empty, CreateDesktopRenderer falls back to the
// overlay.
DesktopRendererFactory& InstalledFactory()
{
    static DesktopRendererFactory factory;
    return factory;
}

// Copies up to the first NUL but at most GetBufferSize bytes, so a text without a terminator is
// not read past its buffer. No buffer gives an empty string, which the callers take as nothing to
// log.
std::string ErrorText(ID3DXBuffer* errors)
{
    if (!errors || !errors->GetBufferPointer())
        return std::string();
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    return std::string(text, strnlen(text, errors->GetBufferSize()));
}
}  // namespace

void SetDesktopRendererFactory(DesktopRendererFactory factory)
{
    InstalledFactory() = std::move(factory);
}

// The overlay is returned even when its Init failed, so a non-null pointer does not mean success:
// the caller has to test result as well.
std::unique_ptr<DesktopRenderer> CreateDesktopRenderer(UINT width, UINT height, HRESULT& result)
{
    if (InstalledFactory())
        return InstalledFactory()(width, height, result);
    auto overlay = std::make_unique<OverlayRenderer>();
    result = overlay->Init(width, height);
    return overlay;
}

// ---------------------------------------------------------------- set-up

HRESULT CD3DApplication::InitDesktopRendering()
{
    // Raised first and lowered again on each failing path below, so after a return it stays set
    // only when the target, the lockable texture and the renderer were all made.
    m_bWallpaperRenderTarget = true;
    const UINT width = m_d3dpp.BackBufferWidth;
    const UINT height = m_d3dpp.BackBufferHeight;
    m_pWallpaperTarget = std::make_shared<CManagedTexture>(width, height);
    if (!m_pWallpaperTarget->GetTexture())
    {
        m_bWallpaperRenderTarget = false;
        LogPrintf(GetMainLog(), "Failed to create render target texture: %s\n",
                  GetDXErrorName(m_pWallpaperTarget->GetLastResult()));
        return E_FAIL;
    }
    ReleaseAndClear(m_pWallpaperLockable);
    // GetRenderTargetData copies only into a system-memory surface with the size and format of the
    // render target, so this texture takes its size from the same back buffer fields as the
    // target.
    HRESULT hr = m_pd3dDevice->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                             &m_pWallpaperLockable, nullptr);
    if (FAILED(hr))
    {
        m_bWallpaperRenderTarget = false;
        LogPrintf(GetMainLog(), "Failed to create wallpaper lockable texture: %s\n", GetDXErrorName(hr));
        return hr;
    }
    m_pWallpaperCopy = std::make_shared<CManagedTexture>(width, height);
    m_pRenderToDesktop = std::make_unique<RenderToDesktop>();
    m_pRenderToDesktop->SwitchCompositionOff();
    // The user's settings are recorded before a renderer exists that could lead to changing them;
    // RestoreDesktop later works from this record.
    m_pRenderToDesktop->SaveDesktop();

    std::unique_ptr<DesktopRenderer> renderer = CreateDesktopRenderer(width, height, hr);
    // An installed factory may hand back null together with a success code. That counts as a
    // failure too, and E_FAIL is then returned in place of the misleading success.
    if (FAILED(hr) || !renderer)
    {
        renderer.reset();
        m_pRenderToDesktop->SetManageBackgroundColour(true);
        m_bWallpaperRenderTarget = false;
        LogPrintf(GetMainLog(), "Failed to initialize RenderToDesktop object: %s\n", GetDXErrorName(hr));
        // Nothing was shown: the user's composition comes back at once.
        m_pRenderToDesktop->SwitchCompositionBackOn();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The renderer has to be active before the shader is made, because the converted flag below is
    // set through GetActiveRenderer.
    m_pRenderToDesktop->SetActiveRenderer(std::move(renderer));
    // The shader is optional. Without it set-up still succeeds, the converted flag is left alone
    // and frames reach the renderer as plain RGB.
    CreateOverlayShader();
    if (m_pOverlayShader)
        m_pRenderToDesktop->GetActiveRenderer()->SetInputConverted(true);
    return S_OK;
}

// A failure here is only logged and leaves m_pOverlayShader null; PresentToDesktop tests that
// pointer each frame and then skips the conversion pass.
void CD3DApplication::CreateOverlayShader()
{
    ReleaseAndClear(m_pOverlayShader);
    if (!m_pWallpaperCopy)
        return;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // A shader file in the working folder wins over the built-in resource, so an edited file takes
    // effect without rebuilding the program.
    HRESULT hr = FileExists(kOverlayShaderFile)
                     ? D3DXAssembleShaderFromFileA(kOverlayShaderFile, nullptr, nullptr, 0, &code, &errors)
                     : D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), kOverlayShaderResource, nullptr,
                                                       nullptr, 0, &code, &errors);
    // Copied into a string of its own, because the buffer it comes from is released at the end.
    const std::string errorText = ErrorText(errors);
    if (FAILED(hr) && !errorText.empty())
        LogPrintf(GetMainLog(), "%s\n", errorText.c_str());
    if (SUCCEEDED(hr) && code)
    {
        if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()),
                                                   &m_pOverlayShader)))
        {
            m_pOverlayShader = nullptr;
            LogPrintf(GetMainLog(), "Failed to create pixel shader.\n");
        }
    }
    else
    {
        LogPrintf(GetMainLog(), "Failed to assemble overlay shader.\n");
        if (!errorText.empty())
            LogPrintf(GetMainLog(), "%s\n", errorText.c_str());
    }
    ReleaseAndClear(code);
    ReleaseAndClear(errors);
}

// Render-target textures live in Direct3D's default pool, and a device Reset fails while one is
// still held. The renderer and the saved desktop settings are left as they are, so this does not
// give the desktop back.
void CD3DApplication::ReleaseDesktopRenderingResources()
{
    ReleaseAndClear(m_pOverlayShader);
    ReleaseAndClear(m_pWallpaperLockable);
    m_pWallpaperCopy.reset();
    m_pWallpaperTarget.reset();
}

// ---------------------------------------------------------------- each frame

void CD3DApplication::LogWallpaperRenderError(const char* text)
{
    // One flag covers all the messages. A fault that repeats on every frame gives one line instead
    // of flooding the log, but a different error that follows it stays silent too.
    if (m_bWallpaperRenderErrorLogged)
        return;
    m_bWallpaperRenderErrorLogged = true;
    LogPrintf(GetMainLog(), "%s", text);
}

// Makes the texture's top level the render target and keeps the depth buffer that is bound now.
// Each failing step logs its own text from errors and returns the failing code.
HRESULT CD3DApplication::SetWallpaperRenderTarget(CManagedTexture& texture, const WallpaperTargetErrors& errors)
{
    IDirect3DTexture9* object = texture.GetTexture();
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = object ? object->GetSurfaceLevel(0, &target) : E_FAIL;
    if (FAILED(hr))
    {
        LogWallpaperRenderError(errors.surface);
        return hr;
    }
    IDirect3DSurface9* depth = nullptr;
    // Direct3D reports an error when no depth surface is bound, so such a device leaves here
    // before the render target has been touched.
    hr = m_pd3dDevice->GetDepthStencilSurface(&depth);
    if (FAILED(hr))
    {
        target->Release();
        // The depth text may be null, as RestoreWallpaperTarget passes it; the text for the set
        // step is logged instead.
        LogWallpaperRenderError(errors.depth ? errors.depth : errors.set);
        return hr;
    }
    hr = m_pd3dDevice->SetRenderTarget(0, target);
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->SetDepthStencilSurface(depth);
    // Both getters added a reference for this method. The device holds its own on whatever is
    // bound, so these are given up whether or not the binding worked.
    target->Release();
    depth->Release();
    if (FAILED(hr))
        LogWallpaperRenderError(errors.set);
    return hr;
}

// Draws the finished picture through the overlay shader into the copy texture. On success the copy
// stays bound as the render target: ReadBackToDesktop reads whatever is bound, and
// PresentToDesktop binds the wallpaper target again afterwards.
HRESULT CD3DApplication::ConvertFrameForOverlay()
{
    const HRESULT hr = SetWallpaperRenderTarget(
        *m_pWallpaperCopy, {"Wallpaper render error: filed to get overlay render target surface.\n",
                            "Wallpaper render error: failed to get depth stencil surface.\n",
                            "Wallpaper render error: failed to set render target or set depth stencil surface.\n"});
    if (FAILED(hr))
        return hr;
    CRenderStateManager* states = CRenderStateManager::Instance();
    // PopStates sits outside the scene's branch, so the state stack stays balanced even when
    // BeginScene fails.
    states->PushStates();
    if (SUCCEEDED(m_pd3dDevice->BeginScene()))
    {
        states->SetPixelShader(m_pOverlayShader);
        // A texture cannot be sampled while it is also the render target, which is why the
        // conversion goes into a second texture instead of working in place.
        DXUtil::DrwaRect(m_pd3dDevice, static_cast<int>(m_d3dpp.BackBufferWidth),
                         static_cast<int>(m_d3dpp.BackBufferHeight), m_pWallpaperTarget->GetTexture());
        states->SetPixelShader(nullptr);
        m_pd3dDevice->EndScene();
    }
    states->PopStates();
    return S_OK;
}

HRESULT CD3DApplication::RestoreWallpaperTarget()
{
    return SetWallpaperRenderTarget(
        *m_pWallpaperTarget, {"Wallpaper render error: failed to get wallpaper render texture surface.\n", nullptr,
                              "Wallpaper render error: failed to restore render target or depth stencil surface.\n"});
}

// Takes its source from the device, not from a parameter: the converted copy after
// ConvertFrameForOverlay, otherwise the wallpaper target.
HRESULT CD3DApplication::ReadBackToDesktop(IDirect3DSurface9* lockable)
{
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = m_pd3dDevice->GetRenderTarget(0, &target);
    if (FAILED(hr))
    {
        LogWallpaperRenderError("Wallpaper render error: failed to get render target.\n");
        return hr;
    }
    // The processor has to wait here until the graphics card has finished the picture, so this
    // step can cost a good part of the frame.
    hr = m_pd3dDevice->GetRenderTargetData(target, lockable);
    target->Release();
    if (FAILED(hr))
    {
        LogWallpaperRenderError("Wallpaper render error: failed to get render target data.\n");
        return hr;
    }
    D3DLOCKED_RECT locked{};
    // The frame handed to the renderer points straight into this locked memory, so a renderer must
    // be done with the pixels when its Draw returns.
    hr = lockable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
    {
        LogWallpaperRenderError("Wallpaper render error: failed to lock rect.\n");
        return hr;
    }
    D3DSURFACE_DESC desc{};
    lockable->GetDesc(&desc);
    if (m_pRenderToDesktop->IsInitialized() && m_pRenderToDesktop->GetActiveRenderer())
    {
        // Rows by the surface's own pitch: a padded surface would otherwise
        // shift every row after the first.
        const DesktopFrame frame{static_cast<const BYTE*>(locked.pBits), desc.Width, desc.Height, locked.Pitch};
        hr = m_pRenderToDesktop->Draw(frame);
    }
    // Runs whether or not Draw succeeded, since a surface left locked would make the next frame's
    // copy fail. The result of Draw is still what the caller gets.
    lockable->UnlockRect();
    return hr;
}

// Takes the place of the usual present: converts the picture if there is a shader, reads it back,
// hands it to the renderer, then binds the wallpaper target for the next picture.
HRESULT CD3DApplication::PresentToDesktop()
{
    // A lost device ends the frame here, before any surface is used, and its own code goes back to
    // the caller.
    HRESULT hr = m_pd3dDevice->TestCooperativeLevel();
    if (FAILED(hr))
    {
        LogWallpaperRenderError("Wallpaper render error: failed to test cooperative level.\n");
        return hr;
    }
    if (!m_pRenderToDesktop || !m_pRenderToDesktop->IsInitialized())
    {
        LogWallpaperRenderError("Wallpaper render error: render to desktop is not initialized.\n");
        return E_FAIL;
    }
    IDirect3DSurface9* lockable = nullptr;
    hr = m_pWallpaperLockable ? m_pWallpaperLockable->GetSurfaceLevel(0, &lockable) : E_FAIL;
    if (FAILED(hr))
    {
        LogWallpaperRenderError("Wallpaper render error: failed to lock wallpaper lockable texture.\n");
        return hr;
    }
    // Decided once, because the same answer also controls the restoring step at the end.
    const bool convert = m_pWallpaperCopy && m_pOverlayShader;
    if (convert)
        hr = ConvertFrameForOverlay();
    if (SUCCEEDED(hr))
        hr = ReadBackToDesktop(lockable);
    lockable->Release();
    if (SUCCEEDED(hr) && !m_bColourKeyApplied)
    {
        // The desktop turns to the key colour only once a frame is up, or it
        // would show the bare key colour for a moment.
        if (m_bColourKeySkipPending)
        {
            // Uses up one successful frame. With the flag set, the first good frame only clears it
            // and the second applies the key; without it, the first good frame applies the key.
            m_bColourKeySkipPending = false;
        }
        else
        {
            m_pRenderToDesktop->ApplyColorKey();
            m_bColourKeyApplied = true;
        }
    }
    if (convert)
    {
        // Runs even after a failed conversion or read-back, or the next picture would be drawn
        // into the copy. An earlier error takes precedence over the result of this step.
        const HRESULT restored = RestoreWallpaperTarget();
        if (SUCCEEDED(hr))
            hr = restored;
    }
    return hr;
}
