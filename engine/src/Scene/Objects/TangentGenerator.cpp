#include "Scene/Objects/TangentGenerator.h"
#include "Graphics/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kTinyLengthSq = 1e-20f;

// The unit vector, or zero for a vector of no length.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    const float lengthSq = Dot(v, v);
    return lengthSq > kTinyLengthSq ? v / std::sqrt(lengthSq) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

bool IsZero(const D3DXVECTOR3& v)
{
    return Dot(v, v) <= kTinyLengthSq;
}

// The directions in which s and t grow across one triangle (unit vectors,
// zero when the mapping gives none), weighted by the triangle's area.
struct TriangleFrame
{
    D3DXVECTOR3 tangent{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 binormal{0.0f, 0.0f, 0.0f};
    float area = 0.0f;
};

TriangleFrame FrameOf(const MeshVertexRecord& a, const MeshVertexRecord& b, const MeshVertexRecord& c)
{
    TriangleFrame frame;
    const D3DXVECTOR3 e1 = b.position - a.position;
    const D3DXVECTOR3 e2 = c.position - a.position;
    const D3DXVECTOR3 across = Cross(e1, e2);
    frame.area = 0.5f * D3DXVec3Length(&across);
    const float s1 = b.s - a.s, t1 = b.t - a.t;
    const float s2 = c.s - a.s, t2 = c.t - a.t;
    const float determinant = s1 * t2 - s2 * t1;
    if (std::fabs(determinant) <= 1e-12f)
        return frame;  // the mapping is degenerate here: no direction
    const float r = 1.0f / determinant;
    frame.tangent = Unit((e1 * t2 - e2 * t1) * r);
    frame.binormal = Unit((e2 * s1 - e1 * s2) * r);
    return frame;
}

// The triangles around one vertex that agree about the mapping's direction.
struct CornerGroup
{
    D3DXVECTOR3 tangent{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 binormal{0.0f, 0.0f, 0.0f};
    std::vector<std::size_t> corners;  // positions in the index list
};

bool Agrees(const CornerGroup& group, const TriangleFrame& frame, const TangentOptions& options)
{
    // A triangle without a direction, or a group without one yet, fits.
    if (IsZero(frame.tangent) || IsZero(group.tangent))
        return true;
    return Dot(Unit(group.tangent), frame.tangent) >= options.minTangentCreaseCosine &&
           Dot(Unit(group.binormal), frame.binormal) >= options.minBinormalCreaseCosine;
}

// Tangent and binormal of a vertex: the sums made perpendicular to the
// normal and to each other, with a direction of some kind where the mapping
// gives none.
void Finish(MeshVertexRecord& record, D3DXVECTOR3 tangent, D3DXVECTOR3 binormal)
{
    D3DXVECTOR3 normal = Unit(record.normal);
    if (IsZero(normal))
        normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    tangent = Unit(tangent - normal * Dot(normal, tangent));
    if (IsZero(tangent))
    {
        const D3DXVECTOR3 axis = std::fabs(normal.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
        tangent = Unit(axis - normal * Dot(normal, axis));
    }
    binormal = Unit(binormal - normal * Dot(normal, binormal) - tangent * Dot(tangent, binormal));
    if (IsZero(binormal))
        binormal = Cross(normal, tangent);
    record.tangent = tangent;
    record.binormal = binormal;
    record.binormalW = 1.0f;
}
}  // namespace

void MeshVertexRecord::Clear()
{
    // The vector members' constructors leave them unset, so value
    // initialisation would not zero them; the record is plain bytes.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

bool GenerateTangentFrames(std::vector<MeshVertexRecord>& records, std::vector<uint32_t>& indices,
                           std::vector<uint32_t>& remap, const TangentOptions& options)
{
    const std::size_t original = records.size();
    if (indices.size() % 3 != 0 ||
        std::any_of(indices.begin(), indices.end(), [original](uint32_t i) { return i >= original; }))
        return false;

    std::vector<TriangleFrame> frames(indices.size() / 3);
    for (std::size_t t = 0; t < frames.size(); ++t)
        frames[t] = FrameOf(records[indices[3 * t]], records[indices[3 * t + 1]], records[indices[3 * t + 2]]);

    // The corners of every vertex, grouped by agreeing directions.
    std::vector<std::vector<CornerGroup>> groups(original);
    for (std::size_t corner = 0; corner < indices.size(); ++corner)
    {
        const TriangleFrame& frame = frames[corner / 3];
        std::vector<CornerGroup>& own = groups[indices[corner]];
        auto group = std::find_if(own.begin(), own.end(),
                                  [&](const CornerGroup& g) { return Agrees(g, frame, options); });
        if (group == own.end())
            group = own.insert(own.end(), CornerGroup());
        group->tangent += frame.tangent * frame.area;
        group->binormal += frame.binormal * frame.area;
        group->corners.push_back(corner);
    }

    remap.resize(original);
    for (std::size_t v = 0; v < original; ++v)
        remap[v] = static_cast<uint32_t>(v);
    for (std::size_t v = 0; v < original; ++v)
    {
        if (groups[v].empty())
        {
            Finish(records[v], D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
            continue;
        }
        for (std::size_t g = 0; g < groups[v].size(); ++g)
        {
            const CornerGroup& group = groups[v][g];
            std::size_t target = v;
            if (g > 0)
            {
                // Appended: the original keeps its place and its first group.
                target = records.size();
                records.push_back(records[v]);
                remap.push_back(static_cast<uint32_t>(v));
                for (std::size_t corner : group.corners)
                    indices[corner] = static_cast<uint32_t>(target);
            }
            Finish(records[target], group.tangent, group.binormal);
        }
    }
    return true;
}
