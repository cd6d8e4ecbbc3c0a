/*
 * Draws the scene in software to an image, without a graphics device. RenderPreview poses the
 * nodes, picks a view and projection, and collects one item per mesh, sorted so that opaque
 * surfaces come first, blended ones and shadows next and glows last. The rasteriser clips each
 * triangle at the near plane, projects it, tests depth and shades the pixels it covers into a
 * shared colour and depth target. That target may be several times larger than the result and is
 * averaged down at the end.
 */
#include "Output/Preview.h"

#include "Clock/ClockContract.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>

namespace SceneGen
{
// A camera looks along its negative z axis, while the projection expects depth to grow along
// positive z. Negating the third row before inverting reconciles the two.
Mat4 ViewFromCameraWorld(const Mat4& world)
{
    Mat4 w = world;
    for (int c = 0; c < 4; ++c)
        w.m[2][c] = -w.m[2][c];
    return Inverse(w);
}

// Recovers field of view and planes from a matrix laid out like PerspectiveFovLH's, then rebuilds
// it for another aspect. With planes 10 and 1000, p.m[2][2] is 1.0101 and p.m[3][2] is -10.101, so
// zFar = -10.101 / -0.0101 = 1000 and zNear = (1 - 0.99) * 1000 = 10.
Mat4 ProjectionForAspect(const Mat4& p, float aspect)
{
    float fov = 2.0f * std::atan(1.0f / p.m[1][1]);
    float zFar = p.m[3][2] / (1.0f - p.m[2][2]);
    float zNear = (1.0f - 1.0f / p.m[2][2]) * zFar;
    return Mat4::PerspectiveFovLH(fov, aspect, zNear, zFar);
}

namespace
{
// Selects how Shade combines a pixel with the target. Opaque and Blended write depth; Shadow and
// Glow test against it but leave it unchanged.
enum class Pass
{
    Opaque,
    Blended,
    Shadow,
    Glow
};

// One mesh to draw. The pointers refer into the scene, which must stay alive and unchanged while
// items exist; smaller keys are drawn earlier within a rank.
struct Item
{
    const NodeDef* node;
    const MeshDef* mesh;
    const MaterialDef* material;
    Mat4 world;
    Pass pass;
    float key;
};

struct ClipVertex
{
    std::array<float, 4> clip;
    Vec2 uv0, uv1;
};

struct Target
{
    int width, height;
    std::vector<Rgba> colour;
    std::vector<float> depth;
};

// The images and UV channels a material uses; a null image means that Shade skips that step.
struct SamplerSet
{
    const Image* diffuse = nullptr;
    int diffuseChannel = 0;
    Edge diffuseEdge = Edge::Wrap;
    const Image* light = nullptr;
    int lightChannel = 1;
    Edge lightEdge = Edge::Wrap;
    const Image* alpha = nullptr;
    int alphaChannel = 0;
    Edge alphaEdge = Edge::Wrap;
};

Edge EdgeOf(const TextureMapDef& map)
{
    return map.addressModes == kAddressClamp ? Edge::Clamp : Edge::Wrap;
}

SamplerSet SamplersFor(const SceneModel& scene, const MaterialDef& material)
{
    SamplerSet s;
    for (const TextureMapDef& map : material.maps)
    {
        // A map whose image is not found is skipped, and the mesh is drawn as if the material
        // lacked it.
        const TextureImageDef* image = scene.FindImage(map.texture);
        if (!image)
            continue;
        // Both kinds fill the same slot, so if a material has several, the last one wins. The
        // sampled alpha travels with the colour.
        if (map.typeName == "Diffuse" || map.typeName == "DiffuseAlpha")
        {
            s.diffuse = &image->pixels;
            s.diffuseChannel = map.channel;
            s.diffuseEdge = EdgeOf(map);
        }
        else if (map.typeName == "Light")
        {
            s.light = &image->pixels;
            s.lightChannel = map.channel;
            s.lightEdge = EdgeOf(map);
        }
        else if (map.typeName == "Alpha")
        {
            s.alpha = &image->pixels;
            s.alphaChannel = map.channel;
            s.alphaEdge = EdgeOf(map);
        }
    }
    return s;
}

// Works before the divide by w, where positions and texture coordinates are still linear along an
// edge.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex r;
    for (int i = 0; i < 4; ++i)
        r.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    r.uv0 = a.uv0 + (b.uv0 - a.uv0) * t;
    r.uv1 = a.uv1 + (b.uv1 - a.uv1) * t;
    return r;
}

// Keeps the part of the polygon in front of the near plane (z >= 0).
std::vector<ClipVertex> ClipNear(const std::vector<ClipVertex>& in)
{
    std::vector<ClipVertex> out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % in.size()];
        bool ina = a.clip[2] >= 0, inb = b.clip[2] >= 0;
        if (ina)
            out.push_back(a);
        // The edge crosses z = 0 here, so the two depths differ and the division is defined.
        // Depths 1 and -3 give t = 1 / 4.
        if (ina != inb)
            out.push_back(Lerp(a, b, a.clip[2] / (a.clip[2] - b.clip[2])));
    }
    return out;
}

class Rasteriser
{
public:
    Rasteriser(Target& target, PreviewStats& stats) : m_t(target), m_stats(stats) {}

    // The item and samplers are held by pointer, so they have to outlive the call but not the
    // rasteriser.
    void Draw(const Item& item, const SamplerSet& samplers, const Mat4& viewProj, float glowAlpha)
    {
        m_item = &item;
        m_s = &samplers;
        m_glowAlpha = glowAlpha;
        Mat4 m = item.world * viewProj;
        const auto& v = item.mesh->vertices;
        const auto& idx = item.mesh->indices;
        for (size_t i = 0; i + 2 < idx.size(); i += 3)
        {
            std::vector<ClipVertex> poly;
            for (int k = 0; k < 3; ++k)
            {
                const Vertex& vx = v[idx[i + k]];
                poly.push_back({TransformHomogeneous(vx.position, m), vx.uv0, vx.uv1});
            }
            poly = ClipNear(poly);
            // Clipping leaves up to four corners, drawn as a fan that keeps the winding: 0 1 2,
            // then 0 2 3. An empty polygon draws nothing.
            for (size_t k = 1; k + 1 < poly.size(); ++k)
                Triangle(poly[0], poly[k], poly[k + 1]);
        }
    }

private:
    struct Screen
    {
        float x, y, z, invW;
        Vec2 uv0, uv1;  // divided by w
    };

    Screen Project(const ClipVertex& c) const
    {
        float w = c.clip[3];
        float iw = 1.0f / w;
        Screen s;
        s.x = (c.clip[0] * iw * 0.5f + 0.5f) * m_t.width;
        s.y = (0.5f - c.clip[1] * iw * 0.5f) * m_t.height;
        s.z = c.clip[2] * iw;
        s.invW = iw;
        // Values divided by w vary linearly across the screen, which Triangle relies on to
        // interpolate them.
        s.uv0 = c.uv0 * iw;
        s.uv1 = c.uv1 * iw;
        return s;
    }

    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c)
    {
        // Guards the divide in Project, which needs a positive w.
        if (a.clip[3] <= 0 || b.clip[3] <= 0 || c.clip[3] <= 0)
            return;
        Screen p[3] = {Project(a), Project(b), Project(c)};
        // Screen y grows downwards here, so a clockwise triangle on the
        // screen (the front face) has a positive area in these coordinates.
        float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::fabs(area) < 1e-12f)
            return;
        // Back faces are dropped unless the material is two-sided. The counters see triangles
        // after clipping, so one mesh triangle can count twice.
        if (area < 0 && !m_item->material->twoSided)
        {
            ++m_stats.trianglesCulled;
            return;
        }
        ++m_stats.trianglesDrawn;
        // The bounding box is cut to the target, which keeps the pixel index inside the buffers.
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        int x1 = std::min(m_t.width - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        int y1 = std::min(m_t.height - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        // Keeps the sign of the area, so the weights of an inside point are positive for two-sided
        // back faces as well.
        float inv = 1.0f / area;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
            {
                float px = x + 0.5f, py = y + 0.5f;
                float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) * inv;
                float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) * inv;
                float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                float z = w0 * p[0].z + w1 * p[1].z + w2 * p[2].z;
                if (z < 0 || z > 1)
                    continue;
                size_t at = static_cast<size_t>(y) * m_t.width + x;
                // Equal depth passes, so a later item can draw over a surface at the same depth.
                if (z > m_t.depth[at])
                    continue;
                float iw = w0 * p[0].invW + w1 * p[1].invW + w2 * p[2].invW;
                // Dividing by the interpolated 1/w restores perspective. Midway between u = 0 at w
                // = 1 and u = 1 at w = 2 this gives 0.25 / 0.75 = 0.33, not 0.5.
                Vec2 uv0 = (p[0].uv0 * w0 + p[1].uv0 * w1 + p[2].uv0 * w2) * (1.0f / iw);
                Vec2 uv1 = (p[0].uv1 * w0 + p[1].uv1 * w1 + p[2].uv1 * w2) * (1.0f / iw);
                Shade(at, z, uv0, uv1);
            }
    }

    Vec2 Pick(int channel, Vec2 uv0, Vec2 uv1) const { return channel == 1 ? uv1 : uv0; }

    void Shade(size_t at, float z, Vec2 uv0, Vec2 uv1)
    {
        Rgba c{1, 1, 1, 1};
        if (m_s->diffuse)
        {
            Vec2 uv = Pick(m_s->diffuseChannel, uv0, uv1);
            c = m_s->diffuse->Sample(uv.x, uv.y, m_s->diffuseEdge);
        }
        if (m_s->light)
        {
            Vec2 uv = Pick(m_s->lightChannel, uv0, uv1);
            Rgba l = m_s->light->Sample(uv.x, uv.y, m_s->lightEdge);
            c = Tint(c, l);
        }
        if (m_s->alpha)
        {
            Vec2 uv = Pick(m_s->alphaChannel, uv0, uv1);
            // Multiplies with the alpha already sampled, so both maps can thin out a texel.
            c.a *= m_s->alpha->Sample(uv.x, uv.y, m_s->alphaEdge).a;
        }
        Rgba& dst = m_t.colour[at];
        switch (m_item->pass)
        {
        case Pass::Opaque:
            dst = {c.r, c.g, c.b, 1};
            m_t.depth[at] = z;
            break;
        case Pass::Blended:
        {
            // The reference is on a 0 to 255 scale; 128 means 0.502. Without one, fully
            // transparent texels are still rejected, and rejected texels write no depth, so things
            // behind them stay visible.
            float ref = m_item->material->alphaRef.value_or(0) / 255.0f;
            if (c.a <= ref)
                return;
            dst = {c.r * c.a + dst.r * (1 - c.a), c.g * c.a + dst.g * (1 - c.a), c.b * c.a + dst.b * (1 - c.a),
                   std::max(dst.a, c.a)};
            m_t.depth[at] = z;
            break;
        }
        case Pass::Shadow:
            // A texel of 0.5 leaves the surface as it is, 0.25 halves it, and brighter values
            // lighten it up to 1.
            dst = {std::min(1.0f, 2 * c.r * dst.r), std::min(1.0f, 2 * c.g * dst.g), std::min(1.0f, 2 * c.b * dst.b),
                   dst.a};
            break;
        case Pass::Glow:
        {
            float a = c.a * m_glowAlpha;
            // Adds light on top, limited to 1 and scaled by the caller's glow strength. Target
            // alpha stays as it was.
            dst = {std::min(1.0f, dst.r + c.r * a), std::min(1.0f, dst.g + c.g * a), std::min(1.0f, dst.b + c.b * a),
                   dst.a};
            break;
        }
        }
    }

    Target& m_t;
    PreviewStats& m_stats;
    const Item* m_item = nullptr;
    const SamplerSet* m_s = nullptr;
    float m_glowAlpha = 0;
};
}

Image RenderPreview(const SceneModel& scene, const PreviewOptions& options, PreviewStats* stats)
{
    PreviewStats localStats;
    PreviewStats& st = stats ? *stats : localStats;
    std::map<std::string, Mat4> worlds =
        PoseWorlds(scene, options.restPose ? RestLocals(scene) : PoseLocals(scene, options.moment));

    const int w = options.width * options.supersample, h = options.height * options.supersample;
    Mat4 view, proj;
    // Both matrices have to be given; with one alone the named camera is used instead.
    if (options.view && options.projection)
    {
        view = *options.view;
        proj = *options.projection;
    }
    else
    {
        const CameraDef* camera = scene.FindCamera(options.camera);
        // An unknown camera name gives an undrawn picture of the requested size, not an error.
        if (!camera)
            return Image(options.width, options.height);
        view = ViewFromCameraWorld(worlds.at(camera->node.name));
        proj = ProjectionForAspect(camera->projection, static_cast<float>(options.width) / options.height);
    }
    Mat4 viewProj = view * proj;
    // The view maps the eye to the origin, so its inverse carries the origin back to the eye's
    // world position.
    Vec3 eye = TransformPoint({0, 0, 0}, Inverse(view));

    std::regex occluder(Contract::kOccluderPattern), shadow(Contract::kShadowPattern), glow("Cifra_glow\\d\\d");
    std::vector<Item> items;
    for (const NodeDef& node : scene.nodes)
    {
        if (std::regex_match(node.name, occluder) || (options.include && !options.include(node.name)))
            continue;
        bool isShadow = std::regex_match(node.name, shadow);
        bool isGlow = std::regex_match(node.name, glow);
        const Mat4& world = worlds.at(node.name);
        // Measured to the node's origin, so the order is per node and not per triangle.
        float distance = Length(world.GetTranslation() - eye);
        for (size_t i = 0; i < node.meshes.size(); ++i)
        {
            const MeshDef& mesh = node.meshes[i];
            const MaterialDef* material = scene.FindMaterial(mesh.material);
            if (!material)
                continue;
            bool blended = material->FindMap("Alpha") || material->FindMap("DiffuseAlpha");
            Pass pass = isGlow ? Pass::Glow : isShadow ? Pass::Shadow : blended ? Pass::Blended : Pass::Opaque;
            // Opaque items run near to far, so the depth test rejects hidden pixels early. The
            // others are negated to run far to near: distances 400 and 390 give -400 and -390, and
            // the farther one is drawn first. The small term separates meshes of one node.
            float key = pass == Pass::Opaque ? distance + i * 0.0001f : -(distance + i * 0.0001f);
            if (pass == Pass::Shadow)
                key = -distance;
            items.push_back({&node, &mesh, material, world, pass, key});
        }
    }
    // Blended items and shadows share a rank and interleave by distance. Glows come last, since
    // later blending would cover the added light.
    auto rank = [](Pass p) { return p == Pass::Opaque ? 0 : p == Pass::Glow ? 2 : 1; };
    // A stable sort keeps scene order for equal keys, such as several shadow meshes of one node.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (rank(a.pass) != rank(b.pass))
            return rank(a.pass) < rank(b.pass);
        return a.key < b.key;
    });

    // Depth starts at 1, the far plane, so the first surface inside the range passes the test.
    Target target{w, h, std::vector<Rgba>(static_cast<size_t>(w) * h, options.background),
                  std::vector<float>(static_cast<size_t>(w) * h, 1.0f)};
    // Clears alpha alone; the background colour stays and can still mix into half-transparent
    // edges.
    if (options.transparentBackground)
        for (Rgba& c : target.colour)
            c.a = 0;
    Rasteriser raster(target, st);
    for (const Item& item : items)
    {
        SamplerSet samplers = SamplersFor(scene, *item.material);
        raster.Draw(item, samplers, viewProj, options.glowAlpha);
    }
    Image full(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            full.At(x, y) = target.colour[static_cast<size_t>(y) * w + x];
    // Averages each block of supersample by supersample pixels into one, which smooths edges: 152
    // x 112 at 4 is drawn at 608 x 448.
    return options.supersample > 1 ? Downsample(full, options.supersample) : full;
}
}
