/*
 * Finds images, materials, nodes, cameras and a material's texture maps by exact name, each
 * through one shared linear scan. A result points into the vector it came from, so it stops being
 * valid once that vector grows or is destroyed. Null means no match, and among duplicate names the
 * first in order wins.
 */
#include "SceneModel.h"

namespace SceneGen
{
namespace
{
template <class T, class F>
const T* FindBy(const std::vector<T>& items, F key, const std::string& name)
{
    for (const T& item : items)
        if (key(item) == name)
            return &item;
    return nullptr;
}
}

const TextureMapDef* MaterialDef::FindMap(const std::string& typeName) const
{
    return FindBy(maps, [](const TextureMapDef& m) -> const std::string& { return m.typeName; }, typeName);
}

const TextureImageDef* SceneModel::FindImage(const std::string& name) const
{
    return FindBy(images, [](const TextureImageDef& i) -> const std::string& { return i.name; }, name);
}

const MaterialDef* SceneModel::FindMaterial(const std::string& name) const
{
    return FindBy(materials, [](const MaterialDef& m) -> const std::string& { return m.name; }, name);
}

const NodeDef* SceneModel::FindNode(const std::string& name) const
{
    return FindBy(nodes, [](const NodeDef& n) -> const std::string& { return n.name; }, name);
}

const CameraDef* SceneModel::FindCamera(const std::string& name) const
{
    // A camera has no name of its own; the one compared belongs to its embedded node.
    return FindBy(cameras, [](const CameraDef& c) -> const std::string& { return c.node.name; }, name);
}
}
