// The shipped scene pack "Clock.SSS", read the way the program reads it: from
// the program's own resources through the main storage, parsed into the
// generated ScenePack classes, then bound by the clock's name patterns.
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "StoredFile.h"

#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
using TestSupport::ReadStoredFile;

// The program's parse: a coded stream with its byte limit raised to 640 MiB,
// merge whatever can be read, then check the required fields.
bool ParsePack(const void* data, size_t size, ScenePack::Scene* pack)
{
    // The stream reads straight from the caller's bytes without copying them, so data must outlive
    // the call. The size narrows to int, which bounds what can be passed to one that fits in it.
    google::protobuf::io::CodedInputStream stream(static_cast<const uint8_t*>(data), static_cast<int>(size));
    stream.SetTotalBytesLimit(0x28000000);
    // False covers both malformed bytes and a missing required field. In the second case the
    // fields that were read stay in pack, which AMaterialMissingARequiredFieldFailsButKeepsTheRest
    // relies on.
    return pack->ParseFromCodedStream(&stream);
}

// Reads and parses the pack once for the whole suite, since every test only looks at it. Pack()
// and Bytes() hand out const references, so a test that wants damaged data must copy first and no
// test can disturb the next.
class ClockPack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bytes = new std::vector<uint8_t>(ReadStoredFile("Clock.SSS"));
        s_pack = new ScenePack::Scene;
        // The empty check comes first, so a missing resource never reaches the parser and SetUp
        // can tell the two failures apart.
        s_parsed = !s_bytes->empty() && ParsePack(s_bytes->data(), s_bytes->size(), s_pack);
    }
    static void TearDownTestSuite()
    {
        delete s_pack;
        delete s_bytes;
        s_pack = nullptr;
        s_bytes = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so the tests may use
        // Pack() and Bytes()[0] without checking again.
        ASSERT_FALSE(s_bytes->empty()) << "the test program carries no CLOCK.SSS resource";
        ASSERT_TRUE(s_parsed) << "Clock.SSS does not parse";
    }

    static const ScenePack::Scene& Pack() { return *s_pack; }
    static const std::vector<uint8_t>& Bytes() { return *s_bytes; }

    // Geometry objects whose whole name matches, in byte-wise name order
    // (the scene's own lookup).
    static std::vector<std::string> FindNodes(const char* pattern)
    {
        std::regex re(pattern, std::regex::ECMAScript);
        std::vector<std::string> names;
        for (const auto& g : Pack().geomobject())
            if (std::regex_match(g.object().name(), re))
                names.push_back(g.object().name());
        // std::string compares as unsigned bytes: digits come before capitals, then the
        // underscore, then small letters. So Wheel12 precedes Wheel_center01, and
        // Wheel_hour_shad01 precedes Wheel_hourarrow01. The expected lists below depend on this
        // order. Equal names would both stay.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Exact, case-sensitive lookup that tries geometry before cameras and returns the first match,
    // or null. The pointer leads into the shared pack and is valid until TearDownTestSuite.
    static const ScenePack::ObjectProperties* FindObject(const std::string& name)
    {
        for (const auto& g : Pack().geomobject())
            if (g.object().name() == name)
                return &g.object();
        for (const auto& c : Pack().camera())
            if (c.object().name() == name)
                return &c.object();
        return nullptr;
    }

    static const ScenePack::GeomObject* FindGeom(const std::string& name)
    {
        for (const auto& g : Pack().geomobject())
            if (g.object().name() == name)
                return &g;
        return nullptr;
    }

    static const ScenePack::Material* FindMaterial(const std::string& name)
    {
        for (const auto& m : Pack().material())
            if (m.name() == name)
                return &m;
        return nullptr;
    }

private:
    // Owned by the suite: made in SetUpTestSuite, deleted and set back to null in
    // TearDownTestSuite.
    static std::vector<uint8_t>* s_bytes;
    static ScenePack::Scene* s_pack;
    static bool s_parsed;
};

std::vector<uint8_t>* ClockPack::s_bytes = nullptr;
ScenePack::Scene* ClockPack::s_pack = nullptr;
bool ClockPack::s_parsed = false;

bool Contains(const std::string& s, const char* word)
{
    return s.find(word) != std::string::npos;
}
}

TEST_F(ClockPack, HoldsTheItemsThatTheLoadingScreenCounts)
{
    EXPECT_EQ(Pack().textureimage_size(), 52);
    EXPECT_EQ(Pack().material_size(), 52);
    EXPECT_EQ(Pack().geomobject_size(), 68);
    EXPECT_EQ(Pack().camera_size(), 4);
    EXPECT_EQ(Pack().light_size(), 0);
    // 52 + 52 + 68 + 4 + 0 = 176.
    EXPECT_EQ(Pack().textureimage_size() + Pack().material_size() + Pack().geomobject_size() + Pack().camera_size() +
                  Pack().light_size(),
              176);
}

TEST_F(ClockPack, YieldsTwelveHandsOfTheirKinds)
{
    std::vector<std::pair<std::string, int>> hands;
    // The pattern lets in only names with one of the three words, so whatever is neither hour nor
    // min must be sec and gets 2. Shadow nodes match as well and take the kind of their hand.
    for (const std::string& name : FindNodes(".*(hour|min|sec).*"))
        hands.push_back({name, Contains(name, "hour") ? 0 : Contains(name, "min") ? 1 : 2});
    const std::vector<std::pair<std::string, int>> expected = {
        {"Arrow_hour01", 0},     {"Arrow_hour01shadow", 0}, {"Arrow_min01", 1},       {"Arrow_min01shadow", 1},
        {"Arrow_sec01", 2},      {"Arrow_sec01shadow", 2},  {"Wheel_hour_shad01", 0}, {"Wheel_hourarrow01", 0},
        {"Wheel_minarrow01", 1}, {"Wheel_minshad01", 1},    {"Wheel_secarrow01", 2},  {"Wheel_secshad01", 2},
    };
    EXPECT_EQ(hands, expected);
}

TEST_F(ClockPack, YieldsSeventeenWheelEntriesInOrder)
{
    std::vector<std::pair<std::string, std::string>> wheels;
    // Used with regex_match, so the two digits must end the name: Globedisk01_occ is dropped. The
    // key joins the two groups and loses what lies between them, so Wheel_shad02 becomes Wheel02.
    std::regex numbered("(Wheel|Globedisk).*(\\d\\d)", std::regex::ECMAScript);
    for (const std::string& name : FindNodes("(Wheel|Globedisk).*"))
    {
        std::smatch m;
        if (!std::regex_match(name, m, numbered))
            continue;
        if (Contains(name, "hour") || Contains(name, "min") || Contains(name, "sec") || Contains(name, "center"))
            continue;
        wheels.push_back({name, m[1].str() + m[2].str()});
    }
    ASSERT_NE(FindObject("Wheel_small01"), nullptr);
    // This node is entered a second time under a key of its own. The loop has already listed it as
    // Wheel01, the key that the node Wheel01 has too, so keys are not unique. The entry is added
    // without a search, hence the assertion before it.
    wheels.push_back({"Wheel_small01", "WheelSmall01"});

    // One disk, twelve plain wheels and four further entries make seventeen. For the plain wheels
    // nothing lies between the groups, so key and name are the same.
    std::vector<std::pair<std::string, std::string>> expected = {{"Globedisk01", "Globedisk01"}};
    for (int i = 1; i <= 12; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Wheel%02d", i);
        expected.push_back({name, name});
    }
    expected.insert(expected.end(), {{"Wheel_shad02", "Wheel02"},
                                     {"Wheel_shad11", "Wheel11"},
                                     {"Wheel_small01", "Wheel01"},
                                     {"Wheel_small01", "WheelSmall01"}});
    EXPECT_EQ(wheels, expected);
    // Shows that the center nodes are really in the pack, so their absence above comes from the
    // filter and not from missing geometry.
    for (const char* notWheel : {"Wheel_center01", "Wheel_center02", "Wheel_center_g01", "Wheel_center_g02"})
        EXPECT_NE(FindObject(notWheel), nullptr) << notWheel;
}

TEST_F(ClockPack, HasTwelveShadowsAndTwoOccluders)
{
    EXPECT_EQ(FindNodes("(.*[sS]had.*)|(Wheel_center02)"),
              (std::vector<std::string>{"Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec01shadow",
                                        "Ciferblat_shad01", "Mayatnik_shad01", "Shadowdisk02", "Wheel_center02",
                                        "Wheel_hour_shad01", "Wheel_minshad01", "Wheel_secshad01", "Wheel_shad02",
                                        "Wheel_shad11"}));
    // The match is case-sensitive, so these two lower-case names do not satisfy the Occluder
    // pattern that follows.
    EXPECT_EQ(FindNodes(".*occ.*"), (std::vector<std::string>{"Ciferblat01_occ", "Globedisk01_occ"}));
    // Only names with "Occluder" become occluders of the culling.
    EXPECT_TRUE(FindNodes(".*Occluder.*").empty());
}

TEST_F(ClockPack, HasTheTwentyFourNumeralsWithAPlainDiffuseMapFirst)
{
    for (const char* format : {"Cifra%02u", "Cifra_glow%02u"})
        for (unsigned i = 1; i <= 12; ++i)
        {
            char name[32];
            std::snprintf(name, sizeof(name), format, i);
            const ScenePack::GeomObject* g = FindGeom(name);
            // Each assertion guards the access after it: node, first frame, first mesh, material,
            // first map. A failure ends the whole test, so later numerals are then not looked at.
            ASSERT_NE(g, nullptr) << name;
            ASSERT_GE(g->meshframe_size(), 1) << name;
            ASSERT_GE(g->meshframe(0).mesh_size(), 1) << name;
            const ScenePack::Material* m = FindMaterial(g->meshframe(0).mesh(0).materialname());
            ASSERT_NE(m, nullptr) << name;
            ASSERT_GE(m->texturemap_size(), 1) << name;
            // The generated accessor has a trailing underscore because typename is a C++ keyword.
            EXPECT_EQ(m->texturemap(0).typename_(), "Diffuse") << name;
            EXPECT_EQ(m->texturemap(0).texture_size(), 1) << name;
        }
}

TEST_F(ClockPack, HasTheCamerasWithPerspectiveProjections)
{
    std::vector<std::string> names;
    for (const auto& c : Pack().camera())
    {
        names.push_back(c.object().name());
        ASSERT_EQ(c.projectionmatrix().values_size(), 16) << c.object().name();
        // The last element of a 4x4 projection is 0 for a perspective one and 1 for an
        // orthographic one. The size check above must come first, or index 15 might not exist.
        EXPECT_EQ(c.projectionmatrix().values(15), 0.0f) << c.object().name() << " is orthographic";
        EXPECT_GE(c.object().matrixframe_size(), 1);
    }
    // The names are compared in pack order here; nothing sorts them.
    EXPECT_EQ(names, (std::vector<std::string>{"Camera01", "Camera02", "Camera03", "Camera04"}));
}

TEST_F(ClockPack, EscapementAndPendulumAnimationsSpanTheirTimes)
{
    const std::map<std::string, int> spans = {
        {"Dummy01", 18666}, {"Wheel_center_g01", 18666}, {"Wheel_center_g02", 2666}};
    // This node only has to exist; its animation is not checked.
    ASSERT_NE(FindObject("Dummy_wheel_center01"), nullptr);
    for (const auto& [name, end] : spans)
    {
        const ScenePack::ObjectProperties* o = FindObject(name);
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(o->animtimestart(), 0) << name;
        EXPECT_EQ(o->animtimeend(), end) << name;
        ASSERT_GE(o->matrixframe_size(), 2) << name;
        EXPECT_EQ(o->matrixframe(0).time(), 0) << name;
        EXPECT_EQ(o->matrixframe(o->matrixframe_size() - 1).time(), end) << name;
        for (int i = 1; i < o->matrixframe_size(); ++i)
        {
            // Multiples of 33 1/3 cut to whole numbers give 0, 33, 66, 100, so neighbouring keys
            // lie 33 or 34 apart. In the same way 80 steps end at 2666 and 560 steps at 18666.
            int gap = o->matrixframe(i).time() - o->matrixframe(i - 1).time();
            ASSERT_TRUE(gap == 33 || gap == 34) << name << " key " << i << " gap " << gap;
        }
    }
}

TEST_F(ClockPack, EveryNodeHasAKeyAndEveryMatrixSixteenValues)
{
    // A failed assertion returns from the lambda only, so the loops below go on and report every
    // bad object, not just the first.
    auto check = [](const ScenePack::ObjectProperties& o) {
        ASSERT_GE(o.matrixframe_size(), 1) << o.name();
        for (const auto& f : o.matrixframe())
            ASSERT_EQ(f.matrix().values_size(), 16) << o.name();
    };
    for (const auto& g : Pack().geomobject())
        check(g.object());
    for (const auto& c : Pack().camera())
        check(c.object());
}

TEST_F(ClockPack, MeshesHoldWhatTheirCountsSay)
{
    for (const auto& g : Pack().geomobject())
        for (const auto& frame : g.meshframe())
            for (const auto& m : frame.mesh())
            {
                const std::string& name = g.object().name();
                ASSERT_TRUE(m.vertexformat() == 0x112 || m.vertexformat() == 0x212) << name;
                // A position and a normal take 12 bytes each and a texture-coordinate set 8: 32
                // bytes with one set (0x112), 40 with two (0x212).
                size_t stride = m.vertexformat() == 0x212 ? 40 : 32;
                ASSERT_LE(m.numvertices(), 65535) << name;
                ASSERT_EQ(m.vertices().size(), static_cast<size_t>(m.numvertices()) * stride) << name;
                ASSERT_EQ(m.indices().size(), static_cast<size_t>(m.numindices()) * 2) << name;
                ASSERT_EQ(m.numindices() % 3, 0) << name;
                // The index bytes come as a string of char, which may be signed. Read as uint8_t,
                // a byte such as 0xFF stays 255 instead of turning negative in the expression
                // below.
                const auto* idx = reinterpret_cast<const uint8_t*>(m.indices().data());
                // Puts each 16-bit index together from its low byte first: 0x34, 0x12 gives
                // 0x1234. The size check above keeps the reads inside the string, and an index
                // must stay below the vertex count.
                for (int i = 0; i < m.numindices(); ++i)
                    ASSERT_LT(idx[2 * i] | (idx[2 * i + 1] << 8), m.numvertices()) << name;
                EXPECT_NE(FindMaterial(m.materialname()), nullptr) << name << " names " << m.materialname();
            }
}

TEST_F(ClockPack, ListsTheTextureMapCombinationsItUses)
{
    // The slot names the effect search sees: present slots in slot order; a
    // diffuse-alpha map (or an alpha map joined into the diffuse map) is the
    // slot named "Diffuse".
    const std::vector<std::pair<std::string, std::string>> slots = {
        {"Diffuse", "Diffuse"},   {"Diffuse2", "Diffuse2"},   {"Diffuse3", "Diffuse3"},         {"Bump", "Bump"},
        {"Environment", "Environment"}, {"Alpha", "Alpha"},   {"Light", "Light"},               {"DiffuseAlpha", "Diffuse"},
        {"EnvAlpha", "EnvironmentAlpha"}};
    std::map<std::string, int> combinations;
    std::set<std::string> images;
    for (const auto& image : Pack().textureimage())
        images.insert(image.name());
    for (const auto& m : Pack().material())
    {
        // One flag for each entry of slots, by position: 0 is Diffuse, 5 is Alpha and 7 is
        // DiffuseAlpha. Reordering slots means changing the fixed 0 and 7 below.
        std::vector<bool> present(slots.size(), false);
        bool diffuseJoins = false;
        for (const auto& map : m.texturemap())
        {
            for (const std::string& t : map.texture())
                EXPECT_TRUE(images.count(t)) << m.name() << " names the missing image " << t;
            // An Alpha map joins only when a Diffuse map with bit 2 in its address modes came
            // earlier in the same material. The flag then moves from slot 0 to slot 7, and the
            // continue keeps slot 5 clear, so the material is listed as Diffuse and not as
            // "Diffuse, Alpha". An Alpha map that comes first keeps its own slot.
            if (map.typename_() == "Alpha" && present[0] && diffuseJoins)
            {
                present[0] = false;
                present[7] = true;
                continue;
            }
            // A type name that is not in slots sets no flag and so leaves no trace in the list.
            for (size_t s = 0; s < slots.size(); ++s)
                if (map.typename_() == slots[s].first)
                    present[s] = true;
            if (map.typename_() == "Diffuse")
                diffuseJoins = (map.addressmodes() & 2) != 0;
        }
        std::string list;
        for (size_t s = 0; s < slots.size(); ++s)
            if (present[s])
                list += (list.empty() ? "" : ", ") + slots[s].second;
        // A new list starts at zero. Joined and plain diffuse materials share the key "Diffuse"
        // and are counted together.
        ++combinations[list];
    }
    std::string report;
    for (const auto& [list, count] : combinations)
    {
        std::printf("Map combination: %s (%d materials)\n", list.c_str(), count);
        report += list + " x" + std::to_string(count) + "; ";
    }
    // Puts the counts into googletest's report file as well; the test itself compares only the
    // lists, not how many materials use each.
    RecordProperty("MapCombinations", report);
    std::vector<std::string> lists;
    for (const auto& entry : combinations)
        lists.push_back(entry.first);
    // The map iterates in key order, so the lists arrive sorted, a prefix before its longer forms.
    EXPECT_EQ(lists, (std::vector<std::string>{"Diffuse", "Diffuse, Alpha", "Diffuse, Light"}));
}

TEST_F(ClockPack, ATruncatedPackIsRejected)
{
    // A cut of one byte leaves a tag without its length. A cut inside a field leaves fewer bytes
    // than its length promises.
    for (size_t cut : {size_t{1}, Bytes().size() / 7, Bytes().size() / 2, Bytes().size() - 3})
    {
        ScenePack::Scene pack;
        EXPECT_FALSE(ParsePack(Bytes().data(), cut, &pack)) << "cut at " << cut;
    }
}

TEST_F(ClockPack, ACorruptedPackIsRejected)
{
    // The first field is the first texture image: tag, then its length.
    ASSERT_EQ(Bytes()[0], 0x0A);
    struct Damage
    {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // A tag is the field number times 8 plus the wire type: 0x0F is field 1 with type 7, which
    // does not exist, and 0x02 is field 0, which is not allowed. FF FF FF FF 07 decodes to the
    // length 2147483647. In the last case 0x08 announces a varint, and eleven bytes with the
    // continuation bit follow where ten is the longest allowed.
    const Damage damages[] = {
        {"a key with wire type 7", 0, {0x0F}},
        {"field number 0", 0, {0x02}},
        {"a length beyond the end", 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x07}},
        {"a varint that never ends", 0, {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Damage& d : damages)
    {
        std::vector<uint8_t> bad = Bytes();
        // Overwrites in place, so the size stays the same and a failure comes from the changed
        // bytes alone.
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + d.at);
        ScenePack::Scene pack;
        EXPECT_FALSE(ParsePack(bad.data(), bad.size(), &pack)) << d.what;
    }
}

TEST_F(ClockPack, AMaterialMissingARequiredFieldFailsButKeepsTheRest)
{
    ScenePack::Material m = Pack().material(0);
    m.clear_power();
    ScenePack::Scene partial;
    *partial.add_material() = m;
    std::string bytes;
    // The partial form is needed because the message lacks a required field, which the ordinary
    // serializing calls insist on.
    partial.SerializePartialToString(&bytes);
    ScenePack::Scene pack;
    EXPECT_FALSE(ParsePack(bytes.data(), bytes.size(), &pack));
    ASSERT_EQ(pack.material_size(), 1);
    EXPECT_EQ(pack.material(0).name(), m.name());
    EXPECT_FALSE(pack.material(0).has_power());
    // An unset field reads as its default, so has_power() is what tells a missing power from a
    // stored zero.
    EXPECT_EQ(pack.material(0).power(), 0.0f);
}

TEST_F(ClockPack, RandomDamageNeverCrashesTheParser)
{
    // Either outcome is allowed; the parse must only come back.
    uint32_t state = 12345;
    // The seed is fixed and the unsigned arithmetic wraps, so every run does the same damage and a
    // crash can be repeated.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    // At most the first 300000 bytes are used, which keeps the sixty copies and parses short.
    std::vector<uint8_t> bad(Bytes().begin(), Bytes().begin() + std::min<size_t>(Bytes().size(), 300000));
    for (int round = 0; round < 60; ++round)
    {
        std::vector<uint8_t> copy = bad;
        // The right side of an assignment is evaluated first since C++17, so the value is drawn
        // before the position and the sequence is the same with every compiler. The value is the
        // top byte of the state.
        for (int i = 0; i < 8; ++i)
            copy[next() % copy.size()] = static_cast<uint8_t>(next() >> 24);
        ScenePack::Scene pack;
        // Also drops 0 to 63 bytes from the end, so damage and truncation occur together. The
        // result is ignored on purpose.
        ParsePack(copy.data(), copy.size() - next() % 64, &pack);
    }
    SUCCEED();
}
