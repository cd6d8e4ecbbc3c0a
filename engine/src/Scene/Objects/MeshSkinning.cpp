// Mesh skinning: the "BoneInfo" vertex stream made from the skin data, the
// bones' scene nodes and their offsets from the first-keyframe pose, and the
// "BoneMatrices" the technique's vertex shader blends with (three float4
// constants per bone, the first three columns of its matrix).

#include "Scene/Objects/Mesh.h"

#include "Effects/Materials/Material.h"
#include "Effects/Technique.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
constexpr uint8_t kNoBone = 255;
// Twelve bytes of position carry three weights, and the four bytes of the diffuse colour carry
// four bone indices.
constexpr DWORD kBoneStreamFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}
}  // namespace

// Multiplies the first-keyframe matrices from the node up to its root, in row-vector order, so the
// result takes points from the node's space to the world of that pose. An unrotated node 2 along x
// under a parent 10 along x gives 12. The node must not be null.
D3DXMATRIX GetBindPoseMatrix(const Object* node)
{
    D3DXMATRIX pose = node->GetFirstKeyframe().matrix;
    for (const Object* ancestor = node->GetParent(); ancestor; ancestor = ancestor->GetParent())
        pose = pose * ancestor->GetFirstKeyframe().matrix;
    return pose;
}

// Disabling clears just the flag: the bone stream, the resolved nodes and the frustum setting stay
// as they are, so enabling again reuses the stream.
void Mesh::EnableBones(bool enable)
{
    m_bonesEnabled = enable;
    if (!enable)
        return;
    if (!m_skinData.empty() && !m_boneStream)
    {
        BuildBoneStream();
        m_bonesResolved = false;
    }
    // The box does not follow the bones.
    m_frustumTestEnabled = false;
}

// Writes one record per entry of m_skinData, whose order must match the vertex buffer's. Both
// callers check that the skin data is not empty.
void Mesh::BuildBoneStream()
{
    m_boneStream = CVertexBufferManager::Instance()->CreateBuffer(
        static_cast<UINT>(m_skinData.size() * kBoneStreamStride), kBoneStreamFvf, 0, D3DPOOL_DEFAULT, false,
        "BoneInfo");
    auto* memory = static_cast<uint8_t*>(m_boneStream->Lock(true));
    if (!memory)
        return;
    for (const SkinWeights& skin : m_skinData)
    {
        float weights[3];
        uint8_t bones[4];
        // An unused slot gets index 0, so the marker 255 does not reach the shader as a bone
        // number.
        for (int k = 0; k < 4; ++k)
            bones[k] = skin.bone[k] == kNoBone ? 0 : skin.bone[k];
        // The record has room for three weights, so the fourth is not stored. An unused slot among
        // these three weighs 0.
        for (int k = 0; k < 3; ++k)
            weights[k] = skin.bone[k] == kNoBone ? 0.0f : skin.weight[k];
        std::memcpy(memory, weights, sizeof weights);
        std::memcpy(memory + sizeof weights, bones, sizeof bones);
        memory += kBoneStreamStride;
    }
}

void Mesh::ResolveBones()
{
    const std::size_t count = m_bones.size();
    // A skipped bone keeps its null node, which UpdateBoneMatrices and DrawBones test for.
    m_boneNodes.assign(count, nullptr);
    m_boneOffsets.assign(count, Identity());
    const D3DXMATRIX ownerPose = m_owner ? GetBindPoseMatrix(m_owner) : Identity();
    for (const MeshBone& bone : m_bones)
    {
        // A bone that cannot be placed is left out; its vertices follow the
        // object (UpdateBoneMatrices).
        if (bone.index >= count)
        {
            LogPrintf(GetMainLog(), "ERROR: Object %s[%u]: bone \"%s\" skipped: its index %u is not below %u bones\n",
                      OwnerName(), m_meshIndex, bone.name.c_str(), static_cast<unsigned>(bone.index),
                      static_cast<unsigned>(count));
            continue;
        }
        Object* node = nullptr;
        if (m_scene)
        {
            const auto found = m_scene->GetObjects().find(bone.name);
            node = found != m_scene->GetObjects().end() ? found->second : nullptr;
        }
        D3DXMATRIX inverse;
        const D3DXMATRIX pose = node ? GetBindPoseMatrix(node) : Identity();
        // D3DXMatrixInverse returns null for a singular matrix, such as a pose scaled to 0 along
        // an axis.
        if (!node || !D3DXMatrixInverse(&inverse, nullptr, &pose))
        {
            LogPrintf(GetMainLog(), "ERROR: Object %s[%u]: bone \"%s\" skipped: %s\n", OwnerName(), m_meshIndex,
                      bone.name.c_str(), node ? "its pose cannot be inverted" : "no scene node has its name");
            continue;
        }
        m_boneNodes[bone.index] = node;
        // Takes a vertex from object space into the bone's space at the first keyframe;
        // UpdateBoneMatrices then applies the bone's present world matrix. With the owner at the
        // origin and an unrotated bone at x = 5 in the first keyframe, the offset moves by -5.
        // Once the bone stands at x = 7, a vertex at 6 lands at 6 - 5 + 7 = 8.
        m_boneOffsets[bone.index] = ownerPose * inverse;
    }
    // Set even when bones were skipped, so their errors are not logged again on each update. A
    // node that joins the scene later is found once the flag is cleared, as the renaming methods
    // do.
    m_bonesResolved = true;
}

// Returns the next free stream number: stream + 1 when the bone stream was bound, else stream
// itself.
UINT Mesh::UpdateBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bonesResolved)
        ResolveBones();
    // The variable is held weakly and looked up again when the material changes or the variable is
    // gone. An empty weak pointer counts as expired, so a technique without the variable is asked
    // on each call.
    if (m_material != m_boneVariableMaterial || m_boneVariable.expired())
    {
        m_boneVariableMaterial = m_material;
        m_boneVariable.reset();
        if (m_material)
            if (Technique* technique = m_material->GetTechnique())
                m_boneVariable = technique->GetVariable("BoneMatrices");
    }
    const EffectVariablePtr variable = m_boneVariable.lock();
    if (!variable || !m_boneStream)
    {
        // Nothing to blend with: no stream of an earlier mesh stays bound.
        CRenderStateManager::Instance()->SetStreamSource(stream, nullptr, 0, 0);
        return stream;
    }
    const D3DXMATRIX& ownerWorld = m_owner ? m_owner->GetWorldMatrix() : Identity();
    m_boneConstants.assign(m_boneNodes.size() * 3, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    for (std::size_t i = 0; i < m_boneNodes.size(); ++i)
    {
        const D3DXMATRIX m = m_boneNodes[i] ? m_boneOffsets[i] * m_boneNodes[i]->GetWorldMatrix() : ownerWorld;
        // Translation sits in row 4 of a row-vector matrix, so a column works as one float4 whose
        // dot product with (x, y, z, 1) gives one coordinate. A move by 5 along x ends up in w of
        // the first constant. Bone 4 fills constants 12 to 14.
        m_boneConstants[3 * i] = D3DXVECTOR4(m._11, m._21, m._31, m._41);
        m_boneConstants[3 * i + 1] = D3DXVECTOR4(m._12, m._22, m._32, m._42);
        m_boneConstants[3 * i + 2] = D3DXVECTOR4(m._13, m._23, m._33, m._43);
    }
    // The variable keeps the pointer; the constants live in the mesh.
    variable->SetVectorArray(m_boneConstants.empty() ? nullptr : &m_boneConstants[0].x,
                             static_cast<UINT>(m_boneConstants.size()));
    CRenderStateManager::Instance()->SetStreamSource(stream, m_boneStream->GetBuffer(), m_boneStream->GetOffset(),
                                                     kBoneStreamStride);
    return stream + 1;
}

const MeshBone& Mesh::GetBone(uint32_t index) const
{
    return m_bones.at(index);
}

// The argument is a position in m_bones; the result is the bone's slot in m_boneNodes and in the
// shader constants, and the two may differ.
uint8_t Mesh::GetBoneIndex(uint32_t index) const
{
    return m_bones.at(index).index;
}

// Suffixes pile up over repeated calls. Bones find their nodes by name, so the nodes must be
// resolved again.
void Mesh::AppendBoneNameSuffix(const std::string& suffix)
{
    for (MeshBone& bone : m_bones)
        bone.name += suffix;
    m_bonesResolved = false;
}

// Renames the first bone with the old name; without a match the names stay and the nodes are
// merely resolved again.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    const auto found =
        std::find_if(m_bones.begin(), m_bones.end(), [&](const MeshBone& bone) { return bone.name == oldName; });
    if (found != m_bones.end())
        found->name = newName;
    m_bonesResolved = false;
}

void Mesh::DrawBones()
{
    const D3DXVECTOR3 extent = m_maxBound - m_minBound;
    const float s = 0.1f * std::min({extent.x, extent.y, extent.z});
    static const D3DXCOLOR kWhite(1.0f, 1.0f, 1.0f, 1.0f);
    for (Object* node : m_boneNodes)
    {
        if (!node)
            continue;
        // The box starts as a cube with a tenth of the mesh's shortest side and grows, in the
        // node's own space, to take in the origins of its children.
        D3DXVECTOR3 low(-s / 2, -s / 2, -s / 2), high(s / 2, s / 2, s / 2);
        for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        {
            const D3DXMATRIX& local = node->GetChild(i)->GetLocalMatrix();
            const D3DXVECTOR3 at(local._41, local._42, local._43);
            D3DXVec3Minimize(&low, &low, &at);
            D3DXVec3Maximize(&high, &high, &at);
        }
        const D3DXVECTOR3 size = high - low;
        const D3DXVECTOR3 half = size * 0.5f;
        D3DXVECTOR3 offset;
        D3DXVec3TransformNormal(&offset, &half, &node->GetWorldMatrix());
        const D3DXVECTOR3 centre = *node->GetPosition() + offset;
        CDebugInfo::Instance()->AddBox(&centre, &size, &node->GetWorldMatrix(), &kWhite);
    }
}
