// What the tool writes: the pack as wire bytes, the same bytes every time,
// and the program's pictures in their file formats.
#include "Output/Branding.h"
#include "Output/PackWriter.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

using namespace SceneGen;
using SceneGenTest::Scene;

namespace
{
// Serialises the shared scene on the first call and keeps the bytes for the whole run, so the
// tests here measure, cut and compare one fixed byte sequence.
const std::vector<uint8_t>& PackBytes()
{
    static const std::vector<uint8_t> bytes = SerializePack(ToPack(Scene()));
    return bytes;
}

struct Decoded
{
    int width = 0, height = 0, channels = 0;
};

// Keeps only the size and channel count. The final 0 asks for no conversion to another channel
// count, and stbi_image_free accepts the null that a failed load returns.
Decoded Decode(const std::vector<uint8_t>& data)
{
    Decoded d;
    unsigned char* pixels =
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &d.width, &d.height, &d.channels, 0);
    stbi_image_free(pixels);
    return d;
}

// Reads four bytes as a little-endian number: 28 00 00 00 in hex gives 40. The top byte is cast
// first because a byte is promoted to int, where shifting 0x80 or more by 24 would reach the sign
// bit. The caller must make sure that at + 3 lies within b.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
}

TEST(Output, PackReadsBackCompleteWithEveryItem)
{
    ScenePack::Scene pack;
    ASSERT_TRUE(pack.ParseFromArray(PackBytes().data(), static_cast<int>(PackBytes().size())));
    EXPECT_TRUE(pack.IsInitialized());
    // The sum spans five kinds of item, so a scene change that adds or drops an item of one of
    // them must update the number.
    EXPECT_EQ(pack.textureimage_size() + pack.material_size() + pack.geomobject_size() + pack.camera_size() +
                  pack.light_size(),
              176);
    for (const auto& g : pack.geomobject())
    {
        ASSERT_GE(g.object().matrixframe_size(), 1) << g.object().name();
        for (const auto& f : g.object().matrixframe())
            EXPECT_EQ(f.matrix().values_size(), 16);
        for (const auto& frame : g.meshframe())
            for (const auto& m : frame.mesh())
            {
                // The second texture coordinate pair adds two 4-byte floats: 32 + 8 = 40 bytes. A
                // mesh of 3 vertices thus holds 96 or 120 bytes, and its indices take 2 bytes
                // each.
                int size = m.vertexformat() == kFvfTwoUv ? 40 : 32;
                EXPECT_EQ(m.vertices().size(), static_cast<size_t>(m.numvertices()) * size) << g.object().name();
                EXPECT_EQ(m.indices().size(), static_cast<size_t>(m.numindices()) * 2) << g.object().name();
            }
    }
    for (const auto& image : pack.textureimage())
    {
        // Only the JPEG, PNG and BMP decoders are compiled in; an image in another format leaves
        // the width at its initial 0.
        Decoded d = Decode({image.data().begin(), image.data().end()});
        EXPECT_GT(d.width, 0) << image.name() << " does not decode";
        EXPECT_EQ(d.width % 2, 0) << image.name();
        EXPECT_EQ(d.height % 2, 0) << image.name();
    }
    EXPECT_LT(PackBytes().size(), 5u * 1024 * 1024);
}

TEST(Output, ATruncatedPackFailsToParse)
{
    // Protobuf puts no total length or end mark around a message, so a cut shows up when it falls
    // inside a field. Dropping just the last byte does so, as it leaves the final field
    // incomplete.
    for (size_t cut : {PackBytes().size() / 3, PackBytes().size() / 2, PackBytes().size() - 1})
    {
        ScenePack::Scene pack;
        EXPECT_FALSE(pack.ParseFromArray(PackBytes().data(), static_cast<int>(cut))) << "cut at " << cut;
    }
}

TEST(Output, TheSameInputGivesTheSameBytes)
{
    // A second full build instead of the cached scene, so anything that varies from one build to
    // the next shows up as differing bytes.
    SceneModel again = BuildClockScene(SceneGenTest::Options());
    EXPECT_TRUE(SerializePack(ToPack(again)) == PackBytes());
    Branding a = MakeBranding(Scene(), SceneGenTest::Options());
    Branding b = MakeBranding(again, SceneGenTest::Options());
    EXPECT_TRUE(a.rendererIcon == b.rendererIcon);
    EXPECT_TRUE(a.settingsIcon == b.settingsIcon);
    EXPECT_TRUE(a.logo == b.logo);
    EXPECT_TRUE(a.preview == b.preview);
    EXPECT_TRUE(a.background == b.background);
}

TEST(Output, IconsLogoPreviewAndBackgroundHaveTheirFormats)
{
    Branding b = MakeBranding(Scene(), SceneGenTest::Options());
    for (const auto* icon : {&b.rendererIcon, &b.settingsIcon})
    {
        const std::vector<uint8_t>& ico = *icon;
        // The directory takes a 6-byte header and four 16-byte entries, 70 bytes in all, which
        // must be there before the reads below.
        ASSERT_GE(ico.size(), 6u + 4 * 16);
        EXPECT_EQ(ico[2], 1);  // icon resource type
        ASSERT_EQ(ico[4], 4);  // four images
        // An icon entry stores its width in one byte, so 256 is written as 0. That image is
        // expected as a PNG, the smaller three as bitmaps.
        const int sizes[] = {16, 32, 48, 0};
        for (int i = 0; i < 4; ++i)
        {
            size_t entry = 6 + 16 * i;
            EXPECT_EQ(ico[entry], sizes[i]);
            uint32_t length = Read32(ico, entry + 8), offset = Read32(ico, entry + 12);
            // Must hold before the image is read or copied out through these two values.
            ASSERT_LE(offset + length, ico.size());
            if (sizes[i] == 0)
            {
                std::vector<uint8_t> png(ico.begin() + offset, ico.begin() + offset + length);
                Decoded d = Decode(png);
                EXPECT_EQ(d.width, 256);
                EXPECT_EQ(d.channels, 4);
            }
            else
            {
                EXPECT_EQ(Read32(ico, offset), 40u);
                EXPECT_EQ(Read32(ico, offset + 4), static_cast<uint32_t>(sizes[i]));
                // A bitmap inside an icon declares twice its height because the colour rows are
                // followed by the mask rows: 16 becomes 32.
                EXPECT_EQ(Read32(ico, offset + 8), static_cast<uint32_t>(2 * sizes[i]));
            }
        }
    }
    Decoded logo = Decode(b.logo);
    EXPECT_EQ(logo.width, 640);
    EXPECT_EQ(logo.height, 360);
    Decoded preview = Decode(b.preview);
    EXPECT_EQ(preview.width, 152);
    EXPECT_EQ(preview.height, 112);
    // A 14-byte file header and a 40-byte info header make 54. The start of the pixels is stored
    // at byte 10.
    ASSERT_GE(b.background.size(), 54u);
    EXPECT_EQ(b.background[0], 'B');
    EXPECT_EQ(b.background[1], 'M');
    uint32_t pixels = Read32(b.background, 10);
    // 24-bit rows, blue first: the key colour red 16, green 0, blue 16.
    EXPECT_EQ(b.background[pixels], 0x10);
    EXPECT_EQ(b.background[pixels + 1], 0x00);
    EXPECT_EQ(b.background[pixels + 2], 0x10);
}
