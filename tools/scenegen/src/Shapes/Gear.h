#pragma once

// Toothed wheels: clock-style wheels and pinions (radial flanks, rounded
// tips), ratchet wheels and escape wheels, with a rim, spokes and a hub.
#include "Shapes/Geometry.h"
#include "Shapes/Shape2D.h"

#include <vector>

namespace SceneGen
{
enum class ToothForm
{
    Clock,
    Ratchet,
    Escape
};

enum class SpokeStyle
{
    Straight,
    Curved,
    Solid
};

struct GearForm
{
    int teeth = 40;
    float module = 0.5f;
    ToothForm form = ToothForm::Clock;
    int spokes = 5;
    SpokeStyle spokeStyle = SpokeStyle::Curved;
    float spokeSweep = 0.5f;      // radians the curved spokes turn from hub to rim
    float spokeWidthHub = 1.0f;   // full widths
    float spokeWidthRim = 0.6f;
    float rimWidth = 1.0f;        // solid band below the tooth roots
    float hubRadius = 2.0f;
    float boreRadius = 0.0f;      // hole through the hub; 0 for none
    float thickness = 0.4f;
    float arborRadius = 0.3f;     // steel arbor through the hub; 0 for none
    float arborFront = 0.4f;      // how far it stands out in front
    float arborBack = 1.0f;       // and behind
    float colletRadius = 0.0f;    // raised brass collet on the hub; 0 for none

    float PitchRadius() const { return module * teeth * 0.5f; }
    float TipRadius() const;
    float RootRadius() const;
    float RimInnerRadius() const { return RootRadius() - rimWidth; }
};

// Texture layout shared by every wheel texture: the face is mapped planar onto
// the disc inscribed in the square; two corners hold the side walls and the
// steel of the arbor.
struct GearUvLayout
{
    static constexpr float kSideU0 = 0.90f, kSideU1 = 0.98f, kSideV0 = 0.90f, kSideV1 = 0.98f;
    static constexpr float kSteelU0 = 0.02f, kSteelU1 = 0.10f, kSteelV0 = 0.02f, kSteelV1 = 0.10f;
};

// A spoke as the two edges of its strip, from the hub out to the rim.
struct SpokeStrip
{
    std::vector<Vec2> left, right;
};

class Gear
{
public:
    explicit Gear(const GearForm& form);

    const GearForm& Form() const { return m_form; }
    // Outline of the teeth, counter-clockwise from angle 0.
    const std::vector<Vec2>& Outline() const { return m_outline; }
    // Radius of the outline at a polar angle.
    float OutlineRadius(float angle) const;
    Shape2D Shape() const;
    // The square the face texture covers.
    PlanarFrame TextureFrame() const;
    // The wheel as one mesh around its own axis; its front face at y = 0.
    MeshDef BuildMesh(const std::string& material) const;

private:
    void BuildOutline();
    std::vector<SpokeStrip> SpokeStrips() const;
    void AddFace(MeshBuilder& mesh, const UvFn& face) const;
    void AddWalls(MeshBuilder& mesh, const UvFn& side) const;
    void AddArbor(MeshBuilder& mesh) const;

    GearForm m_form;
    std::vector<Vec2> m_outline;
    std::vector<float> m_outlineAngles;  // polar angle of each outline point, non-decreasing
};

// Rest angle of wheel b so that its teeth fall into the gaps of wheel a
// (centres ca and cb, rest angle of a), as Direct3D's rotation about y
// turns them.
float MeshingPhase(const Gear& a, Vec2 ca, float restAngleA, const Gear& b, Vec2 cb);
}
