/*
 * Renders the clock scene at fixed moments and packs the pictures into icon, JPEG and BMP bytes
 * held in memory. The two icons and the logo share one straight-on view of the face, while the
 * control panel picture uses a camera of the scene. Each icon goes through a square RGBA picture
 * that is reduced to several sizes and written behind a directory of offsets. The settings icon
 * gets a gear painted over the face before that reduction, so the gear appears at each size.
 */
#include "Output/Branding.h"

#include "Clock/ClockLayout.h"
#include "Images/Font.h"
#include "Output/Preview.h"
#include "Shapes/Gear.h"
#include "Shapes/Shape2D.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace SceneGen
{
namespace
{
// Low byte first, the order that ICO and DIB structures use, whatever the byte order of the host.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

Image Resize(const Image& in, int size)
{
    // Box filter over the source texels each target texel covers.
    Image out(size, size);
    // Taken from the width alone, so the input must be square. From 256 to 48 the scale is 5.33,
    // and the first three target texels cover source columns 0-4, 5-9 and 10-15: the ranges join
    // without gaps or overlaps.
    float scale = static_cast<float>(in.Width()) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            Rgba sum{0, 0, 0, 0};
            int n = 0;
            for (int j = static_cast<int>(y * scale); j < static_cast<int>((y + 1) * scale); ++j)
                for (int i = static_cast<int>(x * scale); i < static_cast<int>((x + 1) * scale); ++i)
                {
                    const Rgba& c = in.At(i, j);
                    // Premultiplied, so transparent texels add no colour.
                    sum = sum + Rgba{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
                    ++n;
                }
            // An empty box, which happens when enlarging, or a fully transparent one keeps the
            // initial texel and avoids a division by zero.
            if (n == 0 || sum.a <= 0)
                continue;
            // Colour is divided by the summed alpha to undo the premultiplying, alpha by the texel
            // count. One opaque red texel among three clear ones gives full red at alpha 0.25.
            out.At(x, y) = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / n};
        }
    return out;
}

std::vector<uint8_t> DibEntry(const Image& img)
{
    // BITMAPINFOHEADER with the doubled height of icon bitmaps, BGRA rows
    // bottom-up, then an all-zero AND mask (the alpha channel decides).
    int s = img.Width();
    // The mask holds one bit per texel, with rows padded to 32 bits: 4 bytes for 16 or 32 texels,
    // 8 bytes for 48.
    int maskRow = ((s + 31) / 32) * 4;
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(s));
    // Counts the colour rows and the mask rows together, although the picture itself is s rows
    // high.
    Put32(out, static_cast<uint32_t>(2 * s));
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(s * s * 4 + maskRow * s));
    // Resolution and palette counts, which a 32-bit bitmap can leave at zero.
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);
    for (int y = s - 1; y >= 0; --y)
        for (int x = 0; x < s; ++x)
        {
            const Rgba& c = img.At(x, y);
            out.push_back(ToByte(c.b));
            out.push_back(ToByte(c.g));
            out.push_back(ToByte(c.r));
            out.push_back(ToByte(c.a));
        }
    out.insert(out.end(), static_cast<size_t>(maskRow) * s, 0);
    return out;
}

// The clock face seen straight on, without the wall and the pendulum.
Image RenderFace(const SceneModel& scene, int size, ClockMoment moment)
{
    PreviewOptions po;
    po.width = po.height = size;
    po.supersample = 3;
    po.moment = moment;
    po.transparentBackground = true;
    po.glowAlpha = 0.3f;
    const float distance = 400.0f;
    Vec3 eye{0, -distance, 0};
    // With both view and projection set, RenderPreview looks up no scene camera.
    po.view = ViewFromCameraWorld(Mat4::CameraWorld(eye, {0, 1, 0}, {0, 0, 1}));
    // Chosen so that half the picture spans the bezel radius plus a margin of 0.4 at the distance
    // of the clock's origin. The far eye point keeps the perspective nearly flat.
    float fov = 2.0f * std::atan((Layout::kBezelOuterR + 0.4f) / distance);
    po.projection = Mat4::PerspectiveFovLH(fov, 1.0f, 10.0f, 1000.0f);
    // The rfind call with position 0 is a prefix test, so it drops each node whose name begins
    // with that word.
    po.include = [](const std::string& name) {
        return name != "Stena01" && name.rfind("Mayatnik", 0) != 0 && name != "Dummy01";
    };
    return RenderPreview(scene, po);
}

// Draws a small shaded steel gear into the lower right quarter of a square
// picture: the settings program's mark.
void OverlayGear(Image& img)
{
    GearForm form;
    form.teeth = 10;
    form.module = 1.0f;
    form.spokes = 0;
    form.spokeStyle = SpokeStyle::Solid;
    form.boreRadius = 1.6f;
    Gear gear(form);
    const int s = img.Width();
    const float tip = gear.Form().TipRadius();
    // The gear's tips reach from 48% to 98% of the picture: at 256 pixels the centre is at 186.9
    // and the radius is 64.
    const float cx = s * 0.73f, cy = s * 0.73f, scale = (s * 0.25f) / tip;
    // The frame is 15% larger than the gear, which leaves room for the dark rim outside the teeth.
    PlanarFrame frame{{0, 0}, tip * 1.15f};
    const int n = 256;
    ShapeRaster raster = RasterizeShape(gear.Shape(), frame, n, n, 3);
    const float texel = 2 * frame.halfSize / n;
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x)
        {
            // Takes the pixel's centre into gear units; y changes sign because image rows run
            // downwards.
            Vec2 p{(x + 0.5f - cx) / scale, -(y + 0.5f - cy) / scale};
            Vec2 uv = frame.ToUv(p);
            if (uv.x < 0 || uv.x > 1 || uv.y < 0 || uv.y > 1)
                continue;
            float cover = raster.coverage.Sample(uv.x, uv.y, Edge::Clamp);
            float near = raster.outsideDistance.Sample(uv.x, uv.y, Edge::Clamp);
            // A dark rim around the gear keeps it apart from the dial.
            float rim = std::clamp(1.0f - (near - texel) / (3 * texel), 0.0f, 1.0f) * (1 - cover);
            if (cover <= 0 && rim <= 0)
                continue;
            float d = raster.insideDistance.Sample(uv.x, uv.y, Edge::Clamp);
            // Brightness rises towards the upper left. The next factor darkens the steel within
            // 0.35 units of an edge, which gives it a bevelled look.
            float light = 0.72f + 0.28f * std::clamp((p.y - p.x) / (2 * tip) + 0.5f, 0.0f, 1.0f);
            light *= 0.55f + 0.45f * std::clamp(d / 0.35f, 0.0f, 1.0f);
            Rgba steel{0.78f * light, 0.82f * light, 0.88f * light, 1.0f};
            Rgba& dst = img.At(x, y);
            Rgba ink{0.1f, 0.1f, 0.12f, 1.0f};
            // The rim goes on first and the steel over it. Raising alpha after each step keeps the
            // gear visible where it lies over transparent background.
            dst = Mix(dst, ink, rim * 0.9f);
            dst.a = std::max(dst.a, rim * 0.9f);
            dst = Mix(dst, steel, cover);
            dst.a = std::max(dst.a, cover);
        }
}

std::vector<uint8_t> MakeLogo(const SceneModel& scene, const BuildOptions& options)
{
    const int w = 640, h = 360;
    Image logo(w, h, {0, 0, 0, 1});
    // The clock on the left, on black; the name on the right.
    const int faceSize = 300, faceX = 24, faceY = 30;
    Image face = RenderFace(scene, faceSize, ClockMoment{10, 9, 37.0f, 1.0});
    for (int y = 0; y < face.Height(); ++y)
        for (int x = 0; x < face.Width(); ++x)
        {
            const Rgba& c = face.At(x, y);
            // Multiplying by alpha composites the face over black; the logo itself stays opaque
            // because JPEG has no alpha.
            logo.At(x + faceX, y + faceY) = {c.r * c.a, c.g * c.a, c.b * c.a, 1};
        }
    const Rgba gold{211 / 255.0f, 173 / 255.0f, 71 / 255.0f, 1};
    // The text is centred in the space right of the face: at x = 482, with 276 pixels of width
    // after a 20 pixel margin on each side.
    const float textCentre = 0.5f * (faceX + faceSize + w);
    const float textWidth = static_cast<float>(w - faceX - faceSize) - 40.0f;
    TextRaster title = RenderText(options.fontDir + "/DejaVuSerif.ttf", "Gallowmere", 96);
    TextRaster subtitle = RenderText(options.fontDir + "/DejaVuSans.ttf", "ANIMATED CLOCK", 32, 8);
    // Gives the height at which the text fits the width, shrinking but not enlarging: a raster 552
    // wide and 100 high fitted to 276 gives 50.
    auto fitted = [&](const TextRaster& t, float width) {
        return t.coverage.Height() * std::min(1.0f, width / t.coverage.Width());
    };
    // Two separate coverage fields, because title and subtitle are tinted differently below.
    Field ink(w, h), small(w, h);
    StampCentred(ink, title.coverage, textCentre, 165, fitted(title, textWidth));
    StampCentred(small, subtitle.coverage, textCentre, 218, fitted(subtitle, textWidth * 0.78f));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            Rgba& d = logo.At(x, y);
            d = Mix(d, gold, ink.At(x, y));
            d = Mix(d, Mix(gold, {1, 1, 1, 1}, 0.3f), small.At(x, y) * 0.85f);
        }
    return EncodeJpeg(logo, 92);
}

// The screensaver's own view (its camera, the screen's aspect) at a moment
// whose hands stand apart, drawn larger and averaged down so that the small
// picture keeps its thin hands and numerals.
std::vector<uint8_t> MakePreview(const SceneModel& scene)
{
    PreviewOptions po;
    po.camera = "Camera01";
    po.width = kPreviewWidth;
    po.height = kPreviewHeight;
    po.supersample = 4;
    po.moment = ClockMoment{10, 9, 37.0f, 1.0};
    return EncodeJpeg(RenderPreview(scene, po), 90);
}
}

std::vector<uint8_t> EncodeIcon(const Image& square)
{
    std::vector<std::vector<uint8_t>> entries;
    const int sizes[] = {16, 32, 48, 256};
    for (int s : sizes)
    {
        Image img = Resize(square, s);
        // The 256 pixel entry is stored as PNG, which keeps the file far smaller than a raw bitmap
        // would.
        entries.push_back(s == 256 ? EncodePng(img, 4) : DibEntry(img));
    }
    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(entries.size()));
    // Picture data starts after the 6 byte header and one 16 byte directory record per entry, so
    // at byte 70 for four entries.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        int s = sizes[i];
        // Width and height are single bytes, and the format writes 256 as 0.
        out.push_back(static_cast<uint8_t>(s >= 256 ? 0 : s));
        out.push_back(static_cast<uint8_t>(s >= 256 ? 0 : s));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<uint32_t>(entries[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(entries[i].size());
    }
    // Must follow the order of the directory loop, since the offsets were summed in that order.
    for (const auto& e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

Branding MakeBranding(const SceneModel& scene, const BuildOptions& options)
{
    Branding b;
    // Rendered at the largest icon size, so the 256 pixel entry is taken texel for texel and the
    // smaller ones are averaged down.
    Image face = RenderFace(scene, 256, ClockMoment{10, 9, 37.0f, 1.0});
    b.rendererIcon = EncodeIcon(face);
    Image settings = RenderFace(scene, 256, ClockMoment{1, 50, 12.0f, 5.0});
    OverlayGear(settings);
    b.settingsIcon = EncodeIcon(settings);
    b.logo = MakeLogo(scene, options);
    b.preview = MakePreview(scene);
    b.background = EncodeBmp(Image(64, 64, FromHex(kBackgroundKeyColour)));
    return b;
}
}
