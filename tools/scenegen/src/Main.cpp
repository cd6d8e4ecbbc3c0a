// scenegen: writes the clock's scene pack and the program's pictures.
//
//   scenegen --out DIR [--font-dir DIR] [--obj DIR] [--preview DIR]
//            [--preview-camera NAME] [--preview-size WxH] [--preview-rest]
//
// DIR receives Clock.SSS, Gallowmere.ico, Settings.ico, logo.jpg,
// Preview.jpg and Background.bmp. --obj writes the scene as Wavefront OBJ/MTL
// with its images, --preview pictures of the scene from its cameras, named
// CAMERA_WxH.png: by default every camera at 1280x720 and 1000x800 with the
// clock running; the other options pick one camera, one size, or the pose
// the pack holds before the clock moves anything.
#include "Clock/ClockBuilder.h"
#include "Output/Branding.h"
#include "Output/ObjExport.h"
#include "Output/PackWriter.h"
#include "Output/Preview.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // A build interrupted half-way must not leave a truncated file that looks
    // up to date.
    std::filesystem::path temp = path;
    temp += ".part";
    WriteFile(temp, bytes);
    std::filesystem::rename(temp, path);
}

int Usage()
{
    std::fprintf(stderr, "usage: scenegen --out DIR [--font-dir DIR] [--obj DIR] [--preview DIR]\n"
                         "                [--preview-camera NAME] [--preview-size WxH] [--preview-rest]\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    std::string outDir, objDir, previewDir, previewCamera;
    std::vector<std::pair<int, int>> previewSizes = {{1280, 720}, {1000, 800}};
    bool previewRest = false;
    SceneGen::BuildOptions options;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--preview-rest")
        {
            previewRest = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--out")
            outDir = argv[++i];
        else if (arg == "--font-dir")
            options.fontDir = argv[++i];
        else if (arg == "--obj")
            objDir = argv[++i];
        else if (arg == "--preview")
            previewDir = argv[++i];
        else if (arg == "--preview-camera")
            previewCamera = argv[++i];
        else if (arg == "--preview-size")
        {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
                return Usage();
            previewSizes = {{w, h}};
        }
        else
            return Usage();
    }
    if (outDir.empty() && objDir.empty() && previewDir.empty())
        return Usage();
    try
    {
        SceneGen::SceneModel scene = SceneGen::BuildClockScene(options);
        if (!outDir.empty())
        {
            std::filesystem::path out(outDir);
            std::filesystem::create_directories(out);
            WriteAtomically(out / "Clock.SSS", SceneGen::SerializePack(SceneGen::ToPack(scene)));
            SceneGen::Branding brand = SceneGen::MakeBranding(scene, options);
            WriteAtomically(out / "Gallowmere.ico", brand.rendererIcon);
            WriteAtomically(out / "Settings.ico", brand.settingsIcon);
            WriteAtomically(out / "logo.jpg", brand.logo);
            WriteAtomically(out / "Preview.jpg", brand.preview);
            WriteAtomically(out / "Background.bmp", brand.background);
        }
        if (!objDir.empty())
            SceneGen::ExportObj(scene, objDir);
        if (!previewDir.empty())
        {
            std::filesystem::create_directories(previewDir);
            for (const auto& camera : scene.cameras)
                for (auto [w, h] : previewSizes)
                {
                    if (!previewCamera.empty() && camera.node.name != previewCamera)
                        continue;
                    SceneGen::PreviewOptions po;
                    po.camera = camera.node.name;
                    po.width = w;
                    po.height = h;
                    po.restPose = previewRest;
                    std::string name = camera.node.name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
                    WriteFile(std::filesystem::path(previewDir) / name,
                              SceneGen::EncodePng(SceneGen::RenderPreview(scene, po), 3));
                }
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "scenegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
