#pragma once

// A spatial index over the geometry objects of a scene that never move (its
// static objects). Once built, it decides every frame, with a few
// box-against-frustum tests per tree node, which static objects lie wholly
// outside the view frustum, and marks them so their meshes are not drawn.
//
// Main thread only.
#include "Scene/Culling/FrustumPlanes.h"
#include "Scene/Objects/SceneObjects.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class Scene;

// One static object and its world-space box.
struct StaticObjectEntry
{
    GeomObject* object = nullptr;
    D3DXVECTOR3 max{0, 0, 0};
    D3DXVECTOR3 min{0, 0, 0};
};

class OctreeNode
{
public:
    enum SplitKind
    {
        SplitNone = 0,
        SplitOctants = 1,   // every axis halved: eight children
        SplitQuadrants = 2  // x and y halved, the full z range kept: four
    };

    OctreeNode() = default;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Without a parent the node takes every candidate and spans their boxes;
    // with one, its box was set by the parent and it keeps the candidates
    // wholly inside it. depth more levels are built below (0: none; a
    // negative depth counts as 0). An entry that straddles a split plane
    // stays in the node.
    void Build(const std::vector<StaticObjectEntry*>& candidates, int kind, const OctreeNode* parent, int depth);
    // Marks the items of the nodes decided as wholly inside or wholly outside
    // the planes; partly visible nodes hand the decision to their children.
    void MarkVisibility(const FrustumPlaneArray& planes);
    // The flags MarkVisibility would compute for this node, marking nothing.
    void TestVisibility(const FrustumPlaneArray& planes);
    // Takes the entry out of this node and every node below.
    void RemoveItem(const StaticObjectEntry* entry);
    // Deletes the children and empties the lists.
    void Clear();

    const std::vector<std::unique_ptr<OctreeNode>>& GetChildren() const { return m_children; }
    const std::vector<StaticObjectEntry*>& GetItems() const { return m_items; }
    const std::array<D3DXVECTOR3, 8>& GetCorners() const { return m_corners; }
    const D3DXVECTOR3& GetMin() const { return m_min; }
    const D3DXVECTOR3& GetMax() const { return m_max; }
    bool IsVisible() const { return m_visible; }
    bool IsFullyInside() const { return m_fullyInside; }

private:
    void SetBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max);
    void MakeChildren(int kind, int depth);
    // Visible and fully-inside flags against the planes.
    void Classify(const FrustumPlaneArray& planes);

    std::vector<std::unique_ptr<OctreeNode>> m_children;
    std::vector<StaticObjectEntry*> m_items;
    std::array<D3DXVECTOR3, 8> m_corners{};
    D3DXVECTOR3 m_max{0, 0, 0};
    D3DXVECTOR3 m_min{0, 0, 0};
    bool m_visible = true;
    bool m_fullyInside = false;
};

class COctreeManager
{
public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Starts from an empty manager (an earlier tree and its entries are let
    // go), collects the static objects, refreshes their boxes and builds the
    // tree with the split kind and depth.
    void Build(int kind, int depth);
    // Rebuilds the tree from the entries already collected.
    void BuildTree(int kind, int depth);
    void CollectStaticObjects();
    // Clears every entry's culled flag, then marks from the root against
    // CurrentFrustumPlanes; nothing while empty or disabled.
    void UpdateVisibility();

    // Takes the object out of the index and clears its culled flag; an
    // object without an entry is ignored.
    void RemoveStaticObject(GeomObject* object);
    // The same for any node: only geometry objects are acted on.
    void RemoveStaticObject(Object* object);

    // Objects that later collections never make static.
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedStaticObject(GeomObject* object);

    // Switching off clears every entry's culled flag.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    int CountCulled() const;
    void ClearCulledFlags();
    // The per-mesh frustum test switch of every mesh of every entry.
    void SetStaticMeshCullTest(bool enabled);

    void DrawDebug();
    void DumpStaticObjects();

    size_t GetEntryCount() const { return m_entries.size(); }
    const std::vector<std::unique_ptr<StaticObjectEntry>>& GetEntries() const { return m_entries; }
    const OctreeNode& GetRoot() const { return m_root; }

private:
    void RefreshBounds(StaticObjectEntry& entry);
    bool IsExcluded(const GeomObject* object) const;
    bool HasEntry(const GeomObject* object) const;
    std::vector<StaticObjectEntry*> EntryPointers() const;

    Scene* m_scene;
    std::vector<std::unique_ptr<StaticObjectEntry>> m_entries;
    std::vector<GeomObject*> m_excluded;
    OctreeNode m_root;
    bool m_enabled = true;
};
