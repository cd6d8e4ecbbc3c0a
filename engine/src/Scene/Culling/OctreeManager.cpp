/*
 * Sorts the boxes of static objects into a tree and uses it to set their culled flags.
 * COctreeManager owns the entries, and the nodes hold plain pointers to them, so an entry must
 * leave the tree before it is destroyed. Build collects objects, measures their boxes and then
 * splits space; after that UpdateVisibility, run once the current frustum planes are written,
 * resets the flags and walks down from the root. A node's list also contains what its children
 * hold, which lets one test at a high node settle everything below it.
 */
#include "Scene/Culling/OctreeManager.h"

#include "Graphics/Overlays/DebugInfo.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"

#include <algorithm>

namespace
{
constexpr float kFloatMax = 3.4028235e38f;
// A node spans this many plane tests when all eight corners are inside all
// six planes.
constexpr int kAllCornersInside = 48;

// The corners go round the high z face and then the low z face, which is not the order OctreeNode
// keeps its own in.
void DrawBoxEdges(CDebugInfo* debug, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXCOLOR& colour)
{
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z},
                                    {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}};
    debug->AddBoxEdges(corners, &colour);
}

void LogRule()
{
    LogPrintf(GetMainLog(), "%s\n", std::string(50, '=').c_str());
}
}

// ---------------------------------------------------------------- OctreeNode

void OctreeNode::SetBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    m_min = min;
    m_max = max;
    // Classify only counts corners, so their order here does not affect culling.
    m_corners = {{{min.x, min.y, min.z},
                  {max.x, max.y, max.z},
                  {min.x, min.y, max.z},
                  {min.x, max.y, max.z},
                  {max.x, min.y, max.z},
                  {max.x, min.y, min.z},
                  {max.x, max.y, min.z},
                  {min.x, max.y, min.z}}};
}

void OctreeNode::Build(const std::vector<StaticObjectEntry*>& candidates, int kind, const OctreeNode* parent,
                       int depth)
{
    m_items.clear();
    if (!parent)
    {
        // Starting with an inverted box lets the first entry replace both ends. With no candidates
        // the box stays inverted.
        D3DXVECTOR3 lo(kFloatMax, kFloatMax, kFloatMax), hi(-kFloatMax, -kFloatMax, -kFloatMax);
        for (StaticObjectEntry* entry : candidates)
        {
            D3DXVec3Minimize(&lo, &lo, &entry->min);
            D3DXVec3Maximize(&hi, &hi, &entry->max);
        }
        m_items = candidates;
        SetBox(lo, hi);
    }
    else
    {
        // The comparisons include equality, so an entry lying flat in a split plane goes into the
        // children on both sides.
        for (StaticObjectEntry* entry : candidates)
            if (entry->max.x <= m_max.x && entry->max.y <= m_max.y && entry->max.z <= m_max.z &&
                entry->min.x >= m_min.x && entry->min.y >= m_min.y && entry->min.z >= m_min.z)
                m_items.push_back(entry);
    }
    m_children.clear();
    // Levels are built whether or not a node has items, so cost follows depth: eight-way splitting
    // at depth 2 makes 8 + 64 = 72 nodes below the root.
    if (depth > 0)
        MakeChildren(kind, depth);
}

void OctreeNode::MakeChildren(int kind, int depth)
{
    // SplitNone, like any unknown kind, leaves the node a leaf whatever the depth.
    if (kind != SplitOctants && kind != SplitQuadrants)
        return;
    const D3DXVECTOR3 mid = (m_min + m_max) * 0.5f;
    const int zHalves = kind == SplitOctants ? 2 : 1;
    for (int zi = 0; zi < zHalves; ++zi)
        for (int yi = 0; yi < 2; ++yi)
            for (int xi = 0; xi < 2; ++xi)
            {
                // x varies fastest, then y, then z, so child 5 of eight has high x, low y and high
                // z.
                auto child = std::make_unique<OctreeNode>();
                const D3DXVECTOR3 lo(xi ? mid.x : m_min.x, yi ? mid.y : m_min.y,
                                     zHalves == 1 ? m_min.z : (zi ? mid.z : m_min.z));
                const D3DXVECTOR3 hi(xi ? m_max.x : mid.x, yi ? m_max.y : mid.y,
                                     zHalves == 1 ? m_max.z : (zi ? m_max.z : mid.z));
                // The box must be set before Build, which filters the candidates against it when a
                // parent is given.
                child->SetBox(lo, hi);
                child->Build(m_items, kind, this, depth - 1);
                m_children.push_back(std::move(child));
            }
}

void OctreeNode::Classify(const FrustumPlaneArray& planes)
{
    m_visible = true;
    m_fullyInside = false;
    int inside = 0;
    for (const D3DXPLANE& plane : planes)
    {
        int front = 0;
        for (const D3DXVECTOR3& corner : m_corners)
            if (PlaneValue(plane, corner) > 0.0f)
                ++front;
        inside += front;
        // One plane with no corner in front is enough to prove the box outside. A box beyond a
        // frustum edge but not wholly behind a single plane still counts as visible, so the error
        // is towards drawing.
        if (front == 0)
        {
            m_visible = false;
            return;
        }
    }
    // One corner behind one plane gives 47, which makes the node partly visible.
    m_fullyInside = inside == kAllCornersInside;
}

// Items that no decided node contains, such as those straddling a split plane in a partly visible
// node or sitting in a partly visible leaf, are not touched. Their flags must therefore be cleared
// beforehand, as UpdateVisibility does, or they would keep last frame's state.
void OctreeNode::MarkVisibility(const FrustumPlaneArray& planes)
{
    if (m_items.empty())
        return;
    Classify(planes);
    if (m_visible && !m_fullyInside)
    {
        for (auto& child : m_children)
            child->MarkVisibility(planes);
        return;
    }
    for (StaticObjectEntry* entry : m_items)
        entry->object->SetCulled(!m_visible);
}

void OctreeNode::TestVisibility(const FrustumPlaneArray& planes)
{
    Classify(planes);
}

void OctreeNode::RemoveItem(const StaticObjectEntry* entry)
{
    auto found = std::find(m_items.begin(), m_items.end(), entry);
    if (found != m_items.end())
        m_items.erase(found);
    // The same pointer can sit at every level and in sibling nodes, so the whole subtree is
    // searched.
    for (auto& child : m_children)
        child->RemoveItem(entry);
}

void OctreeNode::Clear()
{
    m_children.clear();
    m_items.clear();
}

// ---------------------------------------------------------------- COctreeManager

COctreeManager::COctreeManager(Scene* scene) : m_scene(scene) {}

COctreeManager::~COctreeManager() = default;

void COctreeManager::Build(int kind, int depth)
{
    // A second build starts from scratch: the objects of the old entries go
    // back to being ordinary dynamic objects and the old tree is released.
    for (const auto& entry : m_entries)
    {
        // The old entries' objects are used here, so an object has to be taken out with
        // RemoveStaticObject before it is destroyed.
        entry->object->SetCulled(false);
        entry->object->SetStatic(false);
    }
    m_root.Clear();
    m_entries.clear();
    CollectStaticObjects();
    // The boxes must be filled before the tree is built, because the root's extent and each
    // child's filter read them.
    for (const auto& entry : m_entries)
        RefreshBounds(*entry);
    m_root.Build(EntryPointers(), kind, nullptr, depth);
}

// Uses the boxes as last measured by Build; an object moved since then is still placed by its old
// box.
void COctreeManager::BuildTree(int kind, int depth)
{
    m_root.Clear();
    m_root.Build(EntryPointers(), kind, nullptr, depth);
}

// Gathers entries in one pass over the scene and makes nodes dynamic only afterwards, since a
// later step of the pass could otherwise set an object under a bone static again. Called on its
// own it adds no second entry for an object, but new entries keep zero boxes until Build measures
// them.
void COctreeManager::CollectStaticObjects()
{
    std::vector<Object*> boneNodes;
    for (GeomObject* object : m_scene->FindNodes(".*"))
    {
        object->SetOctreeManager(this);
        if (object->GetMeshCount() == 0 || object->IsBillboard())
            continue;
        bool skinned = false;
        for (uint32_t i = 0; i < object->GetMeshCount(); ++i)
            for (const MeshBone& bone : object->GetMesh(i)->GetBones())
            {
                // Having a single bone rules the object out, even when no node of that name is
                // found.
                skinned = true;
                Object* node = m_scene->FindGeomObject(bone.name);
                if (node && std::find(boneNodes.begin(), boneNodes.end(), node) == boneNodes.end())
                    boneNodes.push_back(node);
            }
        if (skinned || IsExcluded(object) || HasEntry(object))
            continue;
        object->SetStatic(true);
        auto entry = std::make_unique<StaticObjectEntry>();
        entry->object = object;
        m_entries.push_back(std::move(entry));
    }
    // Bones move, and so does everything under a top-level node that is not
    // itself static; making a node dynamic frees its whole subtree.
    for (Object* node : boneNodes)
        node->MakeDynamic();
    GeomObject* root = m_scene->GetRoot();
    for (uint32_t i = 0; i < root->GetChildCount(); ++i)
        if (Object* child = root->GetChild(i); !child->IsStatic())
            child->MakeDynamic();
}

void COctreeManager::RefreshBounds(StaticObjectEntry& entry)
{
    if (entry.object->GetMeshCount() == 0)
    {
        LogPrintf(GetMainLog(),
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  entry.object->GetName().c_str());
        // The object is then culled as if it were a point at the world origin.
        entry.min = entry.max = D3DXVECTOR3(0, 0, 0);
        return;
    }
    entry.object->GetWorldBoundsMax(&entry.max, false);
    entry.object->GetWorldBoundsMin(&entry.min, false);
}

void COctreeManager::UpdateVisibility()
{
    if (m_entries.empty() || !m_enabled)
        return;
    ClearCulledFlags();
    m_root.MarkVisibility(CurrentFrustumPlanes);
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [object](const auto& entry) { return entry->object == object; });
    if (found == m_entries.end())
        return;
    // Erasing the entry destroys it, so the tree has to drop its pointers first.
    m_root.RemoveItem(found->get());
    m_entries.erase(found);
    // No later update reaches this object, so a culled flag left set would keep it hidden.
    object->SetCulled(false);
}

void COctreeManager::RemoveStaticObject(Object* object)
{
    if (object && object->GetType() == ObjectTypeGeometry)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    // The name is looked up now, so the object must already be in the scene. The exclusion
    // survives later builds, but an object that already has an entry keeps it until the next
    // Build.
    GeomObject* object = m_scene->FindGeomObject(name);
    if (!object)
    {
        LogPrintf(GetMainLog(), "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    AddExcludedStaticObject(object);
}

void COctreeManager::AddExcludedStaticObject(GeomObject* object)
{
    if (object)
        m_excluded.push_back(object);
}

void COctreeManager::SetEnabled(bool enabled)
{
    // UpdateVisibility does nothing while disabled, so objects culled in the last frame would
    // otherwise stay hidden.
    if (m_enabled && !enabled)
        ClearCulledFlags();
    m_enabled = enabled;
}

int COctreeManager::CountCulled() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const auto& entry) { return entry->object->IsCulled(); }));
}

void COctreeManager::ClearCulledFlags()
{
    for (const auto& entry : m_entries)
        entry->object->SetCulled(false);
}

// Reaches only the present entries; objects collected later need another call.
void COctreeManager::SetStaticMeshCullTest(bool enabled)
{
    for (const auto& entry : m_entries)
        for (uint32_t i = 0; i < entry->object->GetMeshCount(); ++i)
            entry->object->GetMesh(i)->SetFrustumTestEnabled(enabled);
}

void COctreeManager::DrawDebug()
{
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXCOLOR white(1, 1, 1, 1), red(1, 0, 0, 1);
    debug->PrintText(200, 100, FormatString("Total object count: %zu", m_entries.size()).c_str(), &white, false);
    debug->PrintText(200, 120, FormatString("Cctree occluded count: %d", CountCulled()).c_str(), &white, false);
    // Walks the tree with an explicit stack. Only leaves without items are drawn in red, showing
    // where splitting found nothing, while the objects' own boxes follow in white.
    std::vector<const OctreeNode*> pending = {&m_root};
    while (!pending.empty())
    {
        const OctreeNode* node = pending.back();
        pending.pop_back();
        if (node->GetChildren().empty() && node->GetItems().empty())
            DrawBoxEdges(debug, node->GetMin(), node->GetMax(), red);
        for (const auto& child : node->GetChildren())
            pending.push_back(child.get());
    }
    for (const auto& entry : m_entries)
        DrawBoxEdges(debug, entry->min, entry->max, white);
}

void COctreeManager::DumpStaticObjects()
{
    LogRule();
    LogPrintf(GetMainLog(), "= Scene static objects (%d)\n", static_cast<int>(m_entries.size()));
    int number = 0;
    for (const auto& entry : m_entries)
        LogPrintf(GetMainLog(), "(% 4i) Static object: \"%s\"\n", ++number, entry->object->GetName().c_str());
    LogRule();
}

bool COctreeManager::IsExcluded(const GeomObject* object) const
{
    return std::find(m_excluded.begin(), m_excluded.end(), object) != m_excluded.end();
}

bool COctreeManager::HasEntry(const GeomObject* object) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [object](const auto& entry) { return entry->object == object; });
}

// The pointers stay valid when m_entries grows, because each entry is its own allocation; they end
// when the entry is erased.
std::vector<StaticObjectEntry*> COctreeManager::EntryPointers() const
{
    std::vector<StaticObjectEntry*> pointers;
    for (const auto& entry : m_entries)
        pointers.push_back(entry.get());
    return pointers;
}
