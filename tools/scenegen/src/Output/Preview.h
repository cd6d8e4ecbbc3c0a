#pragma once

// A small software rasteriser that draws the scene the way the renderer's
// render queue will: opaque parts first, then transparent parts and shadows
// from far to near, shadows multiplying the picture twice over, the glowing
// numerals added last. Textures are multiplied by their light maps; there is
// no other lighting, as in the program (white ambient, no lights).
#include "Clock/ClockPose.h"
#include "Images/Image.h"
#include "SceneModel.h"

#include <functional>
#include <optional>
#include <string>

namespace SceneGen
{
struct PreviewOptions
{
    std::string camera = "Camera01";
    int width = 960, height = 540;
    int supersample = 2;
    ClockMoment moment;
    // The pose the pack holds, as a scene shows it before the clock moves
    // anything (the moment is then not used).
    bool restPose = false;
    float glowAlpha = 0.45f;  // the flicker's middle value
    bool transparentBackground = false;
    Rgba background{0, 0, 0, 1};
    // Replaces the camera: a view and projection of one's own.
    std::optional<Mat4> view, projection;
    // Draws only the nodes this accepts (all when empty).
    std::function<bool(const std::string&)> include;
};

struct PreviewStats
{
    size_t trianglesDrawn = 0;
    size_t trianglesCulled = 0;
};

Image RenderPreview(const SceneModel& scene, const PreviewOptions& options, PreviewStats* stats = nullptr);
// The view matrix the renderer derives from a camera's world matrix.
Mat4 ViewFromCameraWorld(const Mat4& world);
// The camera's projection rebuilt for another aspect ratio, as the program
// does when it gives the camera the screen's aspect.
Mat4 ProjectionForAspect(const Mat4& projection, float aspect);
}
