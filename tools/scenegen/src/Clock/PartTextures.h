#pragma once

// Face textures of metal parts, baked from their outlines: finish, chamfers,
// grooves, and the corner patches for walls and arbors.
#include "Images/Image.h"
#include "Images/TextureKit.h"
#include "Shapes/Shape2D.h"

#include <functional>
#include <vector>

namespace SceneGen
{
enum class Finish
{
    Turned,    // concentric lathe rings about the frame's centre
    Brushed,   // straight graining along x
    Striped,   // broad wavy stripes (the decoration of movement bridges)
    Polished,  // plain, with a soft sheen
};

struct PartLook
{
    Metal metal;
    Finish finish = Finish::Turned;
    float chamfer = 0.2f;        // width of the bright chamfer, plane units
    float finishStrength = 1.0f;
    uint32_t seed = 1;
    // Extra brightness factor per point (grooves, jewels); 1 leaves it alone.
    std::function<float(Vec2)> detail;
};

// Luminance factor to colour: below 1 towards the dark tone, above towards
// the bright one.
Rgba MetalColour(const Metal& metal, float light);

Image BakePartTexture(const Shape2D& shape, const PlanarFrame& frame, int size, const PartLook& look);
class Gear;
// Face texture of a wheel: the metal with its turned finish, chamfered edges,
// engraved rings, and the corner patches of GearUvLayout.
Image BakeWheelTexture(const Gear& gear, const Metal& metal, int size, uint32_t seed);
// Light map of a surface of revolution (see AddLathe): u runs around, v along
// the profile. Lambert and a soft highlight from the scene's light, seen from
// the front; contact darkening where the profile ends against the wall when
// contactAtEnd is set. Values stay at or below 1 (the map multiplies).
Image BakeLatheLight(const std::vector<Vec2>& profile, int width, int height, float shininess, bool contactAtEnd);
// Shading of a relief from its height field's slope under the scene's light.
float ReliefLight(Vec2 gradient, float ambient, float shininess);
// The wall patch (gradient across the thickness) and the steel arbor patch.
void PaintCornerPatches(Image& image, const Metal& wallMetal);
}
