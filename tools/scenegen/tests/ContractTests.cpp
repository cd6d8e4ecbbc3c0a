// The built scene against what the clock program binds by name and reads.
#include "Clock/ClockContract.h"
#include "Clock/ClockPose.h"
#include "TestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

using namespace SceneGen;
using SceneGenTest::Scene;

namespace
{
// regex_match needs the pattern to cover the whole name; a pattern that fits just a part of it
// does not count as a match.
bool Matches(const std::string& name, const char* pattern)
{
    return std::regex_match(name, std::regex(pattern, std::regex::ECMAScript));
}
}

// These are exact counts: adding or dropping a single image, material, node or camera in the scene
// fails here. Cameras are counted apart from the nodes.
TEST(Contract, HoldsTheItemCountsOfTheShippedPack)
{
    EXPECT_EQ(Scene().images.size(), 52u);
    EXPECT_EQ(Scene().materials.size(), 52u);
    EXPECT_EQ(Scene().nodes.size(), 68u);
    EXPECT_EQ(Scene().cameras.size(), 4u);
}

TEST(Contract, FindsTwelveHandsOfTheirKinds)
{
    std::vector<HandEntry> hands = FindHands(Scene());
    // The order is part of the check. It is plain character order, in which '_' sorts before
    // lower-case letters, so Wheel_hour_shad01 precedes Wheel_hourarrow01. A shadow has the same
    // kind as the hand it belongs to: 0 for hour, 1 for min, 2 for sec.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Arrow_hour01", 0},      {"Arrow_hour01shadow", 0}, {"Arrow_min01", 1},      {"Arrow_min01shadow", 1},
        {"Arrow_sec01", 2},       {"Arrow_sec01shadow", 2},  {"Wheel_hour_shad01", 0}, {"Wheel_hourarrow01", 0},
        {"Wheel_minarrow01", 1},  {"Wheel_minshad01", 1},    {"Wheel_secarrow01", 2},  {"Wheel_secshad01", 2},
    };
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(hands.size(), expected.size());
    for (size_t i = 0; i < hands.size(); ++i)
    {
        EXPECT_EQ(hands[i].node, expected[i].first);
        EXPECT_EQ(hands[i].kind, expected[i].second) << hands[i].node;
    }
}

TEST(Contract, FindsSeventeenWheelEntriesInOrder)
{
    std::vector<WheelEntry> wheels = FindWheels(Scene());
    std::vector<std::pair<std::string, std::string>> expected = {{"Globedisk01", "Globedisk01"}};
    // The globe disk, these twelve and the four entries after them make the seventeen.
    for (int i = 1; i <= 12; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Wheel%02d", i);
        expected.push_back({name, name});
    }
    // A shadow carries the prefix of its wheel, so both look up the same tuning and turn alike.
    expected.push_back({"Wheel_shad02", "Wheel02"});
    expected.push_back({"Wheel_shad11", "Wheel11"});
    // One node is expected twice, under two prefixes; a node name alone therefore does not
    // identify a wheel entry.
    expected.push_back({"Wheel_small01", "Wheel01"});
    expected.push_back({"Wheel_small01", "WheelSmall01"});
    ASSERT_EQ(wheels.size(), expected.size());
    for (size_t i = 0; i < wheels.size(); ++i)
    {
        EXPECT_EQ(wheels[i].node, expected[i].first);
        EXPECT_EQ(wheels[i].prefix, expected[i].second);
        EXPECT_NE(Contract::FindWheelTuning(wheels[i].prefix), nullptr) << wheels[i].prefix;
    }
}

// Six of these names are also hands and two are also wheels, so a node can be bound in more than
// one role. Renaming one of them can break several tests here.
TEST(Contract, HasExactlyTheTwelveShadows)
{
    EXPECT_EQ(FindNodes(Scene(), Contract::kShadowPattern),
              (std::vector<std::string>{"Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec01shadow",
                                        "Ciferblat_shad01", "Mayatnik_shad01", "Shadowdisk02", "Wheel_center02",
                                        "Wheel_hour_shad01", "Wheel_minshad01", "Wheel_secshad01", "Wheel_shad02",
                                        "Wheel_shad11"}));
}

TEST(Contract, HasTheTwoOccludersAndNoOtherOccNames)
{
    EXPECT_EQ(FindNodes(Scene(), Contract::kOccluderPattern),
              (std::vector<std::string>{"Ciferblat01_occ", "Globedisk01_occ"}));
    // Guards against names the pattern above would not report: the search is for the substring
    // anywhere in the name, and it is case-sensitive.
    for (const NodeDef& n : Scene().nodes)
        EXPECT_EQ(n.name.find("Occluder"), std::string::npos) << n.name;
}

TEST(Contract, NumeralsAndGlowsHaveAPlainDiffuseMapFirst)
{
    // Covers 24 nodes, Cifra01 to Cifra12 and Cifra_glow01 to Cifra_glow12. Just the first map of
    // the first mesh's material is examined, so the order of meshes and maps matters.
    for (const char* format : {"Cifra%02d", "Cifra_glow%02d"})
        for (int i = 1; i <= 12; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), format, i);
            const NodeDef* node = Scene().FindNode(name);
            ASSERT_NE(node, nullptr) << name;
            ASSERT_FALSE(node->meshes.empty()) << name;
            const MaterialDef* m = Scene().FindMaterial(node->meshes[0].material);
            ASSERT_NE(m, nullptr) << name;
            ASSERT_FALSE(m->maps.empty());
            EXPECT_EQ(m->maps[0].typeName, "Diffuse") << name;
            // Bit 1 would join a later alpha map into it.
            EXPECT_EQ(m->maps[0].addressModes & 2, 0) << name;
        }
}

TEST(Contract, NamesLookedUpExactlyExist)
{
    for (const char* name : {"Wheel_small01", "Dummy_wheel_center01", "Dummy01", "Wheel_center_g01", "Wheel_center_g02",
                             "Wheel_center01", "Wheel_center02", "Globedisk01"})
        EXPECT_NE(Scene().FindNode(name), nullptr) << name;
    for (const char* name : {"Camera01", "Camera02", "Camera03", "Camera04"})
        EXPECT_NE(Scene().FindCamera(name), nullptr) << name;
}

TEST(Contract, OtherObjectsMatchNoBindingPattern)
{
    // First gathers the names that hands, wheels, shadows and occluders account for; whatever is
    // left over must then match none of the four patterns, or the program would bind an object not
    // meant for it.
    std::set<std::string> bound;
    for (const HandEntry& h : FindHands(Scene()))
        bound.insert(h.node);
    for (const WheelEntry& w : FindWheels(Scene()))
        bound.insert(w.node);
    for (const std::string& n : FindNodes(Scene(), Contract::kShadowPattern))
        bound.insert(n);
    for (const std::string& n : FindNodes(Scene(), Contract::kOccluderPattern))
        bound.insert(n);
    std::regex numeral("Cifra(_glow)?\\d\\d");
    for (const NodeDef& n : Scene().nodes)
    {
        // rfind with position 0 can match at the start alone, which makes it a prefix test.
        // Numerals and the Wheel_center and Dummy nodes are looked up by name elsewhere, so they
        // are passed over.
        if (bound.count(n.name) || std::regex_match(n.name, numeral) || n.name.rfind("Wheel_center", 0) == 0 ||
            n.name.rfind("Dummy", 0) == 0)
            continue;
        EXPECT_FALSE(Matches(n.name, Contract::kHandPattern)) << n.name;
        EXPECT_FALSE(Matches(n.name, Contract::kWheelPattern)) << n.name;
        EXPECT_FALSE(Matches(n.name, Contract::kShadowPattern)) << n.name;
        EXPECT_FALSE(Matches(n.name, Contract::kOccluderPattern)) << n.name;
        for (const char* prefix : {"bb_", "bb2_", "bb3"})
            EXPECT_NE(n.name.rfind(prefix, 0), 0u) << n.name;
    }
}

TEST(Contract, NamesAreUniqueAndParentsExist)
{
    std::set<std::string> names;
    // insert reports false for a name already in the set. Cameras go into the same set below, so a
    // camera may not share its name with a node either.
    for (const NodeDef& n : Scene().nodes)
        EXPECT_TRUE(names.insert(n.name).second) << n.name;
    for (const CameraDef& c : Scene().cameras)
        EXPECT_TRUE(names.insert(c.node.name).second) << c.node.name;
    // This name marks the top level as a parent, so an object bearing it would make parent
    // references ambiguous.
    EXPECT_EQ(names.count(kTopLevelParent), 0u);
    for (const NodeDef& n : Scene().nodes)
    {
        if (!n.parent.empty())
        {
            EXPECT_NE(Scene().FindNode(n.parent), nullptr) << n.name << " under " << n.parent;
        }
    }
}

struct Span
{
    const char* node;
    int endMs;
};

class AnimationSpan : public ::testing::TestWithParam<Span>
{
};

TEST_P(AnimationSpan, RunsFromZeroToItsEndWithKeysThirtyASecond)
{
    const NodeDef* node = Scene().FindNode(GetParam().node);
    ASSERT_NE(node, nullptr);
    // Both ends are optional and must be present before they are dereferenced below.
    ASSERT_TRUE(node->animStart && node->animEnd);
    EXPECT_EQ(*node->animStart, 0);
    EXPECT_EQ(*node->animEnd, GetParam().endMs);
    ASSERT_GE(node->keys.size(), 2u);
    EXPECT_EQ(node->keys.front().timeMs, 0);
    EXPECT_EQ(node->keys.back().timeMs, GetParam().endMs);
    int smallest = 1 << 30;
    for (size_t i = 1; i < node->keys.size(); ++i)
    {
        int gap = node->keys[i].timeMs - node->keys[i - 1].timeMs;
        // Thirty keys a second lie 33.33 ms apart, and whole milliseconds turn that into 0, 33,
        // 66, 100: gaps of 33, 33 and 34. In the same way 80 steps end at 2666.67, cut to 2666,
        // and 560 steps at 18666.
        EXPECT_TRUE(gap == 33 || gap == 34) << "gap " << gap << " at key " << i;
        smallest = std::min(smallest, gap);
    }
    // The program counts one tick per key only when the smallest gap is 33.
    EXPECT_EQ(smallest, 33);
}

INSTANTIATE_TEST_SUITE_P(Clock, AnimationSpan,
                         ::testing::Values(Span{"Dummy01", 18666}, Span{"Wheel_center_g01", 18666},
                                           Span{"Wheel_center_g02", 2666}));

namespace
{
// Largest absolute difference over the sixteen elements, so one tolerance covers rotation and
// translation together.
float MaxDifference(const Mat4& a, const Mat4& b)
{
    float d = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::fabs(a.m[r][c] - b.m[r][c]));
    return d;
}
}

TEST(Contract, PendulumAndAnchorRepeatSeamlesslyEverySecond)
{
    // The clock restarts them each second at 2666 ms of their keys.
    for (const char* name : {"Dummy01", "Wheel_center_g01"})
    {
        const NodeDef* node = Scene().FindNode(name);
        // The keys run on to 18666 ms, but the restart comes at 2666, so that pose has to equal
        // the one at 0.
        EXPECT_LT(MaxDifference(SampleKeys(*node, 0), SampleKeys(*node, 2666)), 2e-3f) << name;
    }
}

TEST(Contract, EscapeWheelCatchesUpTheEscapementStepWithoutAJump)
{
    // Before a restart: the escapement at step c, the wheel's keys at their
    // end. After it: the escapement at c + 1, the keys at their start.
    const NodeDef* esc = Scene().FindNode("Dummy_wheel_center01");
    const NodeDef* wheel = Scene().FindNode("Wheel_center_g02");
    // Step 6 is the wrapping case: the next step is 7 % 7 = 0, which passes only if seven
    // escapement steps bring the wheel back to where it began.
    for (int c : {0, 3, 6})
    {
        // Matrices apply from left to right: the wheel's own keys, then the escapement's turn,
        // then its rest pose.
        Mat4 before = SampleKeys(*wheel, 2666) * (Mat4::RotationY(c * Contract::kEscapementStep) * esc->Rest());
        Mat4 after = SampleKeys(*wheel, 0) * (Mat4::RotationY(((c + 1) % 7) * Contract::kEscapementStep) * esc->Rest());
        EXPECT_LT(MaxDifference(before, after), 1e-3f) << "step " << c;
    }
}

TEST(Contract, MeshesUseTheTwoVertexFormatsWithinSixteenBitIndices)
{
    for (const NodeDef& n : Scene().nodes)
        for (const MeshDef& m : n.meshes)
        {
            EXPECT_TRUE(m.vertexFormat == kFvfOneUv || m.vertexFormat == kFvfTwoUv) << n.name;
            EXPECT_LE(m.vertices.size(), 65535u) << n.name;
            EXPECT_FALSE(m.indices.empty()) << n.name;
            EXPECT_EQ(m.indices.size() % 3, 0u) << n.name;
            // An index past the end would read foreign memory when drawn, so this stops at the
            // first one.
            for (uint16_t i : m.indices)
                ASSERT_LT(i, m.vertices.size()) << n.name;
            const MaterialDef* mat = Scene().FindMaterial(m.material);
            ASSERT_NE(mat, nullptr) << n.name << " names " << m.material;
            // Channels count from 0, so a map on channel 1 needs the format with two coordinate
            // sets.
            int sets = m.vertexFormat == kFvfTwoUv ? 2 : 1;
            for (const TextureMapDef& map : mat->maps)
                EXPECT_LT(map.channel, sets) << n.name << " " << map.typeName;
        }
}

TEST(Contract, MaterialsNameExistingImagesOfEvenSize)
{
    std::set<std::string> used;
    for (const MaterialDef& m : Scene().materials)
        for (const TextureMapDef& map : m.maps)
        {
            const TextureImageDef* image = Scene().FindImage(map.texture);
            ASSERT_NE(image, nullptr) << m.name << " names " << map.texture;
            // The map repeats the size of its image, and the two copies must agree.
            EXPECT_EQ(map.width, image->pixels.Width());
            EXPECT_EQ(map.height, image->pixels.Height());
            used.insert(map.texture);
            EXPECT_TRUE(map.typeName == "Diffuse" || map.typeName == "Alpha" || map.typeName == "Light") << map.typeName;
        }
    for (const TextureImageDef& image : Scene().images)
    {
        // The set was filled by the loop over the materials, so an image that no map names fails
        // here.
        EXPECT_TRUE(used.count(image.name)) << image.name << " is not used";
        EXPECT_EQ(image.pixels.Width() % 2, 0) << image.name;
        EXPECT_EQ(image.pixels.Height() % 2, 0) << image.name;
        // The length test keeps the subtraction from wrapping on names shorter than the extension.
        bool png = image.name.size() > 4 && image.name.substr(image.name.size() - 4) == ".png";
        bool jpg = image.name.size() > 4 && image.name.substr(image.name.size() - 4) == ".jpg";
        ASSERT_TRUE(png || jpg) << image.name;
        ASSERT_GE(image.data.size(), 8u);
        // A PNG file has the letters after one leading byte, hence bytes 1 to 3; a JPEG file opens
        // with FF D8.
        if (png)
            EXPECT_EQ(std::string(image.data.begin() + 1, image.data.begin() + 4), "PNG") << image.name;
        else
            EXPECT_TRUE(image.data[0] == 0xFF && image.data[1] == 0xD8) << image.name;
    }
}

TEST(Contract, CamerasArePerspective)
{
    for (const CameraDef& c : Scene().cameras)
    {
        EXPECT_EQ(c.projection.m[3][3], 0.0f) << c.node.name;
        EXPECT_EQ(c.projection.m[2][3], 1.0f) << c.node.name;
        // Solves the Direct3D projection, m22 = f / (f - n) and m32 = -n * f / (f - n), for its
        // planes. With n = 1 and f = 101 these are 1.01 and -1.01: zFar = -1.01 / -0.01 = 101 and
        // zNear = (1 - 1 / 1.01) * 101 = 1.
        float zFar = c.projection.m[3][2] / (1.0f - c.projection.m[2][2]);
        float zNear = (1.0f - 1.0f / c.projection.m[2][2]) * zFar;
        EXPECT_GT(zNear, 0.0f);
        EXPECT_GT(zFar, zNear);
        EXPECT_GE(c.node.keys.size(), 2u);
    }
}
