#pragma once

// TEMPORARY STAND-IN for the parts of the scene (Scene/Scene.h) and of its
// culling managers that the scene objects call: the scene's material map,
// frustum-clipping test and AddObject, the occluder manager's volumes and the
// octree manager's RemoveStaticObject. The scene's own code replaces this
// whole file; only the objects' .cpp files and their tests include it.

#include <windows.h>

#include <d3dx9.h>

#include <array>
#include <map>
#include <regex>
#include <string>
#include <vector>

class GeomObject;
class Material;
class Object;

class COccluderManager
{
public:
    using Volume = std::array<D3DXPLANE, 5>;

    const std::vector<Volume>& GetVolumes() const { return m_volumes; }
    std::vector<Volume>& GetVolumes() { return m_volumes; }

private:
    std::vector<Volume> m_volumes;
};

class COctreeManager
{
public:
    void RemoveStaticObject(GeomObject* object) { m_removed.push_back(object); }
    const std::vector<GeomObject*>& GetRemoved() const { return m_removed; }

private:
    std::vector<GeomObject*> m_removed;
};

class Scene
{
public:
    std::map<std::string, Material*>& GetMaterials() { return m_materials; }
    bool IsFrustumClipped(const std::string& name) const
    {
        for (const std::string& pattern : m_clippingPatterns)
        {
            if (std::regex_match(name, std::regex(pattern)))
                return true;
        }
        return false;
    }
    void AddFrustumClippingPattern(const std::string& pattern) { m_clippingPatterns.push_back(pattern); }
    void AddObject(Object* object) { m_added.push_back(object); }
    const std::vector<Object*>& GetAddedObjects() const { return m_added; }

private:
    std::map<std::string, Material*> m_materials;
    std::vector<std::string> m_clippingPatterns;
    std::vector<Object*> m_added;
};
