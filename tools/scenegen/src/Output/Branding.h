#pragma once

// The program's pictures made from the scene: the renderer's and the
// settings program's icons, the loading-screen logo, the picture the Screen
// Saver control panel shows, and the desktop background in the overlay key
// colour.
#include "Clock/ClockBuilder.h"
#include "Images/Image.h"
#include "SceneModel.h"

#include <cstdint>
#include <vector>

namespace SceneGen
{
struct Branding
{
    std::vector<uint8_t> rendererIcon;  // .ico
    std::vector<uint8_t> settingsIcon;  // .ico
    std::vector<uint8_t> logo;          // JPEG
    std::vector<uint8_t> preview;       // JPEG, kPreviewWidth x kPreviewHeight
    std::vector<uint8_t> background;    // BMP
};

// The key colour of the desktop overlay: red 16, green 0, blue 16.
constexpr uint32_t kBackgroundKeyColour = 0x100010;
// The control panel's preview box.
constexpr int kPreviewWidth = 152;
constexpr int kPreviewHeight = 112;

Branding MakeBranding(const SceneModel& scene, const BuildOptions& options);
// An icon file holding the picture at 16, 32 and 48 pixels as 32-bit bitmaps
// and at 256 pixels as PNG. The picture is square, RGBA.
std::vector<uint8_t> EncodeIcon(const Image& square);
}
