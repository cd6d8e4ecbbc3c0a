// Bump mapping and skinning on a real device: a mesh whose tangent frames
// the engine generated, lit through a normal map by assembly shaders, and a
// skinned mesh whose bones move part of it; both read back from the picture.
#include "Devices/ManagedRealDevice.h"
#include "MemoryStorage.h"
#include "../PackBuilders.h"
#include "ScopedEffectManager.h"
#include "TestImages.h"
#include "Effects/Materials/Material.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace PackBuilders;

namespace
{
// Tangent space from stream 1: the light direction (object space, +x) taken
// into it per vertex, and the normal map's normal lit by it per pixel.
const char kBumpEffect[] = R"xml(<Effect><Name>BasicBump</Name><Condition><Texture>Bump</Texture></Condition>
<Technique><Name>Main</Name><Pass>
  <RenderState State="CullMode" Value="None"/>
  <Stage>
    <Texture Value="Variable:Bump"/>
    <SamplerState State="MinFilter" Value="Point"/>
    <SamplerState State="MagFilter" Value="Point"/>
  </Stage>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix" Register="0"/>
  <VertexShaderConstant Type="Float4" Value="(1, 0, 0, 0)" Register="4"/>
  <VertexShader>
    <Declaration>
      <Stream>
        <Register Number="0" Type="FLOAT3" Semantics="Position"/>
        <Register Number="1" Type="FLOAT3" Semantics="Normal"/>
        <Register Number="2" Type="FLOAT2" Semantics="TexCoord"/>
      </Stream>
      <Stream>
        <Register Number="3" Type="FLOAT4" Semantics="Tangent"/>
        <Register Number="4" Type="FLOAT4" Semantics="Binormal"/>
      </Stream>
    </Declaration>
    <Code><![CDATA[
vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord v2
dcl_tangent v3
dcl_binormal v4
m4x4 oPos, v0, c0
dp3 oT1.x, v3, c4
dp3 oT1.y, v4, c4
dp3 oT1.z, v1, c4
mov oT0.xy, v2
]]></Code>
  </VertexShader>
  <PixelShader>
    <Code><![CDATA[
ps_2_0
def c0, 2, -1, 0, 1
dcl t0.xy
dcl t1.xyz
dcl_2d s0
texld r0, t0, s0
mad r0.xyz, r0, c0.x, c0.y
dp3_sat r1.x, r0, t1
mov r1, r1.x
mov r1.w, c0.w
mov oC0, r1
]]></Code>
  </PixelShader>
</Pass></Technique></Effect>)xml";

// Each vertex placed by one bone: the bone matrices' first three columns
// from "BoneMatrices", the view and projection after them. Bone 0 colours
// green, bone 1 red.
const char kBasicSkinEffect[] = R"xml(<Effect><Name>BasicSkin</Name><Condition></Condition>
<Technique><Name>Main</Name><Pass>
  <RenderState State="CullMode" Value="None"/>
  <VertexShaderConstant Type="Matrix" Value="Variable:ViewProjectionMatrix" Register="0"/>
  <VertexShaderConstant Type="Float4Array" ArraySize="6" Value="Variable:BoneMatrices" Register="4"/>
  <VertexShader>
    <Declaration>
      <Stream>
        <Register Number="0" Type="FLOAT3" Semantics="Position"/>
        <Register Number="1" Type="FLOAT3" Semantics="Normal"/>
        <Register Number="2" Type="FLOAT2" Semantics="TexCoord"/>
      </Stream>
      <Stream>
        <Register Number="3" Type="FLOAT3" Semantics="BlendWeight"/>
        <Register Number="4" Type="UBYTE4" Semantics="BlendIndices"/>
      </Stream>
    </Declaration>
    <Code><![CDATA[
vs_1_1
dcl_position v0
dcl_blendweight v3
dcl_blendindices v4
def c20, 3, 1, 0, 0
def c21, 1, -1, 0, 0
def c22, 0, 1, 0, 1
mul r0.x, v4.x, c20.x
mov a0.x, r0.x
dp4 r1.x, v0, c[a0.x + 4]
dp4 r1.y, v0, c[a0.x + 5]
dp4 r1.z, v0, c[a0.x + 6]
mov r1.w, c20.y
m4x4 oPos, r1, c0
mad oD0, v4.xxxx, c21, c22
]]></Code>
  </VertexShader>
  <PixelShader>
    <Code><![CDATA[
ps_2_0
dcl v0
mov oC0, v0
]]></Code>
  </PixelShader>
</Pass></Technique></Effect>)xml";

// Renders small scenes on a real Direct3D device and judges them by pixel colours read back from
// the back buffer. SetUp puts the two effects into a memory storage behind a scoped effect
// manager, then makes a scene with a camera 20 units in front of the z = 0 plane. A test adds its
// materials and objects to that scene, calls Draw for a frame and picks pixels through PixelOf.
// The effects must be stored before the first Draw, and the scene must go before the effect
// manager and the device it was built on.
class MeshExtensionsRealDeviceTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before Device() is used. TearDown still runs then, and its resets do
        // nothing on the empty members.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_effectManager.emplace(&m_effects);
        m_effects.Add("BasicBump.xml", kBumpEffect);
        m_effects.Add("BasicSkin.xml", kBasicSkinEffect);
        m_scene = std::make_unique<Scene>(Device());
        m_camera = new Camera("camera");
        m_camera->SetLocalPosition(0, 0, 20);
        // With equal width and height in view, one scale serves both axes, which is why PixelOf
        // takes x and y alike.
        m_camera->SetAspectRatio(1.0f);
        ASSERT_TRUE(m_scene->AddObject(m_camera));
        m_scene->SetCurrentCamera(m_camera);
    }
    void TearDown() override
    {
        // The scene goes while the effect manager and the device still exist, in the reverse order
        // of SetUp.
        m_scene.reset();
        m_effectManager.reset();
        CManagedRealDeviceTest::TearDown();
    }

    // Draws one frame and returns its pixels. The checks are EXPECTs because ASSERT cannot be used
    // in a function that returns a value, so a failed call is reported and the frame goes on.
    TestSupport::Pixels Draw()
    {
        // The clear colour reads back as 0x000040. It differs from black, so an unlit surface can
        // be told from a place where nothing was drawn.
        EXPECT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 64), 1.0f, 0),
                  D3D_OK);
        EXPECT_EQ(Device()->BeginScene(), D3D_OK);
        m_scene->Render();
        EXPECT_EQ(Device()->EndScene(), D3D_OK);
        return ReadBackBuffer();
    }

    std::unique_ptr<Scene> m_scene;
    Camera* m_camera = nullptr;

private:
    // Declared before the manager that holds its address, so it is destroyed after it.
    CMemoryStorage m_effects;
    std::optional<TestSupport::CScopedEffectManager> m_effectManager;
};

// At 20 units a 90 degree view spans -20 to 20 over 64 pixels.
UINT PixelOf(float coordinate)
{
    // The cast cuts off the fraction: -8 gives 12 / 40 * 64 = 19.2, so pixel 19, and 0 gives 32.
    // Inputs must be at least -20 and below 20 to land in the picture. Rows run down, so world
    // height y is found at PixelOf(-y).
    return static_cast<UINT>((coordinate + 20.0f) / 40.0f * 64.0f);
}

// Checks the whole path from a bump material to the picture: the tangents are generated, the seam
// is split, and the sign of the tangent decides between lit and black.
TEST_F(MeshExtensionsRealDeviceTest, ANormalMapIsLitThroughGeneratedTangents)
{
    // The normal map points every normal along the tangent (+s).
    ScenePack::TextureImage image;
    image.set_name("normals.bmp");
    // The pixel shader maps a channel c to 2c - 1, so red 0xFF becomes 1 while 0x80 becomes about
    // 0.004. The lighting therefore depends almost wholly on the tangent's share of the light
    // direction.
    image.set_data(TestSupport::MakeBmp(4, 4, 0xFF8080u));
    TextureImageMap images{{image.name(), &image}};
    ScenePack::Material pack;
    pack.set_name("bumpy");
    ScenePack::TextureMap* map = pack.add_texturemap();
    // The same type name stands in the effect's condition and in its Variable:Bump, which ties
    // this texture to BasicBump.
    map->set_typename_("Bump");
    map->add_texture("normals.bmp");
    // Must come before the object is built, because a mesh looks its material up by name in the
    // scene when it is constructed.
    m_scene->SetMaterial("bumpy", new Material(pack, images, m_scene.get()));

    // Two quads meeting at x = 0; the right one's texture is mirrored, so
    // its tangents point the other way and the shared edge is split.
    ScenePack::Mesh mesh = Mesh112({{-16, -8, 0, 0, 0, 1, 0, 1},
                                    {0, -8, 0, 0, 0, 1, 1, 1},
                                    {0, 8, 0, 0, 0, 1, 1, 0},
                                    {-16, 8, 0, 0, 0, 1, 0, 0},
                                    {16, -8, 0, 0, 0, 1, 0, 1},
                                    {16, 8, 0, 0, 0, 1, 0, 0}},
                                   {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2}, "bumpy");
    auto* object = new GeomObject(Geometry("bumped", {mesh}), m_scene.get());
    ASSERT_TRUE(m_scene->AddObject(object));

    const TestSupport::Pixels pixels = Draw();
    ASSERT_TRUE(object->GetMesh(0)->GetTangentBuffer(false)) << "built by the first draw";
    // Six vertices went in. Vertices 1 and 2 belong to both quads and need opposite tangents, so
    // each is doubled: 6 + 2 = 8.
    EXPECT_EQ(object->GetMesh(0)->GetVertexCount(), 8u) << "the seam's two vertices split";
    // The shader writes one grey value to red, green and blue, so testing the low byte is enough.
    // The bound leaves room for rounding.
    EXPECT_GE(pixels.Rgb(PixelOf(-8), PixelOf(0)) & 0xFF, 0xF0u) << "lit: the light runs along the tangent";
    // Here u falls as x grows, so the tangent is -x, the dot product is about -1 and dp3_sat
    // clamps it to 0.
    EXPECT_EQ(pixels.Rgb(PixelOf(8), PixelOf(0)), 0x000000u) << "unlit: the mirrored tangent points away";
    EXPECT_EQ(pixels.Rgb(PixelOf(0), 2), 0x000040u) << "background";
}

// Draws the same mesh twice and moves one bone in between, so a change in the picture can come
// only from the bone matrices.
TEST_F(MeshExtensionsRealDeviceTest, ASkinnedMeshFollowsItsBones)
{
    // Makes a bone object with a single matrix frame at time 0, which is its rest pose. The
    // squares appear at their own vertex positions at rest, so this translation must cancel out in
    // the bone matrix.
    auto key = [](const char* name, float x) {
        ScenePack::ObjectProperties properties = Properties(name);
        ScenePack::MatrixFrame* frame = properties.add_matrixframe();
        frame->set_time(0);
        SetMatrix(frame->mutable_matrix(), Translation(x, 0, 0));
        return new Object(properties);
    };
    Object* left = key("leftBone", -8);
    Object* right = key("rightBone", 8);
    ASSERT_TRUE(m_scene->AddObject(left));
    ASSERT_TRUE(m_scene->AddObject(right));

    // Two squares, the left one on bone 0, the right one on bone 1.
    struct SkinnedVertex
    {
        // The field order is the vertex layout of the pack format, as the array is copied as raw
        // bytes: 12 for the position, 12 for weights, 4 for bone indices, 12 for the normal and 8
        // for coordinates, 48 together.
        float x, y, z, w[3];
        uint8_t bones[4];
        float nx, ny, nz, u, v;
    };
    std::vector<SkinnedVertex> vertices;
    for (int side = 0; side < 2; ++side)
    {
        // The squares are 12 wide, from -14 to -2 and from 2 to 14, so their centres lie on the
        // bones at -8 and 8.
        const float x0 = side == 0 ? -14.0f : 2.0f;
        for (const auto& [x, y] : {std::pair{x0, -4.0f}, {x0 + 12, -4.0f}, {x0 + 12, 4.0f}, {x0, 4.0f}})
            vertices.push_back({x, y, 0, {1, 0, 0}, {static_cast<uint8_t>(side), 255, 255, 255}, 0, 0, 1, 0, 0});
    }
    const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(0x111C);
    mesh.set_numvertices(8);
    mesh.set_vertices(Bytes(vertices.data(), vertices.size() * sizeof(SkinnedVertex)));
    mesh.set_numindices(12);
    mesh.set_indices(Bytes(indices, sizeof indices));
    for (const auto& [name, index] : {std::pair{"leftBone", 0}, {"rightBone", 1}})
    {
        // The index links the bone's name to the first index byte in the vertices. The shader
        // multiplies that byte by 3, so bone 0 starts at c4 and bone 1 at c7, and the six array
        // registers hold just these two.
        ScenePack::Bone* bone = mesh.add_bone();
        bone->set_name(name);
        bone->set_index(index);
    }
    auto* object = new GeomObject(Geometry("skinned", {mesh}), m_scene.get());
    ASSERT_TRUE(m_scene->AddObject(object));
    object->EnableBones(true);

    TestSupport::Pixels pixels = Draw();
    // The colour is index * (1, -1, 0, 0) + (0, 1, 0, 1), so it tells which bone placed the pixel:
    // green for 0, red for 1.
    EXPECT_EQ(pixels.Rgb(PixelOf(-8), PixelOf(0)), 0x00FF00u) << "bone 0 at rest";
    EXPECT_EQ(pixels.Rgb(PixelOf(8), PixelOf(0)), 0xFF0000u) << "bone 1 at rest";
    // This is world height 9, above the square's top edge at 4. It shows that the area the square
    // later moves into starts out empty.
    EXPECT_EQ(pixels.Rgb(PixelOf(8), PixelOf(-9)), 0x000040u);

    // The right bone rises by 10 (screen y runs down): its square follows,
    // the left one stays.
    right->SetLocalMatrix(Translation(8, 10, 0));
    pixels = Draw();
    EXPECT_EQ(pixels.Rgb(PixelOf(-8), PixelOf(0)), 0x00FF00u) << "bone 0 stays";
    // The square now spans heights 6 to 14 and no longer overlaps its old span of -4 to 4, so the
    // background shows here.
    EXPECT_EQ(pixels.Rgb(PixelOf(8), PixelOf(0)), 0x000040u) << "bone 1 has left";
    EXPECT_EQ(pixels.Rgb(PixelOf(8), PixelOf(-10)), 0xFF0000u) << "bone 1 above";
}
}  // namespace
