#pragma once

// The loaded world of one Direct3D device: every scene object by name under
// the root "SceneRoot", the materials by name, the lights and the list that
// gives them the device's light slots, the current camera, the ambient
// colour, a texture cache, the octree and occluder managers and the render
// queue. The application makes one Scene per device, loads packs into it
// (SceneLoading.cpp), and draws it once per frame with Render
// (SceneRender.cpp).
//
// Ownership: the scene owns every object of its object map, every material
// and every cached texture reference, and hands out plain pointers; nothing
// else deletes them. Main thread only.
#include "Effects/Loading/EffectManager.h"
#include "Graphics/DeviceState/PublishedCameras.h"
#include "Graphics/Images/SceneTextures.h"
#include "Scene/RenderQueue.h"
#include "Scene/Objects/SceneObjects.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ScenePack
{
class Scene;
}

class COccluderManager;
class COctreeManager;
class Material;
class TuningControl;

// The texture cache and the device come from CSceneTextures, through which
// materials and texture maps reach them.
class Scene : public EffectUpdateObserver, public CSceneTextures
{
public:
    // What the application's loading screen implements: called once after
    // every item a load builds (images, materials, lights, geometry objects,
    // cameras), with the item's number from 0 and the scene's progress total.
    // The result is not used.
    class CLoadingProgressHandler
    {
    public:
        virtual int OnLoadingProgress(uint32_t index, uint32_t total) = 0;

    protected:
        ~CLoadingProgressHandler() = default;
    };

    // Byte-wise name order.
    using ObjectMap = std::map<std::string, Object*>;
    using MaterialMap = std::map<std::string, Material*>;

    // Visits, in name order, the geometry objects of the object map whose
    // whole name matches a pattern (ECMAScript, case-sensitive).
    class NodeRegexIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GeomObject*;
        using difference_type = std::ptrdiff_t;
        using pointer = GeomObject**;
        using reference = GeomObject*;

        NodeRegexIterator() = default;
        NodeRegexIterator(ObjectMap::const_iterator at, ObjectMap::const_iterator end,
                          std::shared_ptr<const std::regex> pattern);

        GeomObject* operator*() const;
        NodeRegexIterator& operator++();
        bool operator==(const NodeRegexIterator& other) const { return m_at == other.m_at; }

    private:
        void SkipToMatch();

        ObjectMap::const_iterator m_at;
        ObjectMap::const_iterator m_end;
        std::shared_ptr<const std::regex> m_pattern;
    };

    class NodeRange
    {
    public:
        NodeRange(const ObjectMap& objects, const std::string& pattern);
        NodeRegexIterator begin() const;
        NodeRegexIterator end() const;

    private:
        const ObjectMap& m_objects;
        std::shared_ptr<const std::regex> m_pattern;
    };

    using CreationHook = std::function<void(bool before)>;

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // ---- Objects ---------------------------------------------------------------

    // Adds the object under its name, hangs it under the root when it has no
    // parent, queues a geometry object's parts (and makes objects named
    // "...Occluder..." occluders), enables and numbers a light. A name the
    // scene already holds is refused with an error line: the refused object
    // is taken out of the hierarchy and deleted (its children move to its
    // parent), and false is returned. A null object is ignored (false).
    bool AddObject(Object* object);
    // Takes the object out of the object map and its parts out of the render
    // queue; it stays alive and in the hierarchy, and the caller owns it now.
    void RemoveObject(Object* object);
    // kind 3 (plain object) finds any kind.
    Object* FindObject(const std::string& name, int kind) const;
    GeomObject* FindGeomObject(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    Camera* FindCamera(const std::string& name) const;
    NodeRange FindNodes(const std::string& pattern) const;
    // Every object (any kind) whose whole name matches, in name order.
    void ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback);
    void ForEachObject(const std::string& pattern, const std::function<void(Object*, int)>& callback, int value);

    GeomObject* GetRoot() const { return m_root; }
    Camera* GetCurrentCamera() const { return m_currentCamera; }
    void SetCurrentCamera(Camera* camera) { m_currentCamera = camera; }
    const ObjectMap& GetObjects() const { return m_objects; }
    RenderQueue& GetRenderQueue() { return m_renderQueue; }
    // Makes the process's user-steered camera (made from the current camera
    // when there is none yet) the current camera; the scene does not own it.
    void UseControlledCamera();

    // ---- Materials -----------------------------------------------------------------

    // Stores the material under the name. A different material held there
    // before may still be drawn by meshes that found it earlier: it is kept
    // alive, out of the map, until the scene goes.
    void SetMaterial(const std::string& name, Material* material);
    Material* FindMaterial(const std::string& name) const;
    uint32_t GetMaterialCount() const { return static_cast<uint32_t>(m_materials.size()); }
    // In name order; null beyond the count.
    Material* GetMaterial(uint32_t index) const;
    const MaterialMap& GetMaterials() const { return m_materials; }
    void ForEachMaterial(const std::string& pattern, void (*function)(Material*, void*), void* user);
    void ForEachMaterial(const std::string& pattern, void (*function)(Material*));

    // ---- Texture cache (SetTexture comes with CSceneTextures) ------------------------

    // The texture under exactly that key (name, texture-map kind), or null;
    // no reference is added.
    IDirect3DBaseTexture9* GetTexture(const std::string& name, int kind) const { return FindTexture(name, kind); }

    // ---- Lights ------------------------------------------------------------------------

    void EnableAllLights();
    void DisableAllLights();
    // Uses the caller's list (not owned) from now on, with every light of the
    // scene in it; the scene's own list is deleted.
    void SetLightList(LightList* list);
    LightList* GetLightList() const { return m_lightList; }
    const std::list<Light*>& GetLights() const { return m_lights; }

    // ---- Creation hooks and frustum clipping --------------------------------------------

    void SetCreationHook(const std::string& pattern, CreationHook hook);
    // Calls every hook whose pattern matches the whole name, in pattern order.
    void RunCreationHooks(const std::string& name, bool before);
    void AddFrustumClippingPattern(const std::string& pattern);
    bool IsFrustumClipped(const std::string& name) const;

    // ---- Culling ------------------------------------------------------------------------

    void EnableOccluders();
    void DisableOccluders();
    void BuildOctree(int kind, int depth);
    void SetOctreeEnabled(bool enabled);
    void UpdateOctreeVisibility();
    int CountOctreeCulled() const;
    void ExcludeFromOctree(Object* object);
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedStaticObject(GeomObject* object);
    void DrawOctreeDebug();
    void DumpStaticObjects();
    COccluderManager* GetOccluderManager() const { return m_occluders.get(); }
    COctreeManager* GetOctreeManager() const { return m_octree.get(); }

    // ---- Tuning ---------------------------------------------------------------------------

    void BindTuning(TuningControl* tuning, const std::string& prefix);
    void BindMaterialTuning(const std::string& prefix, TuningControl* tuning);
    void BindLightTuning(const std::string& prefix, TuningControl* tuning);
    void OnEffectUpdated(const std::shared_ptr<Effect>& effect) override;

    // ---- Loading (SceneLoading.cpp) ----------------------------------------------------

    // Parses the pack into the cache and returns its item count (0 when the
    // file is not there).
    uint32_t ParseSceneFile(const std::string& fileName);
    // Builds the pack into the scene, reporting progress to the handler.
    void Load(const std::string& fileName, CLoadingProgressHandler* handler);
    uint32_t GetProgressTotal() const { return m_progressTotal; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetMainSceneName() const { return m_mainSceneName; }
    void SetMainSceneName(const std::string& name) { m_mainSceneName = name; }
    // The pack environment's ambient colour; 0 until a pack sets one.
    D3DCOLOR GetAmbientColor() const { return m_ambientColor; }

    // ---- Drawing (SceneRender.cpp) -----------------------------------------------------

    // Publishes the camera, updates the hierarchy, applies the camera, culls,
    // gives the lights their slots and draws the render queue. A scene that
    // has never had a camera applied draws nothing: its parts would have no
    // camera to measure their distance from.
    void Render();
    // The same without drawing.
    void Update();

private:
    class PackBuilder;

    // The scene's current camera as the texture maps and effect values see
    // it (the published-camera interface of the layers below the scene).
    class CameraPublication : public CPublishedCamera
    {
    public:
        Camera* camera = nullptr;
        D3DXVECTOR3 GetPublishedPosition() override;
        D3DXMATRIX GetPublishedView() override;
    };

    // Takes a refused object out of the hierarchy and deletes it.
    void DiscardObject(Object* object);
    // The current camera (null included) to everything that reads it.
    void PublishCameras();

    std::string m_name;
    ObjectMap m_objects;
    GeomObject* m_root;
    MaterialMap m_materials;
    std::vector<Material*> m_retiredMaterials;
    std::list<Light*> m_lights;
    Camera* m_currentCamera = nullptr;
    bool m_ownsLightList = true;
    LightList* m_lightList;
    D3DCOLOR m_ambientColor = 0;
    std::map<std::string, CreationHook> m_creationHooks;
    std::unique_ptr<COccluderManager> m_occluders;
    std::unique_ptr<COctreeManager> m_octree;
    RenderQueue m_renderQueue;
    // Strings hash with 32-bit FNV-1a over their bytes.
    struct Fnv1aHash
    {
        size_t operator()(const std::string& text) const;
    };
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>, Fnv1aHash> m_parsedPacks;
    uint32_t m_progressTotal = 0;
    TuningControl* m_tuning = nullptr;
    std::string m_mainSceneName;
    std::vector<std::string> m_frustumClippingPatterns;
    CameraPublication m_cameraPublication;
};

// A copy of a name usable in a tuning key: blanks and dots become "_".
std::string SanitizeTuningName(const std::string& name);
