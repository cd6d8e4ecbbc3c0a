#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "D3DApplication/Wallpaper/DesktopRenderer.h"

// The desktop renderer that frame set-up creates and initialises for frames
// of a size, with the result of its set-up. The program makes an
// OverlayRenderer; a test installs its own maker (null puts the overlay
// back).
using DesktopRendererFactory = std::function<std::unique_ptr<DesktopRenderer>(UINT width, UINT height, HRESULT& result)>;
void SetDesktopRendererFactory(DesktopRendererFactory factory);
std::unique_ptr<DesktopRenderer> CreateDesktopRenderer(UINT width, UINT height, HRESULT& result);

// The overlay shader's file in the working folder, and the program's resource
// of the same text.
constexpr const char* kOverlayShaderFile = "Overlay.psh";
constexpr const char* kOverlayShaderResource = "OVERLAY.PSH";
