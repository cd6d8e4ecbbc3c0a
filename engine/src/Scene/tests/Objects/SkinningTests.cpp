// Mesh skinning: the bone stream made from the skin data, bind poses, bones
// resolved to scene nodes (and the bones that cannot be), the bone matrices
// handed to the technique and the stream bound at draw time.
#include "LogCapture.h"
#include "MaterialTestSupport.h"
#include "../PackBuilders.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"
#include "Scene/Scene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace PackBuilders;
using TestSupport::LogCapture;
using testing::HasSubstr;

namespace
{
// A skinned vertex (format 0x111C): position, three weights, four bone
// bytes, normal and one coordinate set.
struct SkinnedVertex
{
    float x, y, z;
    float weights[3];
    // The value 255 marks a slot without a bone; the stream built from these bytes must leave such
    // slots out together with their weights.
    uint8_t bones[4];
    float nx, ny, nz, u, v;
};
// The vertices go into the pack record as raw bytes, so padding would shift each field after it:
// 12 + 12 + 4 + 12 + 8 bytes make 48.
static_assert(sizeof(SkinnedVertex) == 48);

// Makes a pack record whose triangles are consecutive vertex triples. Bone names and indices go in
// unchecked, so a test can name a bone that has no node or give an index past the bone count.
ScenePack::Mesh SkinnedMesh(const std::vector<SkinnedVertex>& vertices,
                            const std::vector<std::pair<std::string, int>>& bones)
{
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(0x111C);
    mesh.set_numvertices(static_cast<int32_t>(vertices.size()));
    mesh.set_vertices(Bytes(vertices.data(), vertices.size() * sizeof(SkinnedVertex)));
    std::vector<uint16_t> indices;
    // The `i + 2` test keeps the last triple whole: three vertices give the triangle 0, 1, 2, a
    // fourth would stay in the buffer without a triangle, and an empty list gives no indices.
    for (uint16_t i = 0; i + 2u < vertices.size(); i += 3)
        indices.insert(indices.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
    mesh.set_numindices(static_cast<int32_t>(indices.size()));
    mesh.set_indices(Bytes(indices.data(), indices.size() * 2));
    for (const auto& [name, index] : bones)
    {
        ScenePack::Bone* bone = mesh.add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    return mesh;
}

// Slots left out of the lists keep weight 0 and bone 255, meaning no bone. The lists fill from the
// front and are copied without a length check, so pass at most four bones and three weights.
SkinnedVertex Vertex(float x, std::initializer_list<uint8_t> bones, std::initializer_list<float> weights)
{
    SkinnedVertex v{x, 0, 0, {0, 0, 0}, {255, 255, 255, 255}, 0, 0, 1, 0, 0};
    std::copy(bones.begin(), bones.end(), v.bones);
    std::copy(weights.begin(), weights.end(), v.weights);
    return v;
}

// A node whose one key is a translation.
Object* Node(const std::string& name, const D3DXMATRIX& key)
{
    // The caller takes charge of the returned node: it either goes into a scene or has to be
    // deleted.
    ScenePack::ObjectProperties properties = Properties(name);
    ScenePack::MatrixFrame* frame = properties.add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), key);
    return new Object(properties);
}

// The effect of the default material: a technique with the bone matrices.
const char kSkinEffect[] =
    "<Effect><Name>Basic</Name><Condition></Condition><Technique><Name>Main</Name><Pass>"
    "<VertexShaderConstant Type=\"Float4Array\" ArraySize=\"12\" Value=\"Variable:BoneMatrices\"/>"
    "</Pass></Technique></Effect>";

// Sets up one skinned object with its two bone nodes in a scene, and reads back the matrices that
// the mesh hands to the technique's BoneMatrices variable.
class SkinningTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        // Buffer managers are singletons that outlive a test, so both are dropped to keep buffers
        // of an earlier test out of this one.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        // Has to be stored before a mesh looks up the technique of its default material;
        // Constants() reads the variable this effect declares.
        storage.Add("Basic.xml", kSkinEffect);
    }

    // An object of the pack under the scene's root, its mesh bound to the
    // given bones; "boneA" sits at (0, 10, 0) and "boneB" at (0, 0, 10)
    // under it, the object at (5, 0, 0).
    GeomObject* Skinned(const std::vector<std::pair<std::string, int>>& bones)
    {
        // Both nodes must be in the scene, because bones are found there by node name. boneB also
        // hangs under boneA, so its world position at rest is (0, 10, 10).
        boneA = Node("boneA", Translation(0, 10, 0));
        boneB = Node("boneB", Translation(0, 0, 10));
        EXPECT_TRUE(world.AddObject(boneA));
        boneA->AddChild(boneB);
        EXPECT_TRUE(world.AddObject(boneB));
        // One vertex rests wholly on bone 0, one wholly on bone 1, and the third is shared half
        // and half.
        ScenePack::GeomObject message = Geometry(
            "skinned", {SkinnedMesh({Vertex(0, {0, 255, 255, 255}, {1}), Vertex(1, {1, 255, 255, 255}, {1}),
                                     Vertex(2, {0, 1, 255, 255}, {0.5f, 0.5f})},
                                    bones)});
        // The object gets a key of its own so that its bind pose is not the identity; a bone
        // matrix that left the pose out would then show.
        ScenePack::MatrixFrame* frame = message.mutable_object()->add_matrixframe();
        frame->set_time(0);
        SetMatrix(frame->mutable_matrix(), Translation(5, 0, 0));
        auto* object = new GeomObject(message, &world);
        EXPECT_TRUE(world.AddObject(object));
        // Works out the world matrices from the keys, which puts the bones at rest before a test
        // compares or moves them.
        world.GetRoot()->UpdateHierarchy();
        return object;
    }

    // Copies the vectors, so a result kept from one update can be compared with the next. Needs a
    // technique that has the variable, and a call of UpdateBoneMatrices before it to fill the
    // array.
    std::vector<D3DXVECTOR4> Constants(Mesh& mesh)
    {
        Technique* technique = mesh.GetMaterial()->GetTechnique();
        EffectVariablePtr variable = technique->GetVariable("BoneMatrices");
        const auto* vectors = reinterpret_cast<const D3DXVECTOR4*>(variable->GetVectorArray());
        return std::vector<D3DXVECTOR4>(vectors, vectors + variable->GetVectorArrayCount());
    }

    // The first three columns of the matrix, as the shader reads them.
    static std::vector<D3DXVECTOR4> Columns(const D3DXMATRIX& m)
    {
        // D3DX keeps the translation in the fourth row, so it ends up in the w of the vectors:
        // Translation(5, 0, 0) gives (1, 0, 0, 5), (0, 1, 0, 0), (0, 0, 1, 0). The fourth column
        // is (0, 0, 0, 1) for such matrices and is not sent.
        return {D3DXVECTOR4(m._11, m._21, m._31, m._41), D3DXVECTOR4(m._12, m._22, m._32, m._42),
                D3DXVECTOR4(m._13, m._23, m._33, m._43)};
    }

    Scene world{nullptr};
    // Null until Skinned() runs. The nodes are handed to the scene there and the fixture does not
    // delete them.
    Object* boneA = nullptr;
    Object* boneB = nullptr;
};

// A bone takes three vectors starting at 3 * bone, so bone 2 is read from 6 to 8. Nothing checks
// the range here: callers assert the size of the constants first.
void ExpectColumns(const std::vector<D3DXVECTOR4>& constants, std::size_t bone, const std::vector<D3DXVECTOR4>& expected,
                   const char* what)
{
    for (std::size_t k = 0; k < 3; ++k)
        for (int e = 0; e < 4; ++e)
            EXPECT_NEAR(constants[3 * bone + k][e], expected[k][e], 1e-4f) << what << " bone " << bone << " column " << k;
}

TEST_F(SkinningTest, TheBoneStreamLeavesOutTheSlotsWithoutABone)
{
    // The vertices cover one used slot, four used slots, and gaps in slots 0 and 2. Bones 1, 2, 3,
    // 7 and 9 are not in the bone list, which shows that the stream takes the bytes as they are.
    ScenePack::Mesh record = SkinnedMesh({Vertex(0, {3, 255, 255, 255}, {1, 0.5f, 0.25f}), Vertex(1, {0, 1, 2, 3}, {0.1f, 0.2f, 0.3f}),
                                          Vertex(2, {255, 7, 255, 9}, {0.6f, 0.7f, 0.8f})},
                                         {{"a", 0}});
    GeomObject owner("owner");
    MeshRef mesh(new Mesh(record, nullptr, &owner, 0, true));
    // The mesh reports another format than the record's 0x111C, because the skin data leaves the
    // vertices for a stream of its own.
    ASSERT_EQ(mesh->GetVertexFormat(), 0x112u);
    EXPECT_FALSE(mesh->GetBoneStream());
    mesh->EnableBones(true);
    ASSERT_TRUE(mesh->GetBoneStream());
    EXPECT_FALSE(mesh->IsFrustumTestEnabled()) << "the box does not follow the bones";
    // An entry is 16 bytes: three float weights, then four bone bytes.
    EXPECT_EQ(mesh->GetBoneStream()->GetSize(), 3u * 16);
    EXPECT_EQ(mesh->GetBoneStream()->GetFormat(), 66u);

    struct Record
    {
        float weights[3];
        uint8_t bones[4];
    };
    const auto* records = static_cast<const Record*>(mesh->GetBoneStream()->Lock(false));
    // A slot with bone 255 becomes bone 0 with weight 0. The third vertex shows it: bones 255, 7,
    // 255, 9 with weights 0.6, 0.7, 0.8 turn into 0, 7, 0, 9 with 0, 0.7, 0. The fourth slot has
    // no stored weight, but its bone is kept.
    const Record expected[3] = {{{1, 0, 0}, {3, 0, 0, 0}}, {{0.1f, 0.2f, 0.3f}, {0, 1, 2, 3}}, {{0, 0.7f, 0}, {0, 7, 0, 9}}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(std::memcmp(records[i].weights, expected[i].weights, 12), 0) << i;
        EXPECT_EQ(std::memcmp(records[i].bones, expected[i].bones, 4), 0) << i;
    }

    // Bones on a mesh without skin data: no stream, no frustum test.
    MeshRef plain(new Mesh(Square(0, 0, 1, 1), nullptr, &owner, 1, true));
    plain->EnableBones(true);
    EXPECT_FALSE(plain->GetBoneStream());
    EXPECT_FALSE(plain->IsFrustumTestEnabled());
    EXPECT_TRUE(plain->AreBonesEnabled());
}

TEST_F(SkinningTest, TheBindPoseRunsThroughTheFirstKeysOfAllAncestors)
{
    // The keys add up from the root down, (1, 0, 0) and then (0, 2, 0), to (1, 2, 0). No hierarchy
    // update runs first, so the result comes from the keys and not from world matrices.
    Object* parent = Node("parent", Translation(1, 0, 0));
    Object* child = Node("child", Translation(0, 2, 0));
    auto* bare = new Object("bare");  // no keys: identity
    parent->AddChild(child);
    child->AddChild(bare);
    const D3DXMATRIX pose = GetBindPoseMatrix(bare);
    EXPECT_FLOAT_EQ(pose._41, 1.0f);
    EXPECT_FLOAT_EQ(pose._42, 2.0f);
    EXPECT_FLOAT_EQ(pose._43, 0.0f);
    // These nodes never joined a scene, so the test frees them, leaf first, and no parent goes
    // while its child still exists.
    delete bare;
    delete child;
    delete parent;
}

TEST_F(SkinningTest, BonesInTheirBindPoseGiveTheObjectsBindPose)
{
    GeomObject* object = Skinned({{"boneA", 0}, {"boneB", 1}});
    Mesh& mesh = *object->GetMesh(0);
    mesh.EnableBones(true);
    // The result is the next free stream: the bones took stream 1, so 2 is left for whatever comes
    // after.
    ASSERT_EQ(mesh.UpdateBoneMatrices(device, 1), 2u);
    EXPECT_TRUE(mesh.AreBonesResolved());
    const std::vector<D3DXVECTOR4> constants = Constants(mesh);
    ASSERT_EQ(constants.size(), 6u);
    // At rest a bone's movement since its bind pose is nothing, which leaves just the object's own
    // pose, (5, 0, 0), for both bones.
    const std::vector<D3DXVECTOR4> ownerPose = Columns(GetBindPoseMatrix(object));
    ExpectColumns(constants, 0, ownerPose, "at rest");
    ExpectColumns(constants, 1, ownerPose, "at rest");

    // boneB moves up by 3: its vertices follow, boneA's stay.
    D3DXMATRIX moved = boneB->GetWorldMatrix();
    moved._43 += 3.0f;
    boneB->SetWorldMatrix(moved);
    mesh.UpdateBoneMatrices(device, 1);
    const std::vector<D3DXVECTOR4> after = Constants(mesh);
    ExpectColumns(after, 0, ownerPose, "boneA");
    D3DXMATRIX up = GetBindPoseMatrix(object);
    up._43 += 3.0f;
    ExpectColumns(after, 1, Columns(up), "boneB");

    const std::vector<TestSupport::DeviceCall> streams = device->Calls("SetStreamSource");
    ASSERT_FALSE(streams.empty());
    // The arguments are stream, buffer, offset and stride; the last call must be the bone stream
    // with its 16-byte entries.
    EXPECT_EQ(streams.back().U(0), 1u);
    EXPECT_EQ(streams.back().As<const void*>(1), static_cast<const void*>(mesh.GetBoneStream()->GetBuffer()));
    EXPECT_EQ(streams.back().U(3), 16u);
}

TEST_F(SkinningTest, BonesThatCannotBePlacedAreSkippedAndFollowTheObject)
{
    // One bone is sound, one has no node of its name, and one has a node but asks for index 7
    // where three bones allow 0 to 2.
    GeomObject* object = Skinned({{"boneA", 0}, {"nowhere", 1}, {"boneB", 7}});
    Mesh& mesh = *object->GetMesh(0);
    mesh.EnableBones(true);
    LogCapture log;
    mesh.UpdateBoneMatrices(device, 1);
    EXPECT_THAT(log.Text(), HasSubstr("bone \"nowhere\" skipped: no scene node has its name"));
    EXPECT_THAT(log.Text(), HasSubstr("bone \"boneB\" skipped: its index 7 is not below 3 bones"));
    ASSERT_EQ(mesh.GetBoneNodes().size(), 3u);
    EXPECT_EQ(mesh.GetBoneNodes()[0], boneA);
    EXPECT_EQ(mesh.GetBoneNodes()[1], nullptr);
    const std::vector<D3DXVECTOR4> constants = Constants(mesh);
    // The array still has room for three bones at three vectors each. Entries 1 and 2 have no
    // usable bone and get the object's world matrix, so vertices tied to them move with the
    // object.
    ASSERT_EQ(constants.size(), 9u);
    ExpectColumns(constants, 1, Columns(object->GetWorldMatrix()), "a skipped bone");
    ExpectColumns(constants, 2, Columns(object->GetWorldMatrix()), "a skipped bone");

    // Resolved once: the next frame logs nothing.
    LogCapture again;
    mesh.UpdateBoneMatrices(device, 1);
    EXPECT_EQ(again.Text(), "");
}

TEST_F(SkinningTest, NamesChangeAndTheBonesAreResolvedAgain)
{
    // No node is called "bone", so the first update finds nothing; the suffix "A" then turns the
    // name into that of a real node.
    GeomObject* object = Skinned({{"bone", 0}});
    Mesh& mesh = *object->GetMesh(0);
    mesh.EnableBones(true);
    mesh.UpdateBoneMatrices(device, 1);
    EXPECT_EQ(mesh.GetBoneNodes()[0], nullptr);

    mesh.AppendBoneNameSuffix("A");
    EXPECT_FALSE(mesh.AreBonesResolved());
    EXPECT_EQ(mesh.GetBone(0).name, "boneA");
    mesh.UpdateBoneMatrices(device, 1);
    EXPECT_EQ(mesh.GetBoneNodes()[0], boneA);

    mesh.RenameBone("unknown", "boneB");
    EXPECT_FALSE(mesh.AreBonesResolved()) << "also for a name no bone has";
    // Works on the name the suffix made, since the rename before it matched no bone.
    mesh.RenameBone("boneA", "boneB");
    mesh.UpdateBoneMatrices(device, 1);
    EXPECT_EQ(mesh.GetBoneNodes()[0], boneB);
    // Renaming changes just the name: the bone keeps its place and its index.
    EXPECT_EQ(mesh.GetBoneCount(), 1u);
    EXPECT_EQ(mesh.GetBoneIndex(0), 0u);
}

TEST_F(SkinningTest, WithoutATechniqueNoStreamStaysBound)
{
    storage.Add("Basic.xml", "<Effect><Name>Other</Name></Effect>");
    // The manager is made anew after the file is replaced and before the mesh exists, so the mesh
    // cannot get an effect read from the earlier file.
    EffectManager::Release();
    EffectManager::Instance(&storage);
    GeomObject* object = Skinned({{"boneA", 0}});
    Mesh& mesh = *object->GetMesh(0);
    mesh.EnableBones(true);
    device->ClearRecord();
    // Stream 2 is returned as still free, since nothing was bound to it. The null binding takes
    // off whatever an earlier mesh left there.
    EXPECT_EQ(mesh.UpdateBoneMatrices(device, 2), 2u);
    EXPECT_THAT(device->Texts("SetStreamSource"), testing::ElementsAre("SetStreamSource(2, null, 0, 0)"));
}

TEST_F(SkinningTest, TheDrawBindsTheBoneStreamAfterTheVertices)
{
    GeomObject* object = Skinned({{"boneA", 0}, {"boneB", 1}});
    object->EnableBones(true);
    EXPECT_TRUE(object->AreBonesEnabled());
    Mesh& mesh = *object->GetMesh(0);
    // Drops the calls recorded while the scene was set up, so the calls and the draw count below
    // come from Draw alone.
    device->ClearRecord();
    mesh.Draw(device);
    bool bound = false;
    // Looks through the stream 1 calls instead of taking the last one, so a later call that
    // unbinds the stream does not hide the binding.
    for (const TestSupport::DeviceCall& call : device->Calls("SetStreamSource"))
        if (call.U(0) == 1 && call.As<const void*>(1) == static_cast<const void*>(mesh.GetBoneStream()->GetBuffer()))
            bound = true;
    EXPECT_TRUE(bound);
    EXPECT_EQ(device->Count("DrawIndexedPrimitive"), 1u);
}
}  // namespace
