// Turning a scene pack into scene content: parsing it through the main
// storage into the cache of parsed packs, then building its images,
// materials, environment, lights, geometry objects and cameras, linking them
// into the hierarchy and adding them to the scene, with a progress report
// after every item.
//
// A pack is outside input. Every item is checked before a builder reads it
// (ScenePackChecks); a bad item is skipped with a log line and the rest
// loads. Objects the scene cannot keep (a name repeated within the pack or
// already in the scene) are freed, and a parent name that would close a
// loop hangs the object under the root instead.
#include "Scene/Scene.h"

#include "Effects/Materials/Material.h"
#include "Graphics/Images/TexMap.h"

#include "Scene/Scene.pb.h"
#include "Scene/ScenePackChecks.h"
#include "Scene/StorageFileInputStream.h"
#include "Storage/Storage.h"
#include "Utils/Log.h"
#include "Utils/SystemFunctions.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace
{
// Parsing stops past this many bytes.
constexpr int kPackByteLimit = 0x28000000;

// The ambient colour as the pack environment gives it.
struct EnvironmentRecord
{
    bool hasAmbient = false;
    float r = 0, g = 0, b = 0, a = 1.0f;
    std::vector<std::string> excluded;
};

uint32_t ColorByte(float c)
{
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f))  // not a number counts as 0
        return 0;
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

D3DCOLOR ToArgb(const EnvironmentRecord& environment)
{
    return (ColorByte(environment.a) << 24) | (ColorByte(environment.r) << 16) | (ColorByte(environment.g) << 8) |
           ColorByte(environment.b);
}

// "Clock.SSS" keeps its loose textures in "Clock.textures".
std::string TextureFolderOf(const std::string& fileName)
{
    const size_t keep = fileName.size() >= 4 ? fileName.size() - 4 : fileName.size();
    return fileName.substr(0, keep) + ".textures";
}

bool IsAncestorOrSelf(const Object* candidate, const Object* node)
{
    for (const Object* at = node; at; at = at->GetParent())
        if (at == candidate)
            return true;
    return false;
}

// Loose textures beside the pack are found only when nothing searched before
// them has the name, and only while the load runs, however it ends.
class TextureFolderMount
{
public:
    explicit TextureFolderMount(const std::string& folder)
    {
        if (!IsDirectory(folder.c_str()))
            return;
        m_storage.emplace();
        m_storage->SetRoot(folder.c_str());
        Storage::CMainStorage::Instance()->Mount(&*m_storage, false);
    }
    ~TextureFolderMount()
    {
        if (m_storage)
            Storage::CMainStorage::Instance()->Unmount(&*m_storage);
    }
    TextureFolderMount(const TextureFolderMount&) = delete;
    TextureFolderMount& operator=(const TextureFolderMount&) = delete;

private:
    std::optional<Storage::CDiskStorage> m_storage;
};

void LogSkipped(const std::string& fileName, const char* kind, const std::string& name, const std::string& problem)
{
    LogPrintf(GetMainLog(), "ERROR: scene %s: %s \"%s\" skipped: %s\n", fileName.c_str(), kind, name.c_str(),
              problem.c_str());
}
}

namespace
{
// The parser's own complaints go to the program's log while a pack parses.
class ParserLogToMainLog
{
public:
    ParserLogToMainLog() : m_previous(google::protobuf::SetLogHandler(&Forward)) {}
    ~ParserLogToMainLog() { google::protobuf::SetLogHandler(m_previous); }
    ParserLogToMainLog(const ParserLogToMainLog&) = delete;
    ParserLogToMainLog& operator=(const ParserLogToMainLog&) = delete;

private:
    static void Forward(google::protobuf::LogLevel, const char*, int, const std::string& message)
    {
        LogPrintf(GetMainLog(), "Scene pack parser: %s\n", message.c_str());
    }

    google::protobuf::LogHandler* m_previous;
};
}

uint32_t Scene::ParseSceneFile(const std::string& fileName)
{
    m_progressTotal = 0;
    Storage::CMainStorage* storage = Storage::CMainStorage::Instance();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    if (!file)
        return 0;
    auto pack = std::make_unique<ScenePack::Scene>();
    {
        ParserLogToMainLog parserLog;
        StorageFileInputStream stream(file);
        google::protobuf::io::CodedInputStream coded(&stream);
        coded.SetTotalBytesLimit(kPackByteLimit);
        if (!pack->ParseFromCodedStream(&coded))
            LogPrintf(GetMainLog(), "FAILED to parse scene file: %s\n", fileName.c_str());
    }
    storage->Close(file);
    m_progressTotal = static_cast<uint32_t>(pack->textureimage_size() + pack->material_size() +
                                            pack->geomobject_size() + pack->camera_size() + pack->light_size());
    m_parsedPacks[fileName] = std::move(pack);
    return m_progressTotal;
}

// The per-load state of building one pack.
class Scene::PackBuilder
{
public:
    PackBuilder(Scene& scene, const std::string& fileName, CLoadingProgressHandler* handler)
        : m_scene(scene), m_fileName(fileName), m_handler(handler)
    {
    }

    void Build(const ScenePack::Scene& pack)
    {
        for (const ScenePack::TextureImage& image : pack.textureimage())
            AddImage(image);
        for (const ScenePack::Material& material : pack.material())
            AddMaterial(material);
        if (pack.has_environment())
            TakeEnvironment(pack.environment());
        for (const ScenePack::Light& light : pack.light())
            AddLight(light);
        for (const ScenePack::GeomObject& object : pack.geomobject())
            AddGeomObject(object);
        for (const ScenePack::Camera& camera : pack.camera())
            AddCamera(camera);
        Link();
    }

private:
    void ReportProgress()
    {
        if (m_handler)
            m_handler->OnLoadingProgress(m_index, m_scene.m_progressTotal);
        ++m_index;
    }

    void AddImage(const ScenePack::TextureImage& image)
    {
        if (std::string problem = ScenePackChecks::CheckTextureImage(image); !problem.empty())
            LogSkipped(m_fileName, "image", image.name(), problem);
        else
            m_images[image.name()] = &image;
        ReportProgress();
    }

    void AddMaterial(const ScenePack::Material& record)
    {
        if (std::string problem = ScenePackChecks::CheckMaterial(record); !problem.empty())
            LogSkipped(m_fileName, "material", record.name(), problem);
        else
        {
            m_scene.RunCreationHooks(record.name(), true);
            try
            {
                m_scene.SetMaterial(record.name(), new Material(record, m_images, &m_scene));
            }
            catch (const std::exception& e)
            {
                LogSkipped(m_fileName, "material", record.name(), e.what());
            }
            m_scene.RunCreationHooks(record.name(), false);
        }
        ReportProgress();
    }

    void TakeEnvironment(const ScenePack::Environment& environment)
    {
        if (!environment.has_ambient())
            return;
        m_environment.hasAmbient = true;
        m_environment.r = environment.ambient().r();
        m_environment.g = environment.ambient().g();
        m_environment.b = environment.ambient().b();
        m_environment.a = 1.0f;
        m_environment.excluded.assign(environment.ambientexcludedobject().begin(),
                                      environment.ambientexcludedobject().end());
        m_scene.m_ambientColor = ToArgb(m_environment);
    }

    // Runs the hooks around the builder; null when the item was bad or its
    // builder gave up.
    template <class T, class Record>
    T* BuildObject(const Record& record, const char* kind, const std::string& problem)
    {
        const std::string& name = record.object().name();
        if (!problem.empty())
        {
            LogSkipped(m_fileName, kind, name, problem);
            return nullptr;
        }
        m_scene.RunCreationHooks(name, true);
        T* object = nullptr;
        try
        {
            if constexpr (std::is_same_v<T, GeomObject>)
                object = new T(record, &m_scene);
            else
                object = new T(record);
        }
        catch (const std::exception& e)
        {
            LogSkipped(m_fileName, kind, name, e.what());
        }
        m_scene.RunCreationHooks(name, false);
        return object;
    }

    // The first object of a name wins; a later one is freed at once.
    bool Keep(Object* object)
    {
        if (m_built.emplace(object->GetName(), object).second)
            return true;
        LogPrintf(GetMainLog(), "ERROR: object \"%s\" already exists in the scene!\n", object->GetName().c_str());
        delete object;
        return false;
    }

    void AddLight(const ScenePack::Light& record)
    {
        if (Light* light = BuildObject<Light>(record, "light", ScenePackChecks::CheckLight(record)))
            if (Keep(light))
                m_lights.push_back(light);
        ReportProgress();
    }

    void AddGeomObject(const ScenePack::GeomObject& record)
    {
        if (GeomObject* object =
                BuildObject<GeomObject>(record, "object", ScenePackChecks::CheckGeomObject(record)))
        {
            const std::string& name = object->GetName();
            if (m_environment.hasAmbient &&
                std::find(m_environment.excluded.begin(), m_environment.excluded.end(), name) ==
                    m_environment.excluded.end())
                object->SetAmbient(m_scene.m_ambientColor);
            Keep(object);
        }
        ReportProgress();
    }

    void AddCamera(const ScenePack::Camera& record)
    {
        if (Camera* camera = BuildObject<Camera>(record, "camera", ScenePackChecks::CheckCamera(record)))
            if (Keep(camera))
                m_cameras.push_back(camera);
        ReportProgress();
    }

    // Parents adopt their children, then the objects join the scene, in name
    // order. Names the scene already holds are refused before anything links
    // to them, so their would-be children find the scene's object instead.
    void Link()
    {
        RefuseNamesTheSceneHolds();
        ExcludeLights();
        for (const auto& [name, object] : m_built)
        {
            Object* parent = FindParent(object->GetParentName());
            if (IsAncestorOrSelf(object, parent))
            {
                LogPrintf(GetMainLog(), "ERROR: scene %s: object \"%s\" cannot hang under \"%s\", which hangs under it\n",
                          m_fileName.c_str(), name.c_str(), object->GetParentName().c_str());
                parent = m_scene.m_root;
            }
            parent->AddChild(object);
            m_scene.AddObject(object);
        }
        if (!m_scene.m_currentCamera && !m_cameras.empty())
            m_scene.m_currentCamera = m_cameras.front();
    }

    // The scene frees what it refuses, so nothing of this load may keep
    // pointing at a refused object.
    void RefuseNamesTheSceneHolds()
    {
        for (auto it = m_built.begin(); it != m_built.end();)
        {
            if (!m_scene.m_objects.count(it->first))
            {
                ++it;
                continue;
            }
            Object* refused = it->second;
            it = m_built.erase(it);
            std::erase(m_lights, refused);
            std::erase(m_cameras, refused);
            m_scene.AddObject(refused);
        }
    }

    // Only lights the scene keeps are switched off for an object: a light
    // whose name the scene already held never lights anything.
    void ExcludeLights()
    {
        for (const auto& [name, object] : m_built)
        {
            if (object->GetType() != ObjectTypeGeometry)
                continue;
            for (Light* light : m_lights)
                if (light->IsExcluded(name))
                    static_cast<GeomObject*>(object)->AddExcludedLight(light);
        }
    }

    Object* FindParent(const std::string& parentName) const
    {
        if (auto found = m_built.find(parentName); found != m_built.end())
            return found->second;
        if (auto found = m_scene.m_objects.find(parentName); found != m_scene.m_objects.end() && found->second)
            return found->second;
        return m_scene.m_root;
    }

    Scene& m_scene;
    const std::string& m_fileName;
    CLoadingProgressHandler* m_handler;
    uint32_t m_index = 0;
    TextureImageMap m_images;
    EnvironmentRecord m_environment;
    std::map<std::string, Object*> m_built;
    std::vector<Light*> m_lights;
    std::vector<Camera*> m_cameras;
};

void Scene::Load(const std::string& fileName, CLoadingProgressHandler* handler)
{
    m_name = fileName;
    if (m_mainSceneName.empty())
        m_mainSceneName = fileName;

    const TextureFolderMount textureFolder(TextureFolderOf(fileName));

    if (!m_parsedPacks.count(fileName))
        ParseSceneFile(fileName);
    std::unique_ptr<ScenePack::Scene>& pack = m_parsedPacks[fileName];
    if (!pack)
        LogPrintf(GetMainLog(), "FAILED to load scene file: %s\n", fileName.c_str());
    else
    {
        PackBuilder(*this, fileName, handler).Build(*pack);
        m_parsedPacks.erase(fileName);
        m_root->UpdateHierarchy();
    }
}
