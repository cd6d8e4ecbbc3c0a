// Damaged and hostile packs through the scene's own loader: every case
// loads without a crash, leaves the good items of the pack in the scene,
// skips or repairs the bad one with a log line, and leaks nothing.
#include "LogCapture.h"
#include "MemoryStorage.h"
#include "PackFixtures.h"
#include "Graphics/DeviceState/BufferManager.h"
#include "Scene/Scene.h"
#include "Storage/Storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

// Live heap blocks of the whole test program, to see that a load and the
// scene's destruction give back everything they took. The replacements pair
// malloc with free themselves, whatever the compiler guesses.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace
{
// Atomic because any thread of the program may allocate. It is initialized as a constant, so
// allocations made by constructors of other globals before main already find a valid counter.
std::atomic<long> g_liveBlocks{0};
}

void* operator new(std::size_t size)
{
    // malloc may answer a request for 0 bytes with null, but operator new must return a real
    // pointer, so at least 1 byte is asked for.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    // Counted only after the allocation has succeeded, so a failure leaves the count in balance.
    ++g_liveBlocks;
    return block;
}
void* operator new[](std::size_t size)
{
    // Forwards to the single-object form, so that an array is counted once.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // Failure is reported by returning null instead of throwing, and is not counted.
    void* block = std::malloc(size ? size : 1);
    if (block)
        ++g_liveBlocks;
    return block;
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* block) noexcept
{
    // Deleting null is legal and was never counted as an allocation, so it must not lower the
    // count.
    if (block)
    {
        --g_liveBlocks;
        std::free(block);
    }
}
void operator delete[](void* block) noexcept
{
    operator delete(block);
}
// The size is not needed, as free finds it from the block. Forwarding keeps the counting in one
// place.
void operator delete(void* block, std::size_t) noexcept
{
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    operator delete(block);
}

using PackFixtures::BoxObject;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A small pack with one good object, a victim the cases damage, a material
// and a camera.
ScenePack::Scene BasePack()
{
    // The order is relied on below: Good is object 0 and Victim object 1. The damage functions may
    // append to the pack but not insert in front.
    ScenePack::Scene pack;
    *pack.add_material() = PackFixtures::PlainMaterial("Paint");
    *pack.add_geomobject() = BoxObject("Good", {0, 0, 0}, {1, 1, 1});
    *pack.add_geomobject() = BoxObject("Victim", {2, 0, 0}, {3, 1, 1});
    *pack.add_camera() = PackFixtures::CameraAt("Camera01", {0, -10, 0}, {0, 0, 0});
    return pack;
}

// Finds the victim by position, not by name, so it also works after a case has changed the record.
ScenePack::GeomObject& Victim(ScenePack::Scene& pack)
{
    return *pack.mutable_geomobject(1);
}
ScenePack::Mesh& VictimMesh(ScenePack::Scene& pack)
{
    return *Victim(pack).mutable_meshframe(0)->mutable_mesh(0);
}
// The matrix of the first animation key, which is the only key until AddKey appends more.
ScenePack::Matrix& VictimKey(ScenePack::Scene& pack)
{
    return *Victim(pack).mutable_object()->mutable_matrixframe(0)->mutable_matrix();
}
// Overwrites one 16-bit index, low byte first. Position 35 covers bytes 70 and 71, so the mesh
// must already hold more than at indices. With the box's eight vertices, 7 is the last valid value
// and 8 the first one beyond.
void SetIndex(ScenePack::Mesh& mesh, int at, uint16_t value)
{
    std::string bytes = mesh.indices();
    bytes[2 * at] = static_cast<char>(value & 0xFF);
    bytes[2 * at + 1] = static_cast<char>(value >> 8);
    mesh.set_indices(bytes);
}
// Appends a key behind the existing ones without sorting. The order of the calls is thus the order
// of the keys in the pack, which lets a case produce times that run backwards.
void AddKey(ScenePack::Scene& pack, int time)
{
    ScenePack::MatrixFrame* frame = Victim(pack).mutable_object()->add_matrixframe();
    frame->set_time(time);
    PackFixtures::SetMatrix(frame->mutable_matrix(), PackFixtures::Identity());
}

enum class Outcome
{
    VictimSkipped,  // the victim is left out, everything else loads
    VictimLoaded,   // the victim loads (repaired or unaffected)
};

struct HostilePackCase
{
    const char* what;
    // Changes a fresh copy of the base pack in place, so no damage carries over to the next case.
    std::function<void(ScenePack::Scene&)> damage;
    Outcome outcome;
    const char* logged;  // a fragment the log must show
};

// Serves packs from memory through the program's main storage, so that the scene loads them by
// name as it would any file.
class HostilePackTest : public ::testing::Test
{
protected:
    HostilePackTest() { Storage::CMainStorage::Instance()->Mount(&m_storage, true); }
    // Unmounting is done in the destructor body, before m_storage itself is destroyed, so the main
    // storage is not left with a pointer to a dead object.
    ~HostilePackTest() override { Storage::CMainStorage::Instance()->Unmount(&m_storage); }

    // Loads the bytes into a fresh scene, by default twice: the first run
    // warms up what the program keeps for good (caches, singletons), the last
    // must give back every block it took. Returns the log of the last run.
    std::string LoadWithoutLeak(const std::string& name, const std::string& bytes,
                                const std::function<void(Scene&)>& check = {}, int runs = 2)
    {
        // Stored before the counting starts, so the bytes kept by the storage are not taken for a
        // leak.
        m_storage.Add(name, bytes);
        std::string text;
        // With runs = 2 the loop covers 0 and 1; with runs = 1 it covers only 1, the counted run.
        // A caller passing 1 must therefore have warmed the caches up with an earlier load.
        for (int run = 2 - runs; run < 2; ++run)
        {
            TestSupport::LogCapture log;
            const long before = g_liveBlocks.load();
            {
                // The inner block ends the scene's life before the blocks are counted again. The
                // check runs inside it, while the objects still exist.
                Scene scene(nullptr);
                scene.Load(name, nullptr);
                if (check && run == 1)
                    check(scene);
            }
            // The buffer pools are process-wide and forget dead members
            // lazily: empty them, so only what the load itself kept counts.
            CVertexBufferManager::DestroyInstance();
            // Both pools have to go before the count is read, or buffers still listed there would
            // look like a leak.
            CIndexBufferManager::DestroyInstance();
            const long after = g_liveBlocks.load();
            if (run == 1)
            {
                EXPECT_EQ(after - before, 0) << name << " leaks";
            }
            // Copied only after the count was read, so the memory of this string does not disturb
            // it.
            text = log.Text();
        }
        return text;
    }

    CMemoryStorage m_storage;
};

// Each entry is applied to its own base pack. The fragment ties a case to the check meant to catch
// it: being skipped for some other reason fails the test.
const HostilePackCase kCases[] = {
    // Counts that lie about the bytes behind them.
    {"vertex count beyond the vertex bytes", [](auto& p) { VictimMesh(p).set_numvertices(9); },
     Outcome::VictimSkipped, "vertex bytes do not match"},
    {"vertex count short of the vertex bytes", [](auto& p) { VictimMesh(p).set_numvertices(7); },
     Outcome::VictimSkipped, "vertex bytes do not match"},
    {"negative vertex count", [](auto& p) { VictimMesh(p).set_numvertices(-1); }, Outcome::VictimSkipped,
     "vertex bytes do not match"},
    {"huge vertex count", [](auto& p) { VictimMesh(p).set_numvertices(0x7FFFFFFF); }, Outcome::VictimSkipped,
     "vertex bytes do not match"},
    {"index count beyond the index bytes", [](auto& p) { VictimMesh(p).set_numindices(1000); },
     Outcome::VictimSkipped, "index count goes beyond"},
    {"negative index count", [](auto& p) { VictimMesh(p).set_numindices(-3); }, Outcome::VictimSkipped,
     "index count goes beyond"},
    {"an index past the vertices", [](auto& p) { SetIndex(VictimMesh(p), 5, 8); }, Outcome::VictimSkipped,
     "index beyond its vertices"},
    {"an index far past the vertices", [](auto& p) { SetIndex(VictimMesh(p), 35, 0xFFFF); },
     Outcome::VictimSkipped, "index beyond its vertices"},
    {"no vertex format", [](auto& p) { VictimMesh(p).clear_vertexformat(); }, Outcome::VictimSkipped,
     "unusable vertex format"},
    {"blend bits without room for blend data", [](auto& p) { VictimMesh(p).set_vertexformat(0x1002); },
     Outcome::VictimSkipped, "unusable vertex format"},
    {"fifteen texture-coordinate sets", [](auto& p) { VictimMesh(p).set_vertexformat(0xF12); },
     Outcome::VictimSkipped, "unusable vertex format"},
    // Matrices and keys.
    {"a key matrix of 15 values", [](auto& p) { VictimKey(p).mutable_values()->RemoveLast(); },
     Outcome::VictimSkipped, "15 values instead of 16"},
    {"a key matrix of 17 values", [](auto& p) { VictimKey(p).add_values(1); }, Outcome::VictimSkipped,
     "17 values instead of 16"},
    {"a key matrix of NaN", [](auto& p) { VictimKey(p).set_values(12, kNaN); }, Outcome::VictimSkipped,
     "not a finite number"},
    {"an infinite key matrix",
     [](auto& p) { VictimKey(p).set_values(0, std::numeric_limits<float>::infinity()); }, Outcome::VictimSkipped,
     "not a finite number"},
    {"no key matrix", [](auto& p) { Victim(p).mutable_object()->clear_matrixframe(); }, Outcome::VictimSkipped,
     "no key matrix"},
    {"keys running backwards",
     [](auto& p) {
         // 50 follows 100, so the order check refuses the list.
         AddKey(p, 100);
         AddKey(p, 50);
     },
     Outcome::VictimSkipped, "key times do not increase"},
    {"keys spanning years",
     [](auto& p) {
         // These times do increase and pass the order check. What refuses them is the span of over
         // two billion ticks, which must not be turned into work or memory.
         AddKey(p, 1);
         AddKey(p, 0x7FFFFFFF);
     },
     Outcome::VictimSkipped, "too many animation ticks"},
    {"metadata that is not JSON", [](auto& p) { Victim(p).mutable_object()->set_metadata("{oops"); },
     Outcome::VictimSkipped, "not valid JSON"},
    // Morph frames.
    {"mesh frames of different mesh counts",
     [](auto& p) {
         // The added frame holds no mesh at all, while the first frame has one.
         ScenePack::MeshFrame* frame = Victim(p).add_meshframe();
         frame->set_time(100);
     },
     Outcome::VictimSkipped, "different numbers of meshes"},
    {"mesh frames of different vertex counts",
     [](auto& p) {
         ScenePack::MeshFrame* frame = Victim(p).add_meshframe();
         frame->set_time(100);
         // Counts and bytes are cut together, 4 vertices with 4 * 32 bytes and 3 indices with 6
         // bytes. The frame's own sizes therefore agree, and the mismatch with the first frame is
         // what gets noticed.
         ScenePack::Mesh mesh = PackFixtures::BoxMesh({0, 0, 0}, {1, 1, 1});
         mesh.set_numvertices(4);
         mesh.set_vertices(mesh.vertices().substr(0, 4 * 32));
         mesh.set_numindices(3);
         mesh.set_indices(mesh.indices().substr(0, 6));
         *frame->add_mesh() = mesh;
     },
     Outcome::VictimSkipped, "different vertices"},
    {"mesh frames out of time order",
     [](auto& p) {
         // A copy of the first frame, so the meshes match and only the time of -5 is wrong.
         ScenePack::MeshFrame* frame = Victim(p).add_meshframe();
         *frame = Victim(p).meshframe(0);
         frame->set_time(-5);
     },
     Outcome::VictimSkipped, "mesh frame times do not increase"},
    // The hierarchy.
    {"an object that is its own parent", [](auto& p) { Victim(p).mutable_object()->set_parentname("Victim"); },
     Outcome::VictimLoaded, "cannot hang under \"Victim\""},
    {"two objects that hang under each other",
     [](auto& p) {
         // Each link is harmless alone; together they close a loop. One of them must be refused,
         // and both objects still have to end up in the scene.
         Victim(p).mutable_object()->set_parentname("Good");
         p.mutable_geomobject(0)->mutable_object()->set_parentname("Victim");
     },
     Outcome::VictimLoaded, "which hangs under it"},
    {"a name twice in one pack", [](auto& p) { *p.add_geomobject() = BoxObject("Victim", {0, 0, 0}, {1, 1, 1}); },
     Outcome::VictimLoaded, "already exists"},
    {"a camera named like an object",
     [](auto& p) { *p.add_camera() = PackFixtures::CameraAt("Victim", {0, -10, 0}, {0, 0, 0}); },
     Outcome::VictimLoaded, "already exists"},
    {"two lights of one name",
     [](auto& p) {
         *p.add_light() = PackFixtures::PointLight("Lamp", {"Victim"});
         *p.add_light() = PackFixtures::PointLight("Lamp", {"Victim"});
     },
     Outcome::VictimLoaded, "already exists"},
    // Cameras.
    {"a camera of NaN",
     [](auto& p) {
         // The second camera is sound, so the pack still offers a usable one after the first is
         // refused.
         p.mutable_camera(0)->mutable_projectionmatrix()->set_values(5, kNaN);
         *p.add_camera() = PackFixtures::CameraAt("Camera02", {0, -10, 0}, {0, 0, 0});
     },
     Outcome::VictimLoaded, "not a finite number"},
    {"a camera of zeros",
     [](auto& p) {
         // All 16 values are present and finite, so the checks on count and NaN pass and only the
         // one for a degenerate projection can catch this.
         for (int i = 0; i < 16; ++i)
             p.mutable_camera(0)->mutable_projectionmatrix()->set_values(i, 0);
     },
     Outcome::VictimLoaded, "projection is degenerate"},
    {"a camera without projection", [](auto& p) { p.mutable_camera(0)->clear_projectionmatrix(); },
     Outcome::VictimLoaded, "0 values instead of 16"},
    // Materials and images.
    {"a texture name that climbs out",
     [](auto& p) {
         // The name uses backslashes, so the check for leaving the folder must understand them as
         // separators too.
         ScenePack::TextureMap* map = p.mutable_material(0)->add_texturemap();
         map->set_typename_("Diffuse");
         map->set_texcoordchannel(0);
         map->add_texture("..\\..\\secret.png");
     },
     Outcome::VictimLoaded, "leaves its folder"},
    {"an absolute texture name",
     [](auto& p) {
         ScenePack::TextureMap* map = p.mutable_material(0)->add_texturemap();
         map->set_typename_("Diffuse");
         map->set_texcoordchannel(0);
         map->add_texture("C:\\Windows\\secret.png");
     },
     Outcome::VictimLoaded, "not a relative name"},
    {"a texture-coordinate set out of range",
     [](auto& p) {
         // The set number is outside the usable range, yet only the texture map suffers: the
         // victim has to load all the same.
         ScenePack::TextureMap* map = p.mutable_material(0)->add_texturemap();
         map->set_typename_("Diffuse");
         map->set_texcoordchannel(99);
     },
     Outcome::VictimLoaded, "texture-coordinate set 99"},
    {"a texture of negative size",
     [](auto& p) {
         ScenePack::TextureMap* map = p.mutable_material(0)->add_texturemap();
         map->set_typename_("Diffuse");
         map->set_texcoordchannel(0);
         map->set_width(-5);
     },
     Outcome::VictimLoaded, "asks for a texture of -5"},
    {"material metadata that is not JSON", [](auto& p) { p.mutable_material(0)->set_metadata("[1,"); },
     Outcome::VictimLoaded, "not valid JSON"},
    {"an image without a name", [](auto& p) { p.add_textureimage()->set_data("png"); }, Outcome::VictimLoaded,
     "image has no name"},
};
}

TEST_F(HostilePackTest, EachDamageIsSkippedOrRepairedWithALogLine)
{
    // Numbers the packs so that each case is stored and loaded under a name of its own.
    int n = 0;
    for (const HostilePackCase& c : kCases)
    {
        ScenePack::Scene pack = BasePack();
        c.damage(pack);
        const std::string name = "Hostile" + std::to_string(n++) + ".SSS";
        // The partial form of serialization does not insist on required fields, which matters
        // because some cases remove fields. The check looks at Good first, then at the expected
        // fate of Victim. Its walk from each object up through the parents can only finish if no
        // loop of parents was left in the scene.
        const std::string log = LoadWithoutLeak(name, pack.SerializePartialAsString(), [&](Scene& scene) {
            EXPECT_NE(scene.FindGeomObject("Good"), nullptr) << c.what;
            EXPECT_EQ(scene.FindGeomObject("Victim") != nullptr, c.outcome == Outcome::VictimLoaded) << c.what;
            // Nothing that stays in the scene points outside it.
            for (const auto& [objectName, object] : scene.GetObjects())
                for (const Object* at = object->GetParent(); at; at = at->GetParent())
                    ASSERT_TRUE(at == scene.GetRoot() || scene.GetObjects().count(at->GetName())) << c.what;
        });
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\n" << log;
    }
}

TEST_F(HostilePackTest, ANameAlreadyInTheSceneIsRefusedAndFreed)
{
    m_storage.Add("Base.SSS", BasePack().SerializeAsString());
    Scene scene(nullptr);
    scene.Load("Base.SSS", nullptr);
    // Remembered to show that the refused camera of the second pack does not replace the current
    // one.
    Camera* camera = scene.GetCurrentCamera();
    // The second pack repeats Good, Victim and Camera01 and adds one new object whose parent is
    // among the refused names.
    ScenePack::Scene again = BasePack();
    *again.add_geomobject() = BoxObject("Child", {0, 0, 0}, {1, 1, 1}, "Victim");
    m_storage.Add("Again.SSS", again.SerializeAsString());
    // Capturing starts after the first load, so the message found below belongs to the second.
    TestSupport::LogCapture log;
    scene.Load("Again.SSS", nullptr);
    EXPECT_NE(log.Text().find("ERROR: object \"Victim\" already exists in the scene!"), std::string::npos);
    // The new child hangs under the object the scene already had.
    ASSERT_NE(scene.FindGeomObject("Child"), nullptr);
    EXPECT_EQ(scene.FindGeomObject("Child")->GetParent(), scene.FindGeomObject("Victim"));
    EXPECT_EQ(scene.GetCurrentCamera(), camera);
    // Good, Victim, Camera01 and Child: the three repeated names have added nothing.
    EXPECT_EQ(scene.GetObjects().size(), 4u);
}

TEST_F(HostilePackTest, TruncatedAndCorruptedPacksLoadWhatTheyCan)
{
    ScenePack::Scene pack = BasePack();
    *pack.add_light() = PackFixtures::PointLight("Lamp", {"Good"});
    // Touching the ambient field creates it, so the pack also contains an environment section for
    // the cuts to run through.
    pack.mutable_environment()->mutable_ambient();
    const std::string bytes = pack.SerializeAsString();
    // Two runs here warm up what the program keeps, which is what allows the loops below to load
    // each damaged pack just once.
    LoadWithoutLeak("Whole.SSS", bytes);
    // Cuts all through a small pack, after the warm-up above.
    for (size_t cut = 0; cut < bytes.size(); cut += 3)
        LoadWithoutLeak("Cut" + std::to_string(cut) + ".SSS", bytes.substr(0, cut), {}, 1);
    // Lengths and counts that lie: bytes all through the pack turned into a
    // huge varint start.
    for (size_t at = 1; at < bytes.size(); at += 37)
    {
        // Each round damages its own copy at one place: offsets 1, 38, 75 and so on.
        std::string lying = bytes;
        // A set top bit says that the number goes on in the next byte, so the bytes behind are
        // drawn into a length or count that was never written. No outcome is demanded beyond
        // surviving the load and giving back the memory.
        lying[at] = static_cast<char>(0xFF);
        LoadWithoutLeak("Lying" + std::to_string(at) + ".SSS", lying, {}, 1);
    }
}

TEST_F(HostilePackTest, TheShippedPackCutShortLoadsWithoutACrash)
{
    Storage::IStorageFile* file = Storage::CMainStorage::Instance()->Open("Clock.SSS");
    ASSERT_NE(file, nullptr);
    // Sized first, since Read writes straight into the string's storage. The cuts below work on
    // this copy, so the file can be closed before any load.
    std::string shipped(file->GetSize(), '\0');
    file->Read(shipped.data(), file->GetSize());
    Storage::CMainStorage::Instance()->Close(file);
    // The cuts range from a single byte to a pack lacking only its last one. The sizes are
    // unsigned, so the pack must be longer than 3000 bytes for the subtraction to hold.
    for (size_t cut : {size_t{1}, size_t{5}, size_t{1000}, shipped.size() / 9, shipped.size() / 3,
                       shipped.size() / 2, shipped.size() - 3000, shipped.size() - 1})
    {
        // Uses the default two runs, as this test has no warm-up load of its own. Even one missing
        // byte has to be reported as a failed parse.
        const std::string log = LoadWithoutLeak("Shipped" + std::to_string(cut) + ".SSS", shipped.substr(0, cut));
        EXPECT_NE(log.find("FAILED to parse scene file"), std::string::npos) << cut;
    }
}
