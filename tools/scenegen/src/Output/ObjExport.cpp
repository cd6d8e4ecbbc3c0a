/*
 * Writes the posed scene as one OBJ file, one MTL file and the texture images they refer to. Node
 * transforms are applied to the vertices, so the OBJ holds plain world geometry without a
 * hierarchy. Axes, texture v and triangle winding are converted on the way, and a running vertex
 * number links the faces of successive meshes to their vertices.
 */
#include "Output/ObjExport.h"

#include "Clock/ClockContract.h"
#include "Clock/ClockPose.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

namespace SceneGen
{
namespace
{
// The pack's space (z up, viewer on -y) turned so that y is up and the clock
// faces +z; a rotation, so handedness is kept.
Vec3 ToObj(Vec3 p)
{
    // The viewer's side, (0, -1, 0), becomes (0, 0, 1), and up, (0, 0, 1), becomes (0, 1, 0).
    return {p.x, p.z, -p.y};
}
}

void ExportObj(const SceneModel& scene, const std::string& directory)
{
    namespace fs = std::filesystem;
    fs::create_directories(directory);
    for (const TextureImageDef& image : scene.images)
    {
        std::ofstream out(fs::path(directory) / image.name, std::ios::binary | std::ios::trunc);
        // The stored bytes go out unchanged under the image's own name, which the MTL file uses as
        // its map reference.
        out.write(reinterpret_cast<const char*>(image.data.data()), static_cast<std::streamsize>(image.data.size()));
    }
    {
        std::ofstream mtl(fs::path(directory) / "Clock.mtl", std::ios::trunc);
        for (const MaterialDef& m : scene.materials)
        {
            mtl << "newmtl " << m.name << "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\n";
            if (const TextureMapDef* d = m.FindMap("Diffuse"))
                mtl << "map_Kd " << d->texture << "\n";
            if (const TextureMapDef* a = m.FindMap("Alpha"))
                mtl << "map_d " << a->texture << "\n";
            // MTL has no statement for light maps, so the ambient map carries it.
            if (const TextureMapDef* l = m.FindMap("Light"))
                mtl << "map_Ka " << l->texture << "\n";
            mtl << "\n";
        }
    }
    std::ofstream obj(fs::path(directory) / "Clock.obj", std::ios::trunc);
    obj << "# The clock scene at 10:09:37, run time 100.25 s\nmtllib Clock.mtl\n";
    std::map<std::string, Mat4> worlds = PoseWorlds(scene, PoseLocals(scene, ClockMoment{}));
    std::regex occluder(Contract::kOccluderPattern);
    // OBJ numbers vertices from 1 and continues through the whole file instead of restarting for
    // each object.
    size_t base = 1;
    for (const NodeDef& node : scene.nodes)
    {
        if (node.meshes.empty() || std::regex_match(node.name, occluder))
            continue;
        const Mat4& world = worlds.at(node.name);
        obj << "o " << node.name << "\n";
        for (const MeshDef& mesh : node.meshes)
        {
            for (const Vertex& v : mesh.vertices)
            {
                Vec3 p = ToObj(TransformPoint(v.position, world));
                Vec3 n = ToObj(Normalize(TransformVector(v.normal, world)));
                obj << "v " << p.x << " " << p.y << " " << p.z << "\n";
                obj << "vn " << n.x << " " << n.y << " " << n.z << "\n";
                // OBJ measures v from the bottom of the image, the pack from the top.
                obj << "vt " << v.uv0.x << " " << 1.0f - v.uv0.y << "\n";
            }
            obj << "usemtl " << mesh.material << "\n";
            // The pack's front faces run clockwise; OBJ's run counter-clockwise.
            for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
            {
                // Swapping the last two corners reverses the winding: indices 0, 1, 2 at base 1
                // become 1, 3, 2. One number serves position, texture and normal because each
                // vertex writes one of each.
                size_t a = base + mesh.indices[i], b = base + mesh.indices[i + 2], c = base + mesh.indices[i + 1];
                obj << "f " << a << "/" << a << "/" << a << " " << b << "/" << b << "/" << b << " " << c << "/" << c
                    << "/" << c << "\n";
            }
            // Advances after the faces are written: a first mesh of 4 vertices moves the base from
            // 1 to 5.
            base += mesh.vertices.size();
        }
    }
    if (!obj)
        throw std::runtime_error("cannot write the OBJ export to " + directory);
}
}
