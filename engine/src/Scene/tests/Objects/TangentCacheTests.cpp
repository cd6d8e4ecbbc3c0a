// Tangent cache files: names and sizes, the round trip from the writer to
// the reader, files that do not match the mesh or lie about their counts
// (ignored, the generator runs, the files are written anew), and the switch
// that keeps the cache out of the way.
#include "LogCapture.h"
#include "../PackBuilders.h"
#include "SceneObjectFixtures.h"
#include "TestPaths.h"
#include "Scene/Objects/GeomObject.h"
#include "Scene/Objects/Mesh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace PackBuilders;
using TestSupport::LogCapture;
using testing::HasSubstr;

namespace
{
// Joins the words as raw 32-bit values in the machine's byte order, zero bytes included. A mend
// file is such a list: the vertex count, the source vertex of each vertex, the index count, the
// indices. Words({4, 0, 1}) is 12 bytes and stops inside the vertex order.
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string bytes;
    for (uint32_t word : words)
        bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
    return bytes;
}

// Runs with the cache switched on and the working folder set to a temporary one, so the relative
// "Tangents" paths of the mesh and the test's own paths meet in the same files.
class TangentCacheTest : public SceneObjectFixtures::FakeDeviceTest
{
protected:
    void SetUp() override
    {
        FakeDeviceTest::SetUp();
        Mesh::SetTangentCacheEnabled(true);
        // The writer needs the folder to exist. The relative path is right because the members
        // below are constructed, and the working folder changed, before SetUp runs.
        CreateDirectoryA("Tangents", nullptr);
    }
    void TearDown() override
    {
        // The switch is static and shared by the meshes of the whole program, so it must not stay
        // on for other tests.
        Mesh::SetTangentCacheEnabled(false);
        FakeDeviceTest::TearDown();
    }

    // Object "A" with one square (4 vertices, 6 indices).
    std::unique_ptr<GeomObject> Square0() { return std::make_unique<GeomObject>(Geometry("A", {Square(0, 0, 1, 1)}), nullptr); }

    // Returns eight floats for a vertex, 32 for the square. The tangent buffer must have been
    // built before.
    static std::vector<float> Frames(const Mesh& mesh)
    {
        const Mesh::VertexBuffer& buffer = mesh.GetTangentBuffer(false);
        const auto* memory = static_cast<const float*>(buffer->Lock(false));
        return std::vector<float>(memory, memory + buffer->GetSize() / sizeof(float));
    }

    // The order of these two matters: members are destroyed in reverse, so the old working folder
    // is back before the temporary one is removed. Windows does not delete a folder that is a
    // process's current one.
    TestSupport::ScopedTempDir folder;
    TestSupport::ScopedWorkingFolder working{folder.Path()};
};

TEST_F(TangentCacheTest, NamesFollowTheObjectAndTheMesh)
{
    auto object = Square0();
    Mesh& mesh = *object->GetMesh(0);
    // The name is the object's name, the mesh's number and the extension; passing true adds an
    // "s".
    EXPECT_EQ(mesh.TangentCacheName(false, "mend"), "A0.mend");
    EXPECT_EQ(mesh.TangentCacheName(false, "tbn"), "A0.tbn");
    EXPECT_EQ(mesh.TangentCacheName(true, "mend"), "A0.mends");
    EXPECT_EQ(mesh.TangentCacheName(true, "tbn"), "A0.tbns");
    // The backslash, the slash and the colon each become an underscore, while the dots stay, as
    // they lead nowhere without a separator.
    GeomObject sneaky(Geometry("..\\up/and:away", {Square(0, 0, 1, 1)}), nullptr);
    EXPECT_EQ(sneaky.GetMesh(0)->TangentCacheName(false, "mend"), ".._up_and_away0.mend")
        << "a name from the pack stays inside the folder";
}

TEST_F(TangentCacheTest, TheWriterSavesWhatTheReaderLoadsInsteadOfTheGenerator)
{
    auto first = Square0();
    first->GetMesh(0)->BuildTangentFrames();
    first->GetMesh(0)->SaveTangentCache(false);
    const std::string mend = TestSupport::ReadFileBytes(folder.File("Tangents\\A0.mend"));
    std::string tbn = TestSupport::ReadFileBytes(folder.File("Tangents\\A0.tbn"));
    // One count, four source vertices, one count and six indices, at 4 bytes each, make 48 bytes;
    // the frames take 4 vertices * 32 bytes = 128.
    EXPECT_EQ(mend.size(), 4u + 16 + 4 + 24);
    ASSERT_EQ(tbn.size(), 128u);

    // Frames the generator would never make show that the file was read.
    const float marked[8] = {0.25f, 0.5f, 0.75f, 1.0f, -1.0f, -2.0f, -3.0f, 1.0f};
    // Overwrites the first vertex's 32 bytes in place, so the file keeps the size the reader
    // checks.
    std::memcpy(&tbn[0], marked, sizeof marked);
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Tangents\\A0.tbn"), tbn));
    auto second = Square0();
    LogCapture log;
    second->GetMesh(0)->BuildTangentFrames();
    EXPECT_EQ(log.Text(), "");
    const std::vector<float> frames = Frames(*second->GetMesh(0));
    EXPECT_EQ(std::vector<float>(frames.begin(), frames.begin() + 8), std::vector<float>(marked, marked + 8));
    EXPECT_EQ(second->GetMesh(0)->GetTangentRemap(), first->GetMesh(0)->GetTangentRemap());
    EXPECT_EQ(second->GetMesh(0)->GetVertexCount(), 4u);
}

// One pair of cache files that the reader must turn down, with a part of the message it logs.
struct HostileTangentCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    std::string mend;
    int tbnBytes;  // negative: the right size
    const char* logText;
};

class HostileTangentCacheTest : public TangentCacheTest, public testing::WithParamInterface<HostileTangentCase>
{
};

TEST_P(HostileTangentCacheTest, IsIgnoredAndWrittenAnew)
{
    const HostileTangentCase& c = GetParam();
    // The frame file is filled with 0x7F bytes, which read as floats near 3.4e38. A first value of
    // 1 below can therefore not have come from the file.
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Tangents\\A0.mend"), c.mend));
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Tangents\\A0.tbn"),
                                            std::string(c.tbnBytes < 0 ? 128u : static_cast<unsigned>(c.tbnBytes),
                                                        '\x7F')));
    auto object = Square0();
    Mesh& mesh = *object->GetMesh(0);
    LogCapture log;
    mesh.BuildTangentFrames();
    EXPECT_THAT(log.Text(), HasSubstr("Tangent cache A0."));
    EXPECT_THAT(log.Text(), HasSubstr(c.logText));
    // The counts in the refused file must leave no trace on the mesh.
    EXPECT_EQ(mesh.GetVertexCount(), 4u);
    EXPECT_EQ(mesh.GetFaceCount(), 2u);
    const std::vector<float> frames = Frames(mesh);
    ASSERT_EQ(frames.size(), 32u);
    EXPECT_FLOAT_EQ(frames[0], 1.0f) << "made by the generator";
    // Sound files have replaced the refused ones, with the sizes of a square: 48 and 128 bytes.
    EXPECT_EQ(TestSupport::ReadFileBytes(folder.File("Tangents\\A0.mend")).size(), 48u);
    EXPECT_EQ(TestSupport::ReadFileBytes(folder.File("Tangents\\A0.tbn")).size(), 128u);
}

// The sound mend file for the square is 4, 0 1 2 3, 6, 0 1 2 0 2 3. The last two cases use it with
// a frame file of 100 or 160 bytes instead of 128; the others spoil the mend file and keep the
// right frame size. FewerVerticesThanTheMesh agrees with itself and fails just because the mesh
// has four vertices.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileTangentCacheTest,
    testing::Values(
        HostileTangentCase{"Empty", "", -1, "shorter than its counts"},
        HostileTangentCase{"HugeVertexCount", Words({0xFFFFFFFFu, 0, 0}), -1, "4294967295 vertices"},
        HostileTangentCase{"FewerVerticesThanTheMesh", Words({3, 0, 1, 2, 6, 0, 1, 2, 0, 2, 1}), -1, "3 vertices"},
        HostileTangentCase{"CutInTheRemap", Words({4, 0, 1}), -1, "shorter than its vertex order"},
        HostileTangentCase{"RemapPastTheMesh", Words({4, 0, 1, 2, 9, 6, 0, 1, 2, 0, 2, 3}), -1, "from vertex 9"},
        HostileTangentCase{"IndexPastTheVertices", Words({4, 0, 1, 2, 3, 6, 0, 1, 2, 0, 2, 7}), -1, "index 7"},
        HostileTangentCase{"OtherIndexCount", Words({4, 0, 1, 2, 3, 3, 0, 1, 2}), -1, "3 indices"},
        HostileTangentCase{"HugeIndexCount", Words({4, 0, 1, 2, 3, 0xFFFFFFF0u}), -1, "indices"},
        HostileTangentCase{"TrailingBytes", Words({4, 0, 1, 2, 3, 6, 0, 1, 2, 0, 2, 3, 0}), -1, "does not match"},
        HostileTangentCase{"ShortFrames", Words({4, 0, 1, 2, 3, 6, 0, 1, 2, 0, 2, 3}), 100, "100 bytes for 4"},
        HostileTangentCase{"LongFrames", Words({4, 0, 1, 2, 3, 6, 0, 1, 2, 0, 2, 3}), 160, "160 bytes for 4"}),
    [](const testing::TestParamInfo<HostileTangentCase>& info) { return std::string(info.param.name); });

TEST_F(TangentCacheTest, WithTheSwitchOffNoFileIsRead)
{
    // SetUp turned the cache on. A reader that still opened the broken file would log a complaint,
    // so the empty log shows that it did not.
    Mesh::SetTangentCacheEnabled(false);
    ASSERT_TRUE(TestSupport::WriteFileBytes(folder.File("Tangents\\A0.mend"), "broken"));
    auto object = Square0();
    LogCapture log;
    object->GetMesh(0)->BuildTangentFrames();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(TestSupport::ReadFileBytes(folder.File("Tangents\\A0.mend")), "broken") << "nor written";
    EXPECT_TRUE(object->GetMesh(0)->GetTangentBuffer(false));
}

TEST_F(TangentCacheTest, AMissingFrameFileFallsBackWithoutComplaint)
{
    auto first = Square0();
    first->GetMesh(0)->BuildTangentFrames();
    // Writes one file of the pair. This call takes the path with its folder, while ReadMendFile
    // below takes the bare name.
    first->GetMesh(0)->WriteMendFile("Tangents\\A0.mend");
    auto second = Square0();
    LogCapture log;
    EXPECT_FALSE(second->GetMesh(0)->LoadTangentCache(false));
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(second->GetMesh(0)->GetTangentRemap().empty()) << "the mesh is as it was";
    // The mend file loads by itself, so the failure above came from the missing frame file, and
    // nothing was applied before both were known to be there.
    EXPECT_TRUE(second->GetMesh(0)->ReadMendFile("A0.mend"));
    EXPECT_EQ(second->GetMesh(0)->GetTangentIndices().size(), 6u);
}
}  // namespace
