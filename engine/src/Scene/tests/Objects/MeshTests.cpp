// Meshes built from pack records: sizes per vertex format, records that must
// be rejected, skin data, materials, the load-time vertex reordering, frame
// blending, format conversion and face sorting.
#include "LogCapture.h"
#include "../AllocationFaults.h"
#include "../PackBuilders.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/GeomObject.h"
#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Scene.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Objects/VertexOrder.h"
#include "Devices/TestDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace PackBuilders;
using TestSupport::CTestDevice;
using TestSupport::LogCapture;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace
{
// Builds meshes from pack records on a fake device and checks the buffers, vertex data, materials
// and log lines that result. Most tests make a record, pass it through Build and compare the
// mesh's kept vertex data with what its buffers hold; the vertex ordering and triangle sorting
// functions are also called directly. Two pieces of state outlive a test: the device in the render
// state manager, set and cleared around each test here, and the static optimization switch, which
// has to be on again when a test that changed it ends.
class MeshTest : public testing::Test
{
protected:
    void SetUp() override { CRenderStateManager::Instance()->SetDevice(device.Get()); }
    void TearDown() override { CRenderStateManager::Instance()->SetDevice(nullptr); }

    // Makes the mesh as number 0 of the owner, so its buffers are called "owner_mesh00". A
    // single-frame mesh may have its vertices reordered at load; pass false to get the treatment
    // of one mesh frame among several.
    MeshRef Build(const ScenePack::Mesh& record, bool singleFrame = true, Scene* inScene = nullptr)
    {
        return MeshRef(new Mesh(record, inScene, &owner, 0, singleFrame));
    }

    Microsoft::WRL::ComPtr<CTestDevice> device = CTestDevice::CreateFake();
    GeomObject owner{"owner"};
    Scene scene{nullptr};
};

// Makes a zero-filled record whose data is exactly as long as its counts ask for, so a test can
// then spoil one thing at a time. All indices are 0, which is valid as soon as there is one
// vertex.
ScenePack::Mesh RecordOf(uint32_t fvf, int32_t vertices, int32_t indices)
{
    ScenePack::Mesh record;
    record.set_vertexformat(static_cast<int32_t>(fvf));
    record.set_numvertices(vertices);
    // A negative count stays in the record but gives empty data. Without the clamp it would turn
    // into a huge unsigned length and the string could not be made.
    record.set_vertices(std::string(static_cast<std::size_t>(std::max(vertices, 0)) * D3DXGetFVFVertexSize(fvf), '\0'));
    record.set_numindices(indices);
    record.set_indices(std::string(static_cast<std::size_t>(std::max(indices, 0)) * 2, '\0'));
    return record;
}

// ---------------------------------------------------------------- sizes

struct SizeCase
{
    uint32_t fvf;
    int32_t vertices;
    int32_t indices;
    uint32_t vertexBytes;
    // Whole triangles only: the index count divided by 3, rounded down.
    uint32_t faces;
};

class MeshSizeTest : public MeshTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(MeshSizeTest, BuffersFollowTheFormatAndCounts)
{
    MeshRef mesh = Build(RecordOf(GetParam().fvf, GetParam().vertices, GetParam().indices));
    ASSERT_TRUE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), GetParam().vertexBytes);
    EXPECT_EQ(mesh->GetFaceCount(), GetParam().faces);
    // Three 16-bit indices a face make 6 bytes.
    EXPECT_EQ(mesh->GetIndexBuffer()->GetSize(), GetParam().faces * 6);
}

// The vertex sizes are 32, 40, 12 and 36 bytes, so 100 vertices of 0x112 take 3200. The third case
// has 7 indices: two faces are kept, the leftover index is dropped and the index buffer is 12
// bytes, not 14.
INSTANTIATE_TEST_SUITE_P(Cases, MeshSizeTest,
                         testing::Values(SizeCase{0x112, 100, 30, 3200, 10}, SizeCase{0x212, 10, 3, 400, 1},
                                         SizeCase{0x002, 4, 7, 48, 2}, SizeCase{0x152, 3, 3, 108, 1}));

// ---------------------------------------------------------------- rejected records

struct HostileMeshCase
{
    const char* name;
    ScenePack::Mesh record;
    // A fragment of the expected log line, which shows that the record failed for the intended
    // reason and not for another one.
    const char* logText;
};

// Ten vertices are announced but there are 288 bytes of data instead of 320.
ScenePack::Mesh ShortVertices()
{
    ScenePack::Mesh record = RecordOf(0x112, 10, 3);
    record.mutable_vertices()->resize(9 * 32);
    return record;
}

// Six indices are announced but the data ends after five, 10 bytes instead of 12.
ScenePack::Mesh ShortIndices()
{
    ScenePack::Mesh record = RecordOf(0x112, 10, 6);
    record.mutable_indices()->resize(5 * 2);
    return record;
}

// With two vertices the highest valid index is 1, so the 2 is the first value out of range.
ScenePack::Mesh IndexBeyondVertices()
{
    ScenePack::Mesh record = Mesh112({{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0}}, {0, 1, 2});
    return record;
}

class HostileMeshTest : public MeshTest, public testing::WithParamInterface<HostileMeshCase>
{
};

// A bad record does not make the constructor fail. It leaves an unloaded mesh with no faces and no
// vertex buffer, on which drawing and ray tests must still work as on an empty one.
TEST_P(HostileMeshTest, IsRejectedWithALogLine)
{
    LogCapture log;
    MeshRef mesh = Build(GetParam().record);
    EXPECT_FALSE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetFaceCount(), 0u);
    EXPECT_EQ(mesh->GetVertexBuffer(), nullptr);
    EXPECT_THAT(log.Text(), HasSubstr(GetParam().logText));
    mesh->Draw(device.Get());  // draws nothing, reads nothing
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 hit;
    EXPECT_FALSE(mesh->IntersectRay(&hit, D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -1), identity));
}

// The 70000 vertices come with their full data, so it is the count that is refused, being more
// than 16-bit indices can address. Format 0x000 has a vertex size of 0 and so no position to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMeshTest,
    testing::Values(HostileMeshCase{"ShortVertices", ShortVertices(), "vertex data shorter"},
                    HostileMeshCase{"ShortIndices", ShortIndices(), "index data shorter"},
                    HostileMeshCase{"IndexBeyondVertices", IndexBeyondVertices(), "index beyond"},
                    HostileMeshCase{"TooManyVertices", RecordOf(0x112, 70000, 3), "contain more than 65535 vertices"},
                    HostileMeshCase{"NegativeCount", RecordOf(0x112, -1, 0), "negative"},
                    HostileMeshCase{"NoPosition", RecordOf(0x000, 3, 3), "room for its position"}),
    [](const testing::TestParamInfo<HostileMeshCase>& info) { return info.param.name; });

// The name holds printf conversions and has to arrive in the buffer name unchanged. The suffix is
// the mesh number in two digits, here 3 as "03".
TEST_F(MeshTest, AnObjectNameIsNeverReadAsAFormat)
{
    GeomObject percent("dial %s %n %08x");
    MeshRef mesh(new Mesh(Square(0, 0, 1, 1), nullptr, &percent, 3, true));
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "dial %s %n %08x_mesh03");
}

// Surplus data is accepted where missing data is not: of the 128 + 64 bytes the mesh keeps the
// first 128, as four vertices need.
TEST_F(MeshTest, LongerVertexDataIsCutToTheCount)
{
    ScenePack::Mesh record = Square(0, 0, 1, 1);
    record.mutable_vertices()->append(64, '\x7f');
    MeshRef mesh = Build(record);
    ASSERT_TRUE(mesh->IsLoaded());
    EXPECT_EQ(mesh->GetVertexData().size(), 4u * 32u);
}

TEST_F(MeshTest, VertexColourIsReportedAndLoads)
{
    LogCapture log;
    GeomObject coloured("lamp");
    // Vertex colour is worth a log line but is no reason to reject the mesh. The line names the
    // object and the mesh number, so both are given here.
    MeshRef mesh(new Mesh(RecordOf(0x152, 3, 3), nullptr, &coloured, 2, true));
    EXPECT_TRUE(mesh->IsLoaded());
    EXPECT_THAT(log.Text(), HasSubstr("Object lamp[2] have vertex color."));
}

// ---------------------------------------------------------------- skin data

TEST_F(MeshTest, SkinDataMovesOutOfTheVertices)
{
    constexpr uint32_t kSkinned = 0x111C;  // XYZB4 | LASTBETA_UBYTE4 | NORMAL | TEX1: 48 bytes
    // Guards the struct below, which is copied as raw bytes and must have the size of this format.
    ASSERT_EQ(D3DXGetFVFVertexSize(kSkinned), 48u);
    struct SkinnedVertex
    {
        float x, y, z;
        float w[3];
        uint8_t bones[4];
        float nx, ny, nz, u, v;
    };
    std::vector<SkinnedVertex> vertices = {{1, 2, 3, {0.5f, 0.25f, 0.25f}, {1, 2, 255, 255}, 0, 0, 1, 0.1f, 0.2f},
                                           {4, 5, 6, {1, 0, 0}, {3, 255, 255, 255}, 0, 1, 0, 0.3f, 0.4f},
                                           {7, 8, 9, {1, 0, 0}, {0, 255, 255, 255}, 1, 0, 0, 0.5f, 0.6f}};
    ScenePack::Mesh record;
    record.set_vertexformat(kSkinned);
    record.set_numvertices(3);
    record.set_vertices(Bytes(vertices.data(), vertices.size() * sizeof(SkinnedVertex)));
    record.set_numindices(3);
    // The triangle uses the last vertex first. Reordering by first use would put vertex 2 at the
    // front, so the order check further down can tell that a skinned mesh is left as it was,
    // although Build asks for a single frame.
    const uint16_t indices[3] = {2, 1, 0};
    record.set_indices(Bytes(indices, 6));
    ScenePack::Bone* bone = record.add_bone();
    bone->set_name("arm");
    // Just the low byte survives, 0x102 becoming 2, which is the range the index bytes in the
    // vertices can express.
    bone->set_index(0x102);

    MeshRef mesh = Build(record);
    // The 12 bytes of weights and 4 bytes of indices leave the vertex, so 48 bytes become 32 and
    // the format becomes plain 0x112.
    EXPECT_EQ(mesh->GetVertexFormat(), 0x112u);
    EXPECT_EQ(mesh->GetVertexSize(), 32u);
    ASSERT_EQ(mesh->GetSkinData().size(), 3u);
    EXPECT_EQ(mesh->GetSkinData()[0].weight[0], 0.5f);
    EXPECT_EQ(mesh->GetSkinData()[1].bone[0], 3);
    ASSERT_EQ(mesh->GetBones().size(), 1u);
    EXPECT_EQ(mesh->GetBones()[0].name, "arm");
    EXPECT_EQ(mesh->GetBones()[0].index, 2);
    // Not reordered: vertex 0 is still the first one, its normal and
    // coordinates follow the position.
    Vertex112 first;
    std::memcpy(&first, mesh->GetVertexData().data(), sizeof(first));
    EXPECT_EQ(first.x, 1.0f);
    EXPECT_EQ(first.nz, 1.0f);
    EXPECT_EQ(first.v, 0.2f);
    // The buffer of a skinned mesh is made dynamic at load, without a call to
    // MakeVertexBufferDynamic.
    EXPECT_EQ(mesh->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC, static_cast<DWORD>(D3DUSAGE_DYNAMIC));
}

// ---------------------------------------------------------------- materials

TEST_F(MeshTest, MissingMaterialsBecomeDefaultsOfTheirOwnAndFoundOnesAreShared)
{
    auto* brass = new Material();  // the scene owns it
    brass->SetName("Brass");
    brass->GetEffectBinding().SetMapPresent(MaterialEffect::SlotLight, true);
    // Set 1 does not exist in these meshes, whose format has one coordinate set. Building mesh c
    // has to bring it back to 0.
    brass->GetLightMap().SetTexCoordIndex(1);
    scene.SetMaterial("Brass", brass);
    // A name that is present with a null material must be handled like a name that is missing.
    scene.SetMaterial("Empty", nullptr);
    // Steel is not in the scene, so a and b each get a default material of that name. They must
    // not share it, or changing one mesh's material would change the other's.
    MeshRef a = Build(Square(0, 0, 1, 1, 0, "Steel"), true, &scene);
    MeshRef b = Build(Square(0, 0, 1, 1, 0, "Steel"), true, &scene);
    MeshRef c = Build(Square(0, 0, 1, 1, 0, "Brass"), true, &scene);
    MeshRef d = Build(Square(0, 0, 1, 1, 0, "Empty"), true, &scene);
    ASSERT_NE(a->GetMaterial(), nullptr);
    EXPECT_NE(a->GetMaterial(), b->GetMaterial());
    EXPECT_EQ(a->GetMaterial()->GetName(), "Steel");
    EXPECT_EQ(c->GetMaterial(), brass);
    EXPECT_EQ(d->GetMaterial()->GetName(), "Empty");
    // Brass and Empty. The defaults made for Steel and Empty belong to their meshes and are not
    // entered in the scene.
    EXPECT_EQ(scene.GetMaterialCount(), 2u);  // the scene's map is left alone
    // One coordinate set: the shared light map reads set 0.
    EXPECT_EQ(brass->GetLightMap().GetTexCoordIndex(), 0u);
}

// Transparency is worked out when a material is set, from the maps it has, and then kept by the
// mesh.
TEST_F(MeshTest, AnAlphaMaterialMakesTheMeshTransparent)
{
    Material glass;
    glass.GetEffectBinding().SetMapPresent(MaterialEffect::SlotDiffuseAlpha, true);
    MeshRef mesh = Build(Square(0, 0, 1, 1));
    EXPECT_FALSE(mesh->IsTransparent());
    mesh->SetMaterial(&glass);
    EXPECT_TRUE(mesh->IsTransparent());
    mesh->SetMaterial(nullptr);
    EXPECT_EQ(mesh->GetMaterial(), nullptr);
    EXPECT_TRUE(mesh->IsTransparent());  // a null material is only stored
}

// ---------------------------------------------------------------- vertex order

struct OrderCase
{
    const char* name;
    std::vector<uint16_t> indices;
    uint32_t vertexCount;
    // Indexed by the old vertex number and holding the new one: remap[4] == 0 means that old
    // vertex 4 moves to the front.
    std::vector<DWORD> remap;
};

class VertexOrderTest : public testing::TestWithParam<OrderCase>
{
};

TEST_P(VertexOrderTest, PlacesVerticesInOrderOfFirstUse)
{
    const OrderCase& c = GetParam();
    // The filler is no valid vertex number here, so an entry the function did not write shows up
    // in the comparison.
    std::vector<DWORD> remap(c.vertexCount, 0xDEAD);
    ASSERT_EQ(OptimizeVertexOrder(c.indices.data(), static_cast<uint32_t>(c.indices.size() / 3), c.vertexCount,
                                  remap.data()),
              S_OK);
    EXPECT_THAT(remap, ElementsAreArray(c.remap));
}

// In SharedEdge the indices meet 2, 0, 3 and 1 in that order, so 2 goes to 0, 0 to 1, 3 to 2 and 1
// to 3, which reads {1, 3, 0, 2} by old number. In UnusedVertices 4, 2 and 0 take places 0 to 2,
// then 1, 3 and 5 follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, VertexOrderTest,
    testing::Values(OrderCase{"AlreadyInOrder", {0, 1, 2, 2, 1, 3}, 4, {0, 1, 2, 3}},
                    OrderCase{"Reversed", {3, 2, 1, 1, 2, 0}, 4, {3, 2, 1, 0}},
                    OrderCase{"SharedEdge", {2, 0, 3, 3, 0, 1}, 4, {1, 3, 0, 2}},
                    // Unused vertices keep their old order behind the used ones.
                    OrderCase{"UnusedVertices", {4, 2, 0}, 6, {2, 3, 1, 4, 0, 5}},
                    OrderCase{"NoFaces", {}, 3, {0, 1, 2}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(VertexOrder, AnIndexOutsideTheVerticesIsRefused)
{
    const uint16_t indices[3] = {0, 1, 5};
    DWORD remap[3];
    EXPECT_EQ(OptimizeVertexOrder(indices, 1, 3, remap), E_INVALIDARG);
}

// The triangles as position triples, in any order: what reordering must keep.
std::multiset<std::array<float, 9>> Triangles(const Mesh& mesh)
{
    // A multiset ignores the order of the triangles but still counts duplicates, so a lost or
    // doubled one is noticed.
    std::multiset<std::array<float, 9>> triangles;
    for (uint32_t f = 0; f < mesh.GetFaceCount(); ++f)
    {
        // Holds the three corners in index order, so a flipped or rotated triangle counts as a
        // different one. The copy below steps by 32 bytes and thus needs meshes in format 0x112.
        std::array<float, 9> t{};
        for (int corner = 0; corner < 3; ++corner)
            std::memcpy(&t[corner * 3], mesh.GetVertexData().data() + mesh.GetIndex(f * 3 + corner) * 32, 12);
        triangles.insert(t);
    }
    return triangles;
}

TEST_F(MeshTest, LoadTimeReorderingKeepsEveryTriangle)
{
    // Vertices listed back to front and one unused vertex in the middle.
    const ScenePack::Mesh record = Mesh112({{3, 3, 0, 0, 0, 1, 0, 0},
                                            {9, 9, 9, 0, 0, 1, 0, 0},
                                            {2, 2, 0, 0, 0, 1, 0, 0},
                                            {1, 1, 0, 0, 0, 1, 0, 0},
                                            {0, 0, 0, 0, 0, 1, 0, 0}},
                                           {4, 3, 2, 4, 2, 0});
    // The switch is static and is read while a mesh is being built, so it has to be set before
    // each Build.
    Mesh::SetOptimizationEnabled(false);
    MeshRef plain = Build(record);
    Mesh::SetOptimizationEnabled(true);
    MeshRef optimised = Build(record);
    // Frames of a morph are blended vertex by vertex, so reordering one mesh by its own indices
    // would break the match with the other frames.
    MeshRef multiFrame = Build(record, false);
    EXPECT_EQ(Triangles(*optimised), Triangles(*plain));
    float firstX;
    // Index 4 is used first and that vertex has x = 0. In the pack's order x = 3 would be first.
    std::memcpy(&firstX, optimised->GetVertexData().data(), 4);
    EXPECT_EQ(firstX, 0.0f);  // the first vertex the triangles use now comes first
    std::memcpy(&firstX, multiFrame->GetVertexData().data(), 4);
    EXPECT_EQ(firstX, 3.0f);  // mesh frames keep the pack's order
    // The buffer's memory holds what the mesh keeps.
    EXPECT_EQ(std::memcmp(optimised->GetVertexBuffer()->Lock(false), optimised->GetVertexData().data(), 5 * 32), 0);
}

// Refuses the memory for the index buffer alone and checks that the vertices still arrive.
// Vertices must not be reordered when the indices that should follow them cannot be stored, so
// pack order is expected with the optimization on as well.
TEST_F(MeshTest, AnIndexBufferWithoutMemoryStillLeavesTheVerticesInTheirBuffer)
{
    const ScenePack::Mesh record = Square(1, 2, 3, 4);  // 12 index bytes, 128 vertex bytes
    for (const bool optimise : {true, false})
    {
        SCOPED_TRACE(optimise ? "optimised" : "plain");
        Mesh::SetOptimizationEnabled(optimise);
        const LogCapture log;
        MeshRef mesh;
        {
            // The refusal picks its allocation by size, which works because 12 and 128 bytes
            // differ. The inner scope ends it right after the build.
            const TestSupport::RefusedAlignedAllocation noIndexMemory(12);
            mesh = Build(record);
        }
        EXPECT_THAT(log.Text(), HasSubstr("CManagedBuffer: no memory for 12 bytes"));
        ASSERT_EQ(mesh->GetIndexBuffer()->Lock(false), nullptr);
        const void* vertices = mesh->GetVertexBuffer()->Lock(false);
        ASSERT_NE(vertices, nullptr);
        EXPECT_EQ(std::memcmp(vertices, mesh->GetVertexData().data(), 4 * 32), 0);
        EXPECT_EQ(std::memcmp(mesh->GetVertexData().data(), record.vertices().data(), 4 * 32), 0) << "pack order";
    }
    // The last pass turned the static switch off, and later tests expect it on.
    Mesh::SetOptimizationEnabled(true);
}

// ---------------------------------------------------------------- blending, usage, copies

TEST_F(MeshTest, BlendingWritesPositionsAndNormalsAndLeavesCoordinates)
{
    Mesh::SetOptimizationEnabled(false);
    ScenePack::Mesh a = Mesh112({{0, 0, 0, 0, 0, 1, 0.25f, 0.5f}, {2, 0, 0, 0, 0, 1, 0.75f, 0.5f}}, {});
    // The coordinates of 9 would show up in the result if blending touched them.
    ScenePack::Mesh b = Mesh112({{0, 4, 0, 1, 0, 0, 9, 9}, {2, 4, 0, 1, 0, 0, 9, 9}}, {});
    ScenePack::Mesh shortFrame = Mesh112({{8, 8, 8, 0, 1, 0, 0, 0}}, {});
    MeshRef mesh = Build(a);
    Mesh::SetOptimizationEnabled(true);
    SoftwareMesh from(a), to(b), brief(shortFrame);
    struct Case
    {
        float t;
        float y;
        float nx;
    };
    // Positions and normals are mixed linearly: at 0.5, y is 0 + (4 - 0) * 0.5 = 2. The normal is
    // not brought back to unit length, so its x is exactly 0.5. This case comes last because the
    // check after the loop relies on the y of 2 it leaves behind.
    for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{1.0f, 4.0f, 1.0f}, Case{0.5f, 2.0f, 0.5f}})
    {
        mesh->BlendFrames(from, to, c.t);
        Vertex112 v;
        // The offset of 32 bytes skips the first vertex.
        std::memcpy(&v, static_cast<const uint8_t*>(mesh->GetVertexBuffer()->Lock(false)) + 32, sizeof(v));
        EXPECT_EQ(v.y, c.y) << c.t;
        EXPECT_EQ(v.nx, c.nx) << c.t;
        EXPECT_EQ(v.u, 0.75f) << c.t;
    }
    // The short frame has one vertex, so the second keeps the value from the last pass of the
    // loop.
    mesh->BlendFrames(brief, to, 0.0f);  // a frame with fewer vertices blends only those
    Vertex112 second;
    std::memcpy(&second, static_cast<const uint8_t*>(mesh->GetVertexBuffer()->Lock(false)) + 32, sizeof(second));
    EXPECT_EQ(second.y, 2.0f);
}

// Asking for the usage the buffer already has creates nothing new. Another usage gives a new
// buffer with the same bytes, and a clone made afterwards takes the changed usage over.
TEST_F(MeshTest, MakingTheBufferDynamicWithItsOwnUsageKeepsItButSetsTheOverride)
{
    MeshRef mesh = Build(Square(0, 0, 1, 1));
    const auto before = mesh->GetVertexBuffer();
    mesh->MakeVertexBufferDynamic(before->GetUsage());
    EXPECT_EQ(mesh->GetVertexBuffer(), before);
    mesh->MakeVertexBufferDynamic(before->GetUsage() | D3DUSAGE_DYNAMIC);
    EXPECT_NE(mesh->GetVertexBuffer(), before);
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->Lock(false), before->Lock(false), before->GetSize()), 0);
    MeshRef clone(mesh->Clone());
    EXPECT_EQ(clone->GetVertexBufferUsage(), before->GetUsage() | D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
}

// A copy shares both buffers and the kept vertices with its source. A clone gets its own vertices,
// so they can be changed separately, but still shares the indices. The checks compare addresses,
// not contents.
TEST_F(MeshTest, CopiesShareBuffersAndClonesOwnTheirVertices)
{
    MeshRef mesh = Build(Square(0, 0, 1, 1));
    MeshRef copy(new Mesh(*mesh));
    MeshRef clone(mesh->Clone());
    EXPECT_EQ(copy->GetVertexBuffer(), mesh->GetVertexBuffer());
    EXPECT_EQ(&copy->GetVertexData(), &mesh->GetVertexData());
    EXPECT_NE(clone->GetVertexBuffer(), mesh->GetVertexBuffer());
    EXPECT_NE(&clone->GetVertexData(), &mesh->GetVertexData());
    EXPECT_EQ(clone->GetIndexBuffer(), mesh->GetIndexBuffer());
    EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "owner_mesh00_clone");
    // The reference count must not be copied along with the rest, or the copy would never reach
    // zero and be freed.
    EXPECT_EQ(copy->GetRefCount(), 1);  // held by its own reference only
}

TEST_F(MeshTest, CopyVerticesConvertsFormats)
{
    MeshRef mesh = Build(Mesh112({{1, 2, 3, 0, 0, 1, 0.5f, 0.25f}, {4, 5, 6, 0, 1, 0, 0.75f, 1}}, {}));
    std::vector<float> positionsOnly(6, -1.0f);
    // The size is in bytes: two vertices of 12 bytes. Normals and coordinates are dropped because
    // format 0x002 has no place for them.
    mesh->CopyVertices(positionsOnly.data(), 24, 0x002);
    EXPECT_THAT(positionsOnly, ElementsAre(1, 2, 3, 4, 5, 6));
    std::vector<float> twoSets(20, -1.0f);  // 0x212: 10 floats a vertex
    // The source has no second coordinate set, so the last two floats of the vertex become 0 and
    // do not keep the filler -1.
    mesh->CopyVertices(twoSets.data(), 80, 0x212);
    EXPECT_THAT(std::vector<float>(twoSets.begin(), twoSets.begin() + 10),
                ElementsAre(1, 2, 3, 0, 0, 1, 0.5f, 0.25f, 0, 0));
    std::vector<float> tooSmall(7, -1.0f);  // no room for a whole 0x212 vertex
    // A vertex needs 40 bytes and there are 28. No partial vertex is written, but the whole target
    // is cleared.
    mesh->CopyVertices(tooSmall.data(), 28, 0x212);
    EXPECT_THAT(tooSmall, ElementsAre(0, 0, 0, 0, 0, 0, 0));
}

// Corner 0 is the minimum and corner 1 the maximum. With no vertex to move them they keep their
// starting values, so code that uses the bounds must expect a minimum above the maximum.
TEST_F(MeshTest, AMeshWithoutVerticesHasInvertedBounds)
{
    MeshRef mesh = Build(RecordOf(0x112, 0, 0));
    ASSERT_EQ(mesh->GetBoxCorners().size(), 8u);
    EXPECT_EQ(mesh->GetBoxCorners()[0], D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(mesh->GetBoxCorners()[1], D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
}

TEST(SortTriangles, OrdersByMeanDistance)
{
    // Vertex i lies at x = i; the eye at the origin.
    std::vector<D3DXVECTOR3> vertices = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(6, 0, 0),
                                         D3DXVECTOR3(9, 0, 0)};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool descending : {true, false})
    {
        // Keys: (0 + 3 + 6) / 3 = 3 and (3 + 6 + 6) / 3 = 5.
        std::vector<uint16_t> triangles = {0, 1, 2, 1, 2, 2};
        // The arguments after the vertices are their count, the 12 bytes from one to the next, the
        // indices and the number of triangles. The indices are rearranged in place, three at a
        // time with their corner order kept, hence the fresh list for each pass. Descending puts
        // the farther triangle first, the one with key 5.
        SortTrianglesByDistance(D3DXVECTOR3(0, 0, 0), identity, descending, vertices.data(), 4, 12,
                                triangles.data(), 2);
        if (descending)
            EXPECT_THAT(triangles, ElementsAre(1, 2, 2, 0, 1, 2));
        else
            EXPECT_THAT(triangles, ElementsAre(0, 1, 2, 1, 2, 2));
    }
}
}  // namespace
