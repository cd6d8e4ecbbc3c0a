// The scene object itself: construction and destruction, the object map and
// its rules, lookups by name and pattern, materials, the texture cache,
// lights, creation hooks, frustum-clipping patterns, the culling managers'
// thin operations and the tuning bindings. Loading is in SceneLoading.cpp,
// the render pass in SceneRender.cpp.
#include "Scene/Scene.h"

#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Scene/Culling/OccluderManager.h"
#include "Scene/Culling/OctreeManager.h"
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "Utils/TuningControl/TuningControl.h"

#include <algorithm>

namespace
{
// The whole name has to match: "Lamp" fits the pattern "La.*" but not "La". The expression is
// compiled anew on each call, and a malformed pattern throws std::regex_error from here to the
// caller.
bool FullMatch(const std::string& name, const std::string& pattern)
{
    return std::regex_match(name, std::regex(pattern, std::regex::ECMAScript));
}

// Searching backwards from position 0 leaves index 0 as the single candidate, so the rest of the
// text is not scanned when the prefix is absent.
bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Who is drawing, for the materials' error lines.
std::string CurrentObjectName()
{
    const GeomObject* object = GeomObject::GetCurrentObject();
    return object ? object->GetName() : std::string();
}
}

// ---------------------------------------------------------------- construction

Scene::Scene(IDirect3DDevice9* device)
    : CSceneTextures(device),
      m_root(new GeomObject("SceneRoot")),
      m_lightList(new LightList),
      m_occluders(std::make_unique<COccluderManager>()),
      m_octree(std::make_unique<COctreeManager>(this))
{
    // The callback needs no scene pointer because the object being drawn is read through a static
    // call, so another scene can hand over the same function without conflict.
    MaterialEffect::SetCurrentObjectNameFunction(&CurrentObjectName);
}

// Objects go first, while the materials, light list, root and culling managers they may refer to
// still exist. The geometry's meshes were given a plain pointer to the occluder manager in
// AddObject, which is why the managers are released last.
Scene::~Scene()
{
    for (auto& [name, object] : m_objects)
        delete object;
    m_objects.clear();
    for (auto& [name, material] : m_materials)
        delete material;
    // Materials replaced through SetMaterial are no longer in the map, so the loop above cannot
    // reach them.
    for (Material* material : m_retiredMaterials)
        delete material;
    // A list handed in through SetLightList belongs to the caller and is left alone.
    if (m_ownsLightList)
        delete m_lightList;
    // The root was never entered in the object map, so it needs its own delete.
    delete m_root;
    // The publication is a member of this scene and has to be withdrawn before its storage
    // disappears.
    UnpublishCamera(&m_cameraPublication);
    m_occluders.reset();
    m_octree.reset();
}

// ---------------------------------------------------------------- objects

bool Scene::AddObject(Object* object)
{
    if (!object)
        return false;
    const std::string& name = object->GetName();
    if (m_objects.count(name))
    {
        // The line is logged before the discard because the name may refer to a string inside the
        // object about to be deleted.
        LogPrintf(GetMainLog(), "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        DiscardObject(object);
        return false;
    }
    m_objects[name] = object;
    // The two prefixes exclude each other, since "bb2_" differs from "bb_" at the third character;
    // the order of the tests does not matter.
    if (StartsWith(name, "bb_"))
        object->SetBillboard(true);
    else if (StartsWith(name, "bb2_"))
    {
        object->SetBillboard(true);
        object->ClearAxisBillboard();
    }
    // Objects from a pack were already linked by the loader and keep that parent. Only an object
    // arriving without one is hung under the root.
    if (!object->GetParent())
        m_root->AddChild(object);
    if (object->GetType() == ObjectTypeGeometry)
    {
        auto* geometry = static_cast<GeomObject*>(object);
        if (geometry->GetMeshCount() > 0)
        {
            m_renderQueue.Add(geometry);
            for (uint32_t i = 0; i < geometry->GetMeshCount(); ++i)
                geometry->GetMesh(i)->SetOccluderManager(m_occluders.get());
            // "Occluder" has eight letters, so the length test merely spares shorter names the
            // search. The word may stand anywhere: "WallOccluder01" qualifies, while "occluder01"
            // does not, because case counts.
            if (name.size() >= 8 && name.find("Occluder") != std::string::npos)
            {
                m_occluders->AddOccluder(geometry);
                geometry->DisableOccluderTest();
                geometry->SetVisible(false, false);
            }
        }
    }
    else if (object->GetType() == ObjectTypeLight)
    {
        auto* light = static_cast<Light*>(object);
        // The device is set before Enable, and the slots are renumbered only once the light is in
        // the list, so that the new light is counted too.
        light->SetDevice(GetDevice());
        light->Enable();
        m_lightList->AddLight(light);
        m_lightList->RenumberSlots();
        m_lights.push_back(light);
    }
    return true;
}

void Scene::DiscardObject(Object* object)
{
    // Nothing may keep pointing at an object the scene refused: its children
    // go to its parent (or the root), then it leaves its parent and is freed.
    Object* parent = object->GetParent() ? object->GetParent() : m_root;
    // Index 0 is taken each time because the loop relies on AddChild removing the child from its
    // old parent, which shortens this list until it is empty.
    while (object->GetChildCount() > 0)
        parent->AddChild(object->GetChild(0));
    if (object->GetParent())
        object->GetParent()->RemoveChild(object);
    if (m_currentCamera == object)
        m_currentCamera = nullptr;
    delete object;
}

// The entry is looked up by pointer rather than by name, so a different object stored under the
// same name stays in the map. This costs a walk over the map instead of a keyed lookup.
void Scene::RemoveObject(Object* object)
{
    if (!object)
        return;
    auto found = std::find_if(m_objects.begin(), m_objects.end(),
                              [object](const auto& entry) { return entry.second == object; });
    if (found != m_objects.end())
        m_objects.erase(found);
    if (object->GetType() == ObjectTypeGeometry)
        m_renderQueue.Remove(static_cast<GeomObject*>(object));
}

// A name held by an object of another kind gives null, just like an unknown name. Asking for a
// light called "Door" when "Door" is geometry therefore finds nothing.
Object* Scene::FindObject(const std::string& name, int kind) const
{
    auto found = m_objects.find(name);
    if (found == m_objects.end() || !found->second)
        return nullptr;
    if (kind == ObjectTypePlain || found->second->GetType() == kind)
        return found->second;
    return nullptr;
}

GeomObject* Scene::FindGeomObject(const std::string& name) const
{
    // The downcast holds because FindObject, asked for this kind, returns either null or an object
    // whose type is geometry. The light and camera lookups rest on the same rule.
    return static_cast<GeomObject*>(FindObject(name, ObjectTypeGeometry));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, ObjectTypeLight));
}

Camera* Scene::FindCamera(const std::string& name) const
{
    return static_cast<Camera*>(FindObject(name, ObjectTypeCamera));
}

Scene::NodeRange Scene::FindNodes(const std::string& pattern) const
{
    return NodeRange(m_objects, pattern);
}

// The pattern is compiled once, before the first callback, so a malformed one throws without any
// object having been visited. The callback must not remove the object it is given from the scene:
// that would erase the map entry the loop is standing on.
void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*)>& callback)
{
    const std::regex re(pattern, std::regex::ECMAScript);
    for (const auto& [name, object] : m_objects)
        if (std::regex_match(name, re))
            callback(object);
}

void Scene::ForEachObject(const std::string& pattern, const std::function<void(Object*, int)>& callback, int value)
{
    ForEachObject(pattern, [&](Object* object) { callback(object, value); });
}

// ---------------------------------------------------------------- name patterns

Scene::NodeRegexIterator::NodeRegexIterator(ObjectMap::const_iterator at, ObjectMap::const_iterator end,
                                            std::shared_ptr<const std::regex> pattern)
    : m_at(at), m_end(end), m_pattern(std::move(pattern))
{
    // Skipping at construction makes a fresh iterator stand on a match or on the end, so
    // dereferencing needs no check of its own.
    SkipToMatch();
}

GeomObject* Scene::NodeRegexIterator::operator*() const
{
    return static_cast<GeomObject*>(m_at->second);
}

// Must not be called on the end iterator, because the step is taken before the end is tested.
Scene::NodeRegexIterator& Scene::NodeRegexIterator::operator++()
{
    ++m_at;
    SkipToMatch();
    return *this;
}

// With geometry "Lamp1", light "Lamp2" and geometry "Lamp3", the pattern "Lamp.*" stops at "Lamp1"
// and then "Lamp3". The end is tested first because the entry there cannot be read, and the type
// is tested before the costlier match.
void Scene::NodeRegexIterator::SkipToMatch()
{
    while (m_at != m_end && !(m_at->second && m_at->second->GetType() == ObjectTypeGeometry &&
                              std::regex_match(m_at->first, *m_pattern)))
        ++m_at;
}

// The range keeps a reference to the map, so it must not outlive the scene. The compiled pattern
// is shared with the iterators, which can therefore outlive the range itself.
Scene::NodeRange::NodeRange(const ObjectMap& objects, const std::string& pattern)
    : m_objects(objects), m_pattern(std::make_shared<const std::regex>(pattern, std::regex::ECMAScript))
{
}

Scene::NodeRegexIterator Scene::NodeRange::begin() const
{
    return NodeRegexIterator(m_objects.begin(), m_objects.end(), m_pattern);
}

Scene::NodeRegexIterator Scene::NodeRange::end() const
{
    return NodeRegexIterator(m_objects.end(), m_objects.end(), m_pattern);
}

// ---------------------------------------------------------------- materials

void Scene::SetMaterial(const std::string& name, Material* material)
{
    // Indexing inserts a null slot for a new name, so there is nothing to retire the first time.
    // Setting the pointer already held is not a replacement: retiring it would leave it both in
    // the map and in the retired list, to be deleted twice.
    Material*& slot = m_materials[name];
    if (slot && slot != material)
        m_retiredMaterials.push_back(slot);
    slot = material;
}

Material* Scene::FindMaterial(const std::string& name) const
{
    auto found = m_materials.find(name);
    return found == m_materials.end() ? nullptr : found->second;
}

// The index is a position in name order, reached by walking the map, and holds only until a new
// name is added. Adding "Brick" moves "Wood" from 0 to 1.
Material* Scene::GetMaterial(uint32_t index) const
{
    if (index >= m_materials.size())
        return nullptr;
    return std::next(m_materials.begin(), index)->second;
}

void Scene::ForEachMaterial(const std::string& pattern, void (*function)(Material*, void*), void* user)
{
    const std::regex re(pattern, std::regex::ECMAScript);
    for (const auto& [name, material] : m_materials)
        if (std::regex_match(name, re))
            function(material, user);
}

void Scene::ForEachMaterial(const std::string& pattern, void (*function)(Material*))
{
    const std::regex re(pattern, std::regex::ECMAScript);
    for (const auto& [name, material] : m_materials)
        if (std::regex_match(name, re))
            function(material);
}

// ---------------------------------------------------------------- lights

void Scene::EnableAllLights()
{
    // This walks the scene's own lights, so lights the caller put into its own list by other means
    // are not touched. Slots are renumbered once, after all of them have changed.
    for (Light* light : m_lights)
        light->Enable();
    m_lightList->RenumberSlots();
}

void Scene::DisableAllLights()
{
    for (Light* light : m_lights)
        light->Disable();
    m_lightList->RenumberSlots();
}

void Scene::SetLightList(LightList* list)
{
    // The list already in use must be turned away here, since it could otherwise be deleted just
    // below and then filled again.
    if (!list || list == m_lightList)
        return;
    if (m_ownsLightList)
        delete m_lightList;
    m_lightList = list;
    m_ownsLightList = false;
    for (Light* light : m_lights)
        m_lightList->AddLight(light);
    m_lightList->RenumberSlots();
}

// ---------------------------------------------------------------- hooks and clipping

void Scene::SetCreationHook(const std::string& pattern, CreationHook hook)
{
    // One hook is held per pattern text: setting the same pattern again replaces the earlier hook,
    // and an empty hook silences it.
    m_creationHooks[pattern] = std::move(hook);
}

void Scene::RunCreationHooks(const std::string& name, bool before)
{
    // Empty hooks are passed over because calling an empty std::function throws.
    for (const auto& [pattern, hook] : m_creationHooks)
        if (hook && FullMatch(name, pattern))
            hook(before);
}

void Scene::AddFrustumClippingPattern(const std::string& pattern)
{
    m_frustumClippingPatterns.push_back(pattern);
}

bool Scene::IsFrustumClipped(const std::string& name) const
{
    // Patterns are tried in the order they were added and the first match ends the search. Each
    // one tried is compiled again, so the cost of a query grows with the list.
    return std::any_of(m_frustumClippingPatterns.begin(), m_frustumClippingPatterns.end(),
                       [&name](const std::string& pattern) { return FullMatch(name, pattern); });
}

// ---------------------------------------------------------------- culling

void Scene::EnableOccluders()
{
    // The managers are created in the constructor and released only in the destructor, so these
    // forwarding methods use them without a null check.
    m_occluders->Enable();
}

void Scene::DisableOccluders()
{
    m_occluders->Disable();
}

void Scene::BuildOctree(int kind, int depth)
{
    m_octree->Build(kind, depth);
}

void Scene::SetOctreeEnabled(bool enabled)
{
    m_octree->SetEnabled(enabled);
}

void Scene::UpdateOctreeVisibility()
{
    m_octree->UpdateVisibility();
}

int Scene::CountOctreeCulled() const
{
    return m_octree->CountCulled();
}

void Scene::ExcludeFromOctree(Object* object)
{
    m_octree->RemoveStaticObject(object);
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_octree->AddExcludedStaticObject(name);
}

void Scene::AddExcludedStaticObject(GeomObject* object)
{
    m_octree->AddExcludedStaticObject(object);
}

void Scene::DrawOctreeDebug()
{
    m_octree->DrawDebug();
}

void Scene::DumpStaticObjects()
{
    m_octree->DumpStaticObjects();
}

// ---------------------------------------------------------------- tuning

std::string SanitizeTuningName(const std::string& name)
{
    std::string sanitized = name;
    std::replace(sanitized.begin(), sanitized.end(), ' ', '_');
    std::replace(sanitized.begin(), sanitized.end(), '.', '_');
    return sanitized;
}

void Scene::BindTuning(TuningControl* tuning, const std::string& prefix)
{
    EffectManager* effects = EffectManager::MainInstance();
    // Removing first keeps a repeated call from registering this scene twice.
    effects->RemoveObserver(this);
    effects->AddObserver(this);
    // With a null control both binders below return at once, and OnEffectUpdated does nothing
    // either.
    m_tuning = tuning;
    BindLightTuning(prefix, tuning);
    BindMaterialTuning(prefix, tuning);
}

void Scene::BindMaterialTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    // A material with a pending effect update makes it first; one with an
    // effect and a technique binds its effect values under its key.
    for (const auto& [name, material] : m_materials)
        if (material)
            material->RegisterTuning(tuning, prefix + "Materials." + SanitizeTuningName(name) + ".");
    // The first group is as short as possible and ends at the next underscore:
    // "Scene.Materials.Bump_Wall_01.Gloss" maps to "BumpMaterials.Wall.Gloss". Bump materials that
    // share this word can thus be tuned through one name.
    tuning->AddBindingAlias(".*Materials\\.[Bb]ump_(.+?)_.+\\.(.+)", "BumpMaterials.\\1.\\2");
}

void Scene::BindLightTuning(const std::string& prefix, TuningControl* tuning)
{
    if (!tuning)
        return;
    for (Light* light : m_lights)
    {
        // With the prefix "Scene.", a light called "Key Light" gets keys such as
        // "Scene.Key_Light.Range".
        const std::string key = prefix + SanitizeTuningName(light->GetName()) + ".";
        // Parameters a tuning file does not have start from the light's own
        // values, so binding changes nothing until someone tunes.
        const D3DLIGHT9& d3d = light->GetD3DLight();
        tuning->GetValue(key + "AttenuationConst", d3d.Attenuation0);
        tuning->GetValue(key + "AttenuationLinear", d3d.Attenuation1);
        tuning->GetValue(key + "AttenuationQuadratic", d3d.Attenuation2);
        tuning->GetValue(key + "Range", light->GetShaderRange());
        tuning->GetValue(key + "Enable", 1.0f);
        tuning->GetValue(key + "Color.r", d3d.Diffuse.r);
        tuning->GetValue(key + "Color.g", d3d.Diffuse.g);
        tuning->GetValue(key + "Color.b", d3d.Diffuse.b);

        // The bindings hold the plain light pointer, so they may only run while the light is
        // alive.
        tuning->BindValues(key + "AttenuationConst", key + "AttenuationLinear", key + "AttenuationQuadratic",
                           [light](float a0, float a1, float a2) { light->SetAttenuation(a0, a1, a2); });
        tuning->BindValue(key + "Range", [light](float range) { light->SetShaderRange(range); });
        tuning->BindValue(key + "ShaderAttenuationSmooth",
                          [light](float smooth) { light->SetShaderAttenuationSmooth(smooth); });
        tuning->BindValue(key + "Enable", [light](float on) {
            // The switch is tuned as a number: 1.0 turns the light on, while 0.5 and anything
            // below turn it off.
            if (on > 0.5f)
                light->Enable();
            else
                light->Disable();
        });
        // One tuned colour drives both the diffuse and the specular term.
        tuning->BindValues(key + "Color.r", key + "Color.g", key + "Color.b", [light](float r, float g, float b) {
            light->SetDiffuse(r, g, b);
            light->SetSpecular(r, g, b);
        });
    }
}

// Only the materials are bound again, since the light bindings do not involve effects.
void Scene::OnEffectUpdated(const std::shared_ptr<Effect>& /*effect*/)
{
    if (!m_tuning)
        return;
    m_tuning->NotifyBindings();
    BindMaterialTuning("Scene.", m_tuning);
}


// The 32-bit type makes the product wrap at 32 bits even where size_t is wider. Bytes are read as
// unsigned because a negative char would flip the upper bits too. For "a", 0x811C9DC5 xor 0x61
// gives 0x811C9DA4, and the multiplication turns that into 0xE40C292C.
size_t Scene::Fnv1aHash::operator()(const std::string& text) const
{
    uint32_t hash = 0x811C9DC5u;
    for (unsigned char byte : text)
    {
        hash ^= byte;
        hash *= 0x01000193u;
    }
    return hash;
}
