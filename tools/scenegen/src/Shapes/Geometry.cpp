/*
 * Builds indexed triangle meshes from flat outlines and turned profiles. The shape functions put
 * their vertices into a MeshBuilder and pass the returned indices to Triangle, directly or through
 * Quad, together with an outward direction; Triangle alone decides the winding, so callers may
 * list corners in either sense. Add caps a mesh at 65535 vertices, and Take hands the finished
 * mesh over and leaves the builder ready for another. Walls depend on the direction of their loop,
 * which SignedArea and CounterClockwise settle.
 */
#include "Shapes/Geometry.h"

#include <algorithm>
#include <stdexcept>

namespace SceneGen
{
MeshBuilder::MeshBuilder(std::string material, int vertexFormat)
{
    m_mesh.material = std::move(material);
    m_mesh.vertexFormat = vertexFormat;
}

uint16_t MeshBuilder::Add(const Vertex& v)
{
    // The check comes before the push, so the highest index given out is 65534 and the cast below
    // cannot overflow.
    if (m_mesh.vertices.size() >= 65535)
        throw std::runtime_error("mesh of material " + m_mesh.material + " exceeds 65535 vertices");
    m_mesh.vertices.push_back(v);
    return static_cast<uint16_t>(m_mesh.vertices.size() - 1);
}

uint16_t MeshBuilder::Add(Vec3 position, Vec3 normal, const UvFn& uv)
{
    Vertex v;
    v.position = position;
    v.normal = Normalize(normal);
    if (uv)
        uv(v);
    return Add(v);
}

void MeshBuilder::Triangle(uint16_t a, uint16_t b, uint16_t c, Vec3 outward)
{
    Vec3 pa = m_mesh.vertices[a].position, pb = m_mesh.vertices[b].position, pc = m_mesh.vertices[c].position;
    Vec3 n = Cross(pb - pa, pc - pa);
    // The length of the cross product is twice the area; slivers and triangles with coinciding
    // corners end here, while their vertices stay in the mesh.
    if (Length(n) < 1e-9f)
        return;
    // The views of the pack mirror the right-handed modelling space into the
    // left-handed view space, so a face wound clockwise about its outward
    // normal appears clockwise on the screen: the front-face order.
    if (Dot(n, outward) > 0)
        std::swap(b, c);
    m_mesh.indices.insert(m_mesh.indices.end(), {a, b, c});
}

void MeshBuilder::Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, Vec3 outward)
{
    // The corners must run around the quad, since it is split along the diagonal a-c. If two
    // neighbouring corners coincide, one half is dropped and the other remains.
    Triangle(a, b, c, outward);
    Triangle(a, c, d, outward);
}

MeshDef MeshBuilder::Take()
{
    MeshDef out = std::move(m_mesh);
    m_mesh = MeshDef{};
    m_mesh.material = out.material;
    m_mesh.vertexFormat = out.vertexFormat;
    return out;
}

void AddConvexFace(MeshBuilder& mesh, const std::vector<Vec2>& polygon, float y, Vec3 normal, const UvFn& uv)
{
    if (polygon.size() < 3)
        return;
    std::vector<uint16_t> ids;
    for (Vec2 p : polygon)
        ids.push_back(mesh.Add(OnPlane(p, y), normal, uv));
    // A fan around the first point is valid because the polygon is convex: five points give the
    // triangles 0-1-2, 0-2-3 and 0-3-4.
    for (size_t i = 1; i + 1 < ids.size(); ++i)
        mesh.Triangle(ids[0], ids[i], ids[i + 1], normal);
}

void AddWall(MeshBuilder& mesh, const std::vector<Vec2>& loop, float yFront, float yBack, bool facesInward,
             const UvFn& uv)
{
    // Neighbouring quads share their edge vertices: nothing in the scene is
    // lit by vertex normals, so the averaged normal at a corner costs nothing
    // and halves the wall's vertices.
    size_t n = loop.size();
    if (n < 2)
        return;
    auto outward = [&](size_t i) {
        Vec2 d = loop[(i + 1) % n] - loop[i];
        Vec2 o = Normalize(Vec2{d.y, -d.x});  // right-hand side of a counter-clockwise loop
        return facesInward ? o * -1.0f : o;
    };
    std::vector<uint16_t> front(n), back(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Averages the edges before and after the point; adding n first keeps the unsigned index
        // from wrapping at i = 0.
        Vec2 o = Normalize(outward(i) + outward((i + n - 1) % n));
        Vec3 normal{o.x, 0, o.y};
        front[i] = mesh.Add(OnPlane(loop[i], yFront), normal, uv);
        back[i] = mesh.Add(OnPlane(loop[i], yBack), normal, uv);
    }
    for (size_t i = 0; i < n; ++i)
    {
        size_t j = (i + 1) % n;
        // A repeated point makes an edge without a direction, so no quad is built for it.
        if (Length(loop[j] - loop[i]) < 1e-6f)
            continue;
        Vec2 o = outward(i);
        mesh.Quad(front[i], front[j], back[j], back[i], {o.x, 0, o.y});
    }
}

void AddPrism(MeshBuilder& mesh, const std::vector<Vec2>& polygon, float yFront, float yBack, bool withBack,
              const UvFn& faceUv, const UvFn& wallUv)
{
    // AddWall reads the outside from the loop's direction, so a clockwise polygon must be turned
    // around first or its walls would face inward.
    std::vector<Vec2> ccw = CounterClockwise(polygon);
    AddConvexFace(mesh, ccw, yFront, {0, -1, 0}, faceUv);
    if (withBack)
        AddConvexFace(mesh, ccw, yBack, {0, 1, 0}, faceUv);
    AddWall(mesh, ccw, yFront, yBack, false, wallUv);
}

void AddAnnulus(MeshBuilder& mesh, float rInner, float rOuter, float y, int segments, bool back, const UvFn& uv)
{
    Vec3 normal{0, back ? 1.0f : -1.0f, 0};
    std::vector<uint16_t> inner, outer;
    for (int i = 0; i <= segments; ++i)
    {
        float a = kTwoPi * i / segments;
        outer.push_back(mesh.Add(OnPlane(Polar(rOuter, a), y), normal, uv));
        if (rInner > 0)
            inner.push_back(mesh.Add(OnPlane(Polar(rInner, a), y), normal, uv));
    }
    if (rInner <= 0)
    {
        uint16_t c = mesh.Add(OnPlane({0, 0}, y), normal, uv);
        for (int i = 0; i < segments; ++i)
            mesh.Triangle(c, outer[i], outer[i + 1], normal);
        return;
    }
    for (int i = 0; i < segments; ++i)
        mesh.Quad(inner[i], outer[i], outer[i + 1], inner[i + 1], normal);
}

void AddLathe(MeshBuilder& mesh, const std::vector<Vec2>& profile, int segments, Vec3 centre,
              const std::function<void(Vertex&, float, float)>& uv)
{
    size_t n = profile.size();
    if (n < 2)
        return;
    std::vector<float> along(n, 0.0f);
    // Running length of the profile, so that texture coordinates follow its true spacing: (1, 0),
    // (1, 3), (2, 3) gives 0, 3, 4 and, divided by the total, 0, 0.75, 1.
    for (size_t i = 1; i < n; ++i)
        along[i] = along[i - 1] + Length(profile[i] - profile[i - 1]);
    float total = std::max(along.back(), 1e-6f);
    auto segmentNormal = [&](size_t s) {
        Vec2 t = profile[s + 1] - profile[s];
        return Normalize(Vec2{t.y, -t.x});  // (radial, y)
    };
    // One ring of vertices per profile point, shared by the segments that
    // meet there (with their averaged normal).
    std::vector<std::vector<uint16_t>> rings(n);
    for (size_t i = 0; i < n; ++i)
    {
        Vec2 nrm{0, 0};
        if (i > 0)
            nrm = nrm + segmentNormal(i - 1);
        if (i + 1 < n)
            nrm = nrm + segmentNormal(i);
        nrm = Normalize(nrm);
        // The seam gets two vertices at the same place, because the around coordinate is 0 on one
        // and 1 on the other.
        for (int j = 0; j <= segments; ++j)
        {
            float a = kTwoPi * j / segments;
            float c = std::cos(a), sn = std::sin(a);
            Vertex v;
            v.position = centre + Vec3{profile[i].x * c, profile[i].y, profile[i].x * sn};
            v.normal = Normalize(Vec3{nrm.x * c, nrm.y, nrm.x * sn});
            if (uv)
                uv(v, static_cast<float>(j) / segments, along[i] / total);
            rings[i].push_back(mesh.Add(v));
        }
    }
    for (size_t s = 0; s + 1 < n; ++s)
    {
        if (Length(profile[s + 1] - profile[s]) < 1e-6f)
            continue;
        Vec2 nrm = segmentNormal(s);
        for (int j = 0; j < segments; ++j)
        {
            float a = kTwoPi * (j + 0.5f) / segments;
            Vec3 out{nrm.x * std::cos(a), nrm.y, nrm.x * std::sin(a)};
            // Where a profile point lies on the axis its ring shrinks to one place, and Quad
            // leaves a single triangle per segment there.
            mesh.Quad(rings[s][j], rings[s][j + 1], rings[s + 1][j + 1], rings[s + 1][j], out);
        }
    }
}

std::vector<Vec2> Circle(Vec2 centre, float radius, int segments)
{
    std::vector<Vec2> pts;
    for (int i = 0; i < segments; ++i)
        pts.push_back(centre + Polar(radius, kTwoPi * i / segments));
    return pts;
}

std::vector<Vec2> Capsule(Vec2 a, Vec2 b, float halfWidth, int capSegments)
{
    Vec2 dir = Normalize(b - a);
    float base = std::atan2(dir.y, dir.x);
    std::vector<Vec2> pts;
    // A half circle around b from -90 to +90 degrees off the direction, then one around a from +90
    // to +270; the long sides are the edges between them. capSegments must be at least 1, as it
    // divides the angle.
    for (int i = 0; i <= capSegments; ++i)
        pts.push_back(b + Polar(halfWidth, base - kPi / 2 + kPi * i / capSegments));
    for (int i = 0; i <= capSegments; ++i)
        pts.push_back(a + Polar(halfWidth, base + kPi / 2 + kPi * i / capSegments));
    return pts;
}

std::vector<Vec2> TaperedBar(Vec2 a, Vec2 b, float halfWidthA, float halfWidthB)
{
    Vec2 side = Perp(Normalize(b - a));
    return CounterClockwise({a - side * halfWidthA, b - side * halfWidthB, b + side * halfWidthB, a + side * halfWidthA});
}

float SignedArea(const std::vector<Vec2>& loop)
{
    // Shoelace sum: the unit square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0, giving area 1.
    float s = 0;
    for (size_t i = 0; i < loop.size(); ++i)
        s += Cross(loop[i], loop[(i + 1) % loop.size()]);
    return 0.5f * s;
}

std::vector<Vec2> CounterClockwise(std::vector<Vec2> loop)
{
    if (SignedArea(loop) < 0)
        std::reverse(loop.begin(), loop.end());
    return loop;
}
}
