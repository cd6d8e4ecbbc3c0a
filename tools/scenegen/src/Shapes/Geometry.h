#pragma once

// Mesh building. Flat parts are modelled in the x-z plane (x right, z up as
// the clock hangs) and extruded along y; the viewer is on the -y side, so a
// front face has the normal (0, -1, 0).
#include "SceneModel.h"

#include <functional>
#include <string>
#include <vector>

namespace SceneGen
{
// Fills the texture coordinates of a vertex whose position and normal are set.
using UvFn = std::function<void(Vertex&)>;

class MeshBuilder
{
public:
    MeshBuilder(std::string material, int vertexFormat);

    uint16_t Add(const Vertex& v);
    uint16_t Add(Vec3 position, Vec3 normal, const UvFn& uv);
    // Orders the corners so that the face is a front face (clockwise on the
    // screen) when seen from the side its outward normal points to; drops
    // triangles without area.
    void Triangle(uint16_t a, uint16_t b, uint16_t c, Vec3 outward);
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, Vec3 outward);
    const Vertex& VertexAt(uint16_t i) const { return m_mesh.vertices[i]; }
    size_t VertexCount() const { return m_mesh.vertices.size(); }
    MeshDef Take();

private:
    MeshDef m_mesh;
};

inline Vec3 OnPlane(Vec2 p, float y)
{
    return {p.x, y, p.y};
}

// A convex polygon (x-z points, any orientation) as one flat face at depth y
// facing the given normal.
void AddConvexFace(MeshBuilder& mesh, const std::vector<Vec2>& polygon, float y, Vec3 normal, const UvFn& uv);
// Side wall along a closed loop between depths yFront and yBack. The loop runs
// counter-clockwise (x right, z up) around solid material when outwardLeft is
// false, so the wall faces away from the enclosed area; true turns it inward
// (holes).
void AddWall(MeshBuilder& mesh, const std::vector<Vec2>& loop, float yFront, float yBack, bool facesInward,
             const UvFn& uv);
// Convex prism: front face (and back face when asked) and walls.
void AddPrism(MeshBuilder& mesh, const std::vector<Vec2>& polygon, float yFront, float yBack, bool withBack,
              const UvFn& faceUv, const UvFn& wallUv);
// Flat annulus at depth y facing -y (or +y when back is set).
void AddAnnulus(MeshBuilder& mesh, float rInner, float rOuter, float y, int segments, bool back, const UvFn& uv);
// Surface of revolution about the y axis through the origin (offset by
// centre): profile points are (radius, y), ordered so that the material is on
// the right when walking the profile from front to back.
void AddLathe(MeshBuilder& mesh, const std::vector<Vec2>& profile, int segments, Vec3 centre,
              const std::function<void(Vertex&, float around, float along)>& uv);
// Circle and rectangle outlines, counter-clockwise.
std::vector<Vec2> Circle(Vec2 centre, float radius, int segments);
std::vector<Vec2> Capsule(Vec2 a, Vec2 b, float halfWidth, int capSegments);
std::vector<Vec2> TaperedBar(Vec2 a, Vec2 b, float halfWidthA, float halfWidthB);
// Signed area of a loop (positive: counter-clockwise).
float SignedArea(const std::vector<Vec2>& loop);
std::vector<Vec2> CounterClockwise(std::vector<Vec2> loop);
}
