// Tangent frames: the generator on hand-made records (seams split, normals
// kept, frames orthonormal), and meshes that build the tangent stream: their
// rebuilt buffers, the coordinate set of the bump map, skinned meshes,
// meshes that refuse (morphing, too many vertices after splitting) and the
// draw that binds the stream.
#include "LogCapture.h"
#include "MaterialTestSupport.h"
#include "../PackBuilders.h"
#include "SceneObjectFixtures.h"
#include "Effects/Materials/Material.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Objects/TangentGenerator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace PackBuilders;
using TestSupport::LogCapture;
using testing::HasSubstr;

namespace
{
// Makes a vertex in the plane z = 0. Clear comes first so that the fields not set here, such as
// the tangent, start from a known state.
MeshVertexRecord Record(float x, float y, float s, float t, const D3DXVECTOR3& normal = D3DXVECTOR3(0, 0, 1))
{
    MeshVertexRecord record;
    record.Clear();
    record.position = D3DXVECTOR3(x, y, 0.0f);
    record.normal = normal;
    record.s = s;
    record.t = t;
    return record;
}

void ExpectVector(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// Two quads side by side sharing the edge at x = 1: the left one mapped
// with s along +x and t along +y, the right one by the given corner
// coordinates (for (1,0), (2,0), (2,1), (1,1)).
struct TwoQuads
{
    // Records 0 to 3 are the left quad and 4 and 5 the far side of the right one, which shares
    // records 1 and 2.
    std::vector<MeshVertexRecord> records;
    // The first six indices draw the left quad, the last six the right one; the seam test relies
    // on this order.
    std::vector<uint32_t> indices;
};

// Only right[1] and right[2] are read, for the corners at x = 2. The other two rows describe the
// shared corners, which already hold (1, 0) and (1, 1) from the left quad.
TwoQuads MakeTwoQuads(const float right[4][2])
{
    TwoQuads quads;
    quads.records = {Record(0, 0, 0, 0), Record(1, 0, 1, 0), Record(1, 1, 1, 1), Record(0, 1, 0, 1),
                     Record(2, 0, right[1][0], right[1][1]), Record(2, 1, right[2][0], right[2][1])};
    // The shared corners carry the left quad's coordinates; the right quad's
    // own ones must agree there for a continuous mapping.
    quads.indices = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    // With corners 1 (1, 0), 4 (2, 0), 5 (2, 1) and 2 (1, 1), the four triangles wind the same
    // way, so a change of direction can come from the mapping alone.
    return quads;
}

// ---------------------------------------------------------------- the generator

struct SeamCase
{
    const char* name;
    float right[4][2];  // the right quad's (s, t) at its corners
    // The number of records expected after splitting: 6 when nothing splits, 8 when both shared
    // corners do.
    std::size_t records;
    D3DXVECTOR3 rightTangent;
};

class TangentSeamTest : public testing::TestWithParam<SeamCase>
{
};

// Runs the generator, which changes the records and indices in place and gives in `remap` the
// source vertex of each record. New records go to the end, so places 0 to 5 must map to
// themselves.
TEST_P(TangentSeamTest, SplitsWhereTheMappingTurnsBack)
{
    const SeamCase& c = GetParam();
    TwoQuads quads = MakeTwoQuads(c.right);
    std::vector<uint32_t> remap;
    ASSERT_TRUE(GenerateTangentFrames(quads.records, quads.indices, remap));
    ASSERT_EQ(quads.records.size(), c.records);
    ASSERT_EQ(remap.size(), c.records);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(remap[i], i) << "the originals keep their places";
    for (std::size_t i = 6; i < c.records; ++i)
        EXPECT_TRUE(remap[i] == 1 || remap[i] == 2) << "split from a shared corner";
    // The right quad's far corner and, after a split, its copies of the
    // shared corners carry its direction.
    ExpectVector(quads.records[4].tangent, c.rightTangent, "right quad");
    // Indices 6 to 11 belong to the right quad. After a split they must have been moved to the
    // copies, since the originals at 1 and 2 keep the left quad's direction.
    for (std::size_t corner = 6; corner < 12; ++corner)
    {
        const MeshVertexRecord& used = quads.records[quads.indices[corner]];
        // Without a split the corners are shared by both quads, so there is no copy to check.
        if (c.records > 6)
            ExpectVector(used.tangent, c.rightTangent, "right quad corner");
    }
    // Record 0 belongs to the left quad alone, so its tangent must stay +x whatever the right quad
    // does.
    ExpectVector(quads.records[0].tangent, D3DXVECTOR3(1, 0, 0), "left quad");
    for (const MeshVertexRecord& record : quads.records)
    {
        ExpectVector(record.normal, D3DXVECTOR3(0, 0, 1), "the normal is kept");
        // Holds for the mirrored case too: the turned mapping shows in the tangent, not in this
        // sign.
        EXPECT_EQ(record.binormalW, 1.0f);
    }
}

// In Mirrored, s falls from 1 to 0 as x goes from 1 to 2, so the right tangent is -x and both
// shared corners split: 6 + 2 = 8. In Stretched, s grows twice as fast but in the same direction,
// so the corners stay shared.
INSTANTIATE_TEST_SUITE_P(
    Cases, TangentSeamTest,
    testing::Values(SeamCase{"Continuous", {{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 6, D3DXVECTOR3(1, 0, 0)},
                    SeamCase{"Mirrored", {{1, 0}, {0, 0}, {0, 1}, {1, 1}}, 8, D3DXVECTOR3(-1, 0, 0)},
                    SeamCase{"Stretched", {{1, 0}, {3, 0}, {3, 1}, {1, 1}}, 6, D3DXVECTOR3(1, 0, 0)}),
    [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

TEST(TangentGeneratorTest, FramesAreOrthonormalToTheKeptNormalsOnACurvedSurface)
{
    // A bent strip: normals tilted, coordinates skewed, one corner without
    // a mapping direction and one vertex no triangle uses.
    std::vector<MeshVertexRecord> records;
    for (int i = 0; i < 5; ++i)
    {
        const float x = static_cast<float>(i);
        const float z = 0.2f * x * x;
        // The height is 0.2 * x * x with slope 0.4 * x, so (-0.4 * x, 0, 1) is at right angles to
        // the strip; at x = 1 the slope is 0.4 and the normal leans back by as much.
        D3DXVECTOR3 normal(-0.4f * x, 0.0f, 1.0f);
        D3DXVec3Normalize(&normal, &normal);
        MeshVertexRecord low = Record(x, 0, x * 0.3f, 0.1f * x, normal);
        low.position.z = z;
        MeshVertexRecord high = Record(x, 1, x * 0.3f + 0.2f, 1.0f, normal);
        high.position.z = z;
        // Column i lies at 2 * i (low) and 2 * i + 1 (high), which the index loop below counts on.
        records.push_back(low);
        records.push_back(high);
    }
    // Record 10, the vertex without a triangle. No mapping gives it a direction, yet it must come
    // out with a full frame like the rest.
    records.push_back(Record(9, 9, 0, 0));
    std::vector<uint32_t> indices;
    // Starts quads at 0, 2, 4 and 6, which makes eight triangles over the ten strip records. The
    // bound stops before 8, whose quad would reach record 11.
    for (uint32_t i = 0; i + 3 < 10; i += 2)
        indices.insert(indices.end(), {i, i + 2, i + 3, i, i + 3, i + 1});
    // Gives records 8 and 9 the coordinates of 6, so both triangles of the last quad cover no area
    // in the mapping. The generator has no direction to take for them and must still make unit
    // vectors.
    records[8].s = records[9].s = records[6].s;  // no s direction at the end
    records[8].t = records[9].t = records[6].t;
    std::vector<uint32_t> remap;
    ASSERT_TRUE(GenerateTangentFrames(records, indices, remap));
    // Goes over the records as the generator left them, so copies made by splitting are checked as
    // well.
    for (const MeshVertexRecord& r : records)
    {
        EXPECT_NEAR(D3DXVec3Length(&r.tangent), 1.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Length(&r.binormal), 1.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Dot(&r.tangent, &r.normal), 0.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Dot(&r.binormal, &r.normal), 0.0f, 1e-4f);
        EXPECT_NEAR(D3DXVec3Dot(&r.tangent, &r.binormal), 0.0f, 1e-4f);
    }
}

TEST(TangentGeneratorTest, RefusesIndicesItCannotFollow)
{
    std::vector<MeshVertexRecord> records = {Record(0, 0, 0, 0), Record(1, 0, 1, 0), Record(0, 1, 0, 1)};
    std::vector<uint32_t> remap;
    // The first list names vertex 3 of three, the second is not a whole triangle. Both must be
    // refused with the input untouched, which also lets the second round use the same records.
    for (std::vector<uint32_t> indices : {std::vector<uint32_t>{0, 1, 3}, std::vector<uint32_t>{0, 1}})
    {
        const std::vector<uint32_t> before = indices;
        EXPECT_FALSE(GenerateTangentFrames(records, indices, remap));
        EXPECT_EQ(indices, before);
        EXPECT_EQ(records.size(), 3u);
    }
}

// ---------------------------------------------------------------- meshes

ScenePack::Mesh SeamMesh(uint32_t fvf = 0x112)
{
    // The mirrored mapping of the seam cases, so building tangents turns six vertices into eight.
    const float right[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
    const TwoQuads quads = MakeTwoQuads(right);
    std::vector<Vertex112> vertices;
    for (const MeshVertexRecord& r : quads.records)
        vertices.push_back({r.position.x, r.position.y, 0, 0, 0, 1, r.s, r.t});
    std::vector<uint16_t> indices(quads.indices.begin(), quads.indices.end());
    // Sets the counts and indices for both formats; the skinned branch then replaces just the
    // format and the vertex bytes.
    ScenePack::Mesh mesh = Mesh112(vertices, indices);
    if (fvf == 0x111C)
    {
        // The same with skin data after the position: bone i on vertex i.
        std::string skinned;
        for (std::size_t i = 0; i < vertices.size(); ++i)
        {
            // Puts a 48-byte vertex together: 12 bytes of position, 12 of weights, 4 of bones,
            // then the remaining 20 bytes of the 32-byte vertex, its normal and coordinates.
            skinned.append(reinterpret_cast<const char*>(&vertices[i]), 12);
            const float weights[3] = {1.0f, 0.0f, 0.0f};
            // The bone number equals the vertex number, so after a split the skin entry tells
            // which vertex it was copied from.
            const uint8_t bones[4] = {static_cast<uint8_t>(i), 255, 255, 255};
            skinned.append(reinterpret_cast<const char*>(weights), sizeof weights);
            skinned.append(reinterpret_cast<const char*>(bones), sizeof bones);
            skinned.append(reinterpret_cast<const char*>(&vertices[i]) + 12, 20);
        }
        mesh.set_vertexformat(0x111C);
        mesh.set_vertices(skinned);
    }
    return mesh;
}

// Reads a whole buffer as floats; in a tangent buffer vertex v starts at 8 * v. The buffer must
// exist.
std::vector<float> Floats(const Mesh::VertexBuffer& buffer)
{
    const auto* memory = static_cast<const float*>(buffer->Lock(false));
    return std::vector<float>(memory, memory + buffer->GetSize() / sizeof(float));
}

// Builds meshes on the recording device with materials from the test storage, starting without
// buffers from earlier tests.
class TangentMeshTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
    }

    MeshRef Build(const ScenePack::Mesh& record) { return MeshRef(new Mesh(record, nullptr, &owner, 0, true)); }

    // The meshes get a pointer to this owner, so it is a member and outlives the meshes a test
    // holds locally.
    GeomObject owner{"owner"};
};

TEST_F(TangentMeshTest, AQuadWithAContinuousMappingKeepsItsFourVertices)
{
    MeshRef mesh = Build(Square(0, 0, 1, 1));
    mesh->BuildTangentFrames();
    const Mesh::VertexBuffer& tangents = mesh->GetTangentBuffer(false);
    ASSERT_TRUE(tangents);
    EXPECT_EQ(tangents->GetFormat(), 0xA0200u);
    // A vertex takes 32 bytes: the tangent and the binormal, four floats each with the sign last.
    EXPECT_EQ(tangents->GetSize(), 4u * 32);
    EXPECT_EQ(mesh->GetVertexCount(), 4u);
    // Six indices of 2 bytes, the same as before the build.
    EXPECT_EQ(mesh->GetIndexBuffer()->GetSize(), 12u);
    const std::vector<float> frames = Floats(tangents);
    for (std::size_t v = 0; v < 4; ++v)
    {
        const float* f = &frames[v * 8];
        // The square's s runs along +x and its t along +y, so these are the tangent and the
        // binormal.
        ExpectVector(D3DXVECTOR3(f[0], f[1], f[2]), D3DXVECTOR3(1, 0, 0), "tangent");
        EXPECT_EQ(f[3], 1.0f);
        ExpectVector(D3DXVECTOR3(f[4], f[5], f[6]), D3DXVECTOR3(0, 1, 0), "binormal");
        EXPECT_EQ(f[7], 1.0f);
    }
}

TEST_F(TangentMeshTest, ASeamRebuildsTheBuffersInTheSplitOrder)
{
    MeshRef mesh = Build(SeamMesh());
    // A copy, because the build replaces the vertex data that the reference would point at.
    const std::vector<uint8_t> before = mesh->GetVertexData();
    mesh->BuildTangentFrames();
    ASSERT_EQ(mesh->GetVertexCount(), 8u);
    // Splitting adds vertices but no triangles: the two quads still have four.
    EXPECT_EQ(mesh->GetFaceCount(), 4u);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 8u * 32);
    EXPECT_EQ(mesh->GetTangentBuffer(false)->GetSize(), 8u * 32);
    EXPECT_EQ(mesh->GetVertexData().size(), 8u * 32);

    // Every new vertex is a copy of the vertex it was made from, in the
    // vertex data and in the buffer; the index buffer holds the new
    // triangles as 16-bit indices.
    const std::vector<uint32_t>& remap = mesh->GetTangentRemap();
    const auto* buffer = static_cast<const uint8_t*>(mesh->GetVertexBuffer()->Lock(false));
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(std::memcmp(mesh->GetVertexData().data() + i * 32, before.data() + remap[i] * 32, 32), 0) << i;
        EXPECT_EQ(std::memcmp(buffer + i * 32, before.data() + remap[i] * 32, 32), 0) << i;
    }
    const auto* indices = static_cast<const uint16_t*>(mesh->GetIndexBuffer()->Lock(false));
    const std::vector<uint32_t>& built = mesh->GetTangentIndices();
    ASSERT_EQ(built.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], built[i]);
    // Twelve indices must name eight different vertices. If the right quad still used the shared
    // originals, the copies would be missing and the set would hold six.
    EXPECT_EQ(std::set<uint32_t>(built.begin(), built.end()).size(), 8u) << "the split vertices are used";
}

TEST_F(TangentMeshTest, ASkinnedMeshKeepsASkinEntryPerNewVertexAndANewBoneStream)
{
    MeshRef mesh = Build(SeamMesh(0x111C));
    // One skin entry for each of the six vertices in the record; the build must extend them along
    // with the vertices.
    ASSERT_EQ(mesh->GetSkinData().size(), 6u);
    mesh->BuildTangentFrames();
    const std::vector<SkinWeights>& skin = mesh->GetSkinData();
    ASSERT_EQ(skin.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(skin[i].bone[0], mesh->GetTangentRemap()[i]) << "bone i was on vertex i";
    ASSERT_TRUE(mesh->GetBoneStream());
    // Eight entries of 16 bytes. A stream left at six would end before the indices that name the
    // copies.
    EXPECT_EQ(mesh->GetBoneStream()->GetSize(), 8u * 16);
    EXPECT_TRUE(mesh->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(TangentMeshTest, TheBumpMapsChannelPicksTheCoordinateSet)
{
    struct Case
    {
        int channel;
        D3DXVECTOR3 tangent;
    };
    // The same square is built twice and just the channel of the bump map differs, so a different
    // tangent must come from the coordinate set chosen.
    for (const Case& c : {Case{0, D3DXVECTOR3(1, 0, 0)}, Case{1, D3DXVECTOR3(0, 1, 0)}})
    {
        // Set 0 grows along x, set 1 along y.
        struct Vertex212
        {
            float x, y, z, nx, ny, nz, u0, v0, u1, v1;
        };
        // Set 0 is (x, y) and set 1 is (y, x): the corner (1, 0) holds 1, 0 and then 0, 1. The s
        // of set 1 therefore grows along +y.
        const Vertex212 vertices[4] = {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                                       {1, 0, 0, 0, 0, 1, 1, 0, 0, 1},
                                       {1, 1, 0, 0, 0, 1, 1, 1, 1, 1},
                                       {0, 1, 0, 0, 0, 1, 0, 1, 1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        ScenePack::Mesh record;
        record.set_vertexformat(0x212);
        record.set_numvertices(4);
        record.set_vertices(Bytes(vertices, sizeof vertices));
        record.set_numindices(6);
        record.set_indices(Bytes(indices, sizeof indices));
        MeshRef mesh = Build(record);
        std::unique_ptr<Material> material =
            MakeMaterial(PackMaterial("bumpy", {PackMap("Bump", "bump.bmp", c.channel)}));
        // The material goes in before the build, which reads the channel from it.
        mesh->SetMaterial(material.get());
        mesh->BuildTangentFrames();
        const std::vector<float> frames = Floats(mesh->GetTangentBuffer(false));
        ExpectVector(D3DXVECTOR3(frames[0], frames[1], frames[2]), c.tangent, "channel");
        // The material is declared after the mesh and so is destroyed first; taking it off keeps
        // the mesh from holding a pointer to it.
        mesh->SetMaterial(nullptr);
    }
}

TEST_F(TangentMeshTest, AVertexWithoutANormalGivesTheGeneratorUp)
{
    // The vertex at the origin has a normal of zero length, which gives no plane to lay a tangent
    // in; (0, 0, 1) has to take its place.
    ScenePack::Mesh record = Mesh112({{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}},
                                     {0, 1, 2});
    MeshRef mesh = Build(record);
    // The caller provides one record for each vertex of the mesh.
    std::vector<MeshVertexRecord> records(3);
    mesh->FillMenderVertices(false, records);
    const std::vector<D3DXVECTOR3> positions = SceneObjectFixtures::DataPositions(*mesh);
    // Finds the vertex by its position, so the check does not depend on where loading put it.
    for (std::size_t i = 0; i < 3; ++i)
        if (positions[i].x == 0.0f && positions[i].y == 0.0f)
            ExpectVector(records[i].normal, D3DXVECTOR3(0, 0, 1), "the zero normal");
}

TEST_F(TangentMeshTest, MeshesThatCannotTakeTangentsDrawWithoutThemAndSaySoOnce)
{
    // A morphing mesh.
    ScenePack::GeomObject morph;
    *morph.mutable_object() = Properties("morph", {0});
    // Two mesh frames at different times make the mesh a morphing one, even though both hold the
    // same square.
    for (int32_t time : {0, 500})
    {
        ScenePack::MeshFrame* frame = morph.add_meshframe();
        frame->set_time(time);
        *frame->add_mesh() = Square(0, 0, 1, 1);
    }
    GeomObject morphing(morph, nullptr);
    LogCapture log;
    morphing.GetMesh(0)->BuildTangentFrames();
    // The second build must be as silent as a draw in a later frame would need, so the log stays
    // at one line.
    morphing.GetMesh(0)->BuildTangentFrames();
    EXPECT_FALSE(morphing.GetMesh(0)->GetTangentBuffer(false));
    EXPECT_EQ(morphing.GetMesh(0)->GetVertexCount(), 4u);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("morph"));

    // A mesh whose split vertices would pass what 16-bit indices reach: the
    // seam mesh padded with vertices no triangle uses to 65535.
    ScenePack::Mesh big = SeamMesh();
    std::string vertices = big.vertices();
    // Grows the data from 6 * 32 = 192 bytes to 65535 * 32 with zeros. The vertex count set below
    // has to agree with this length.
    vertices.resize(65535u * 32, '\0');
    big.set_vertices(vertices);
    big.set_numvertices(65535);
    MeshRef mesh = Build(big);
    // The record itself is acceptable, so a refusal below is about the tangents.
    ASSERT_TRUE(mesh->IsLoaded());
    LogCapture bigLog;
    mesh->BuildTangentFrames();
    mesh->BuildTangentFrames();
    // The seam would add two vertices, 65535 + 2 = 65537, while 16-bit indices can name 65536. The
    // mesh must keep its old vertices and triangles, so that it can still be drawn.
    EXPECT_FALSE(mesh->GetTangentBuffer(false));
    EXPECT_EQ(mesh->GetVertexCount(), 65535u);
    EXPECT_EQ(mesh->GetFaceCount(), 4u);
    ASSERT_EQ(bigLog.Lines().size(), 1u);
    EXPECT_THAT(bigLog.Lines()[0], HasSubstr("65537 vertices"));
}

// ---------------------------------------------------------------- drawing

// The default material's effect: one pass whose declaration reads tangents
// from stream 1.
const char kTangentEffect[] =
    "<Effect><Name>Basic</Name><Condition></Condition><Technique><Name>Main</Name><Pass>"
    "<VertexShader><Declaration><Stream>"
    "<Register Number=\"0\" Type=\"FLOAT3\" Semantics=\"Position\"/>"
    "<Register Number=\"1\" Type=\"FLOAT3\" Semantics=\"Normal\"/>"
    "<Register Number=\"2\" Type=\"FLOAT2\" Semantics=\"TexCoord\"/>"
    "</Stream><Stream><Register Number=\"3\" Type=\"FLOAT4\" Semantics=\"Tangent\"/>"
    "<Register Number=\"4\" Type=\"FLOAT4\" Semantics=\"Binormal\"/></Stream></Declaration>"
    "<Code><![CDATA[vs_1_1\ndcl_position v0\ndcl_tangent v3\nmov oPos, v0\nmov oD0, v3\n]]></Code>"
    "</VertexShader></Pass></Technique></Effect>";

TEST_F(TangentMeshTest, TheDrawBuildsTheStreamOnceAndBindsItToStream1)
{
    // Stored before the mesh is built, so its default material finds an effect that reads
    // tangents.
    storage.Add("Basic.xml", kTangentEffect);
    MeshRef mesh = Build(SeamMesh());
    ASSERT_NE(mesh->GetMaterial()->GetTechnique(), nullptr);
    ASSERT_TRUE(mesh->GetMaterial()->NeedsTangentStream());
    device->ClearRecord();
    mesh->Draw(device);
    // Holds the buffer itself and not a reference to the mesh's member; otherwise the comparison
    // after the second draw would be the member with itself.
    const Mesh::VertexBuffer tangents = mesh->GetTangentBuffer(false);
    ASSERT_TRUE(tangents);
    // As another mesh would, so that the second draw has to bind it again.
    CRenderStateManager::Instance()->SetStreamSource(1, nullptr, 0, 0);
    mesh->Draw(device);
    EXPECT_EQ(mesh->GetTangentBuffer(false), tangents) << "built once";

    std::vector<TestSupport::DeviceCall> streams;
    // Keeps the calls that bind a buffer to stream 1. Null bindings are left out, among them the
    // one made by the test itself between the draws.
    for (const TestSupport::DeviceCall& call : device->Calls("SetStreamSource"))
        if (call.U(0) == 1 && call.P(1))
            streams.push_back(call);
    // One binding for each of the two draws.
    ASSERT_EQ(streams.size(), 2u);
    for (const TestSupport::DeviceCall& call : streams)
    {
        EXPECT_EQ(call.As<const void*>(1), static_cast<const void*>(tangents->GetBuffer()));
        EXPECT_EQ(call.U(2), tangents->GetOffset());
        EXPECT_EQ(call.U(3), 32u);
    }
    // The draw covers the split vertices.
    const std::vector<TestSupport::DeviceCall> draws = device->Calls("DrawIndexedPrimitive");
    ASSERT_FALSE(draws.empty());
    // Argument 3 is the number of vertices and argument 5 the number of triangles: 8 after the
    // split, and still 4.
    EXPECT_EQ(draws.back().U(3), 8u);
    EXPECT_EQ(draws.back().U(5), 4u);
}

TEST_F(TangentMeshTest, PreparingBuildsTheStreamOnlyForAMaterialThatNeedsIt)
{
    // This effect has no declaration that asks for tangents, so preparing the mesh must not spend
    // a buffer on it.
    storage.Add("Basic.xml", MaterialEffectXml("Basic", {}));
    MeshRef plain = Build(Square(0, 0, 1, 1));
    plain->PrepareTangentFrames();
    EXPECT_FALSE(plain->GetTangentBuffer(false));

    // Drops the effect already read under this name; otherwise the second mesh could get the plain
    // one again.
    EffectManager::Release();
    EffectManager::Instance(&storage);
    storage.Add("Basic.xml", kTangentEffect);
    MeshRef bumped = Build(Square(0, 0, 1, 1));
    bumped->PrepareTangentFrames();
    EXPECT_TRUE(bumped->GetTangentBuffer(false));
}
}  // namespace
