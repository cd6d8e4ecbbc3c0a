// The shipped scene on a real device: loaded from the program's resources
// with its textures and materials, and drawn from Camera01 into the back
// buffer, where it must stand as the content tool's own preview shows it.
#include "Devices/ManagedRealDevice.h"
#include "LogCapture.h"
#include "RecordingProgress.h"
#include "Scene/Scene.h"
#include "ScopedEffectManager.h"
#include "Storage/Storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
bool HasErrorLine(const std::string& log)
{
    for (const char* word : {"FAILED", "ERROR", "Error", "error"})
        if (log.find(word) != std::string::npos)
            return true;
    return false;
}

class ShippedSceneTest : public TestSupport::CManagedRealDeviceTest
{
protected:
    static constexpr UINT kPictureWidth = 480;
    static constexpr UINT kPictureHeight = 270;

    ShippedSceneTest() : CManagedRealDeviceTest(kPictureWidth, kPictureHeight) {}

    // The effects come from the program's own effect files, which the test
    // program carries as the renderer does; a fresh effect manager lists them.
    void SetUp() override
    {
        CManagedRealDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_effectManager.emplace(Storage::CMainStorage::Instance());
    }
    void TearDown() override
    {
        m_scene.reset();
        m_effectManager.reset();
        CManagedRealDeviceTest::TearDown();
    }

    std::unique_ptr<Scene> m_scene;
    std::optional<TestSupport::CScopedEffectManager> m_effectManager;
};
}

TEST_F(ShippedSceneTest, LoadsWithEveryItemReportedAndNoErrorLine)
{
    TestSupport::LogCapture log;
    m_scene = std::make_unique<Scene>(Device());
    RecordingProgress progress;
    EXPECT_EQ(m_scene->ParseSceneFile("Clock.SSS"), 176u);
    m_scene->Load("Clock.SSS", &progress);
    EXPECT_FALSE(HasErrorLine(log.Text())) << log.Text();
    ASSERT_EQ(progress.calls.size(), 176u);
    for (uint32_t i = 0; i < 176; ++i)
        ASSERT_EQ(progress.calls[i], std::make_pair(i, 176u));
    EXPECT_EQ(m_scene->GetObjects().size(), 72u);  // 68 geometry objects and 4 cameras
    EXPECT_EQ(m_scene->GetMaterialCount(), 52u);
    ASSERT_NE(m_scene->GetCurrentCamera(), nullptr);
    EXPECT_EQ(m_scene->GetCurrentCamera()->GetName(), "Camera01");
    EXPECT_EQ(m_scene->GetName(), "Clock.SSS");
    // Every node hangs under the root, directly or through its parents.
    for (const auto& [name, object] : m_scene->GetObjects())
    {
        const Object* top = object;
        while (top->GetParent() && top->GetParent() != m_scene->GetRoot())
            top = top->GetParent();
        EXPECT_EQ(top->GetParent(), m_scene->GetRoot()) << name;
    }
}

namespace
{
// The picture's mean colour over square cells, as 0..1 floats per channel.
struct CellMeans
{
    UINT columns = 0, rows = 0;
    std::vector<D3DXVECTOR3> means;
    const D3DXVECTOR3& At(UINT column, UINT row) const { return means[row * columns + column]; }
};

CellMeans MeansOf(const TestSupport::Pixels& pixels, UINT cell)
{
    CellMeans cells;
    cells.columns = pixels.width / cell;
    cells.rows = pixels.height / cell;
    for (UINT row = 0; row < cells.rows; ++row)
        for (UINT column = 0; column < cells.columns; ++column)
        {
            D3DXVECTOR3 sum(0, 0, 0);
            for (UINT y = row * cell; y < (row + 1) * cell; ++y)
                for (UINT x = column * cell; x < (column + 1) * cell; ++x)
                {
                    const DWORD c = pixels.Rgb(x, y);
                    sum += D3DXVECTOR3(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f);
                }
            cells.means.push_back(sum / static_cast<float>(cell * cell));
        }
    return cells;
}

// How many cells of two pictures agree in mean colour (within 0.12 on every
// channel), with a map of the cells that do not; `shift` moves the second
// picture to the right by that many cells.
size_t AgreeingCells(const CellMeans& a, const CellMeans& b, int shift, std::string* map = nullptr)
{
    size_t agreeing = 0;
    for (UINT row = 0; row < a.rows; ++row)
    {
        for (UINT column = 0; column < a.columns; ++column)
        {
            const int other = static_cast<int>(column) - shift;
            bool agrees = false;
            if (other >= 0 && other < static_cast<int>(b.columns))
            {
                const D3DXVECTOR3 d = a.At(column, row) - b.At(static_cast<UINT>(other), row);
                agrees = std::fabs(d.x) < 0.12f && std::fabs(d.y) < 0.12f && std::fabs(d.z) < 0.12f;
            }
            agreeing += agrees;
            if (map)
                *map += agrees ? '.' : 'X';
        }
        if (map)
            *map += '\n';
    }
    return agreeing;
}

// Mean absolute colour difference (0..1) of two pictures over a rectangle.
float Difference(const TestSupport::Pixels& a, const TestSupport::Pixels& b, const RECT& area)
{
    float sum = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
        {
            const DWORD p = a.Rgb(x, y), q = b.Rgb(x, y);
            for (int shift : {0, 8, 16})
                sum += std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) / 255.0f;
        }
    return sum / (3.0f * (area.right - area.left) * (area.bottom - area.top));
}

// The content tool's preview, from the test program's resources.
TestSupport::Pixels ReadPreview(IDirect3DDevice9* device, UINT width, UINT height)
{
    TestSupport::Pixels pixels;
    Storage::IStorageFile* file = Storage::CMainStorage::Instance()->Open("PREVIEW_CAMERA01");
    if (!file)
        return pixels;
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), file->GetSize());
    Storage::CMainStorage::Instance()->Close(file);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface,
                                                   nullptr)) ||
        FAILED(D3DXLoadSurfaceFromFileInMemory(surface.Get(), nullptr, nullptr, bytes.data(),
                                               static_cast<UINT>(bytes.size()), nullptr, D3DX_FILTER_NONE, 0,
                                               nullptr)))
        return pixels;
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return pixels;
    pixels.width = width;
    pixels.height = height;
    for (UINT y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        pixels.values.insert(pixels.values.end(), row, row + width);
    }
    surface->UnlockRect();
    return pixels;
}
}

TEST_F(ShippedSceneTest, DrawsTheClockFromCamera01WhereTheContentToolDoes)
{
    m_scene = std::make_unique<Scene>(Device());
    m_scene->Load("Clock.SSS", nullptr);

    // What the clock does to the scene before its first frame: occluder
    // meshes out, shadows multiplying, glowing numerals adding, one ambient.
    // Taken out of the scene, they are ours to free (after the test, while
    // the scene they hang in still stands).
    struct Removed
    {
        std::vector<GeomObject*> objects;
        ~Removed()
        {
            for (GeomObject* object : objects)
            {
                if (object->GetParent())
                    object->GetParent()->RemoveChild(object);
                delete object;
            }
        }
    } removed;
    for (GeomObject* object : m_scene->FindNodes(".*occ.*"))
        removed.objects.push_back(object);
    for (GeomObject* object : removed.objects)
        m_scene->RemoveObject(object);
    for (GeomObject* shadow : m_scene->FindNodes("(.*[sS]had.*)|(Wheel_center02)"))
    {
        shadow->SetSrcBlend(D3DBLEND_DESTCOLOR);
        shadow->SetDestBlend(D3DBLEND_SRCCOLOR);
        shadow->SetAmbient(0xFFFFFFFF);
        shadow->SetZWriteEnable(FALSE);
    }
    for (GeomObject* glow : m_scene->FindNodes("Cifra_glow\\d\\d"))
    {
        glow->SetSrcBlend(D3DBLEND_SRCALPHA);
        glow->SetDestBlend(D3DBLEND_ONE);
    }
    Camera* camera = m_scene->FindCamera("Camera01");
    ASSERT_NE(camera, nullptr);
    camera->SetAspectRatio(static_cast<float>(kPictureWidth) / kPictureHeight);
    m_scene->SetCurrentCamera(camera);

    TestSupport::LogCapture log;
    Manager().SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    m_scene->Render();
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
    EXPECT_FALSE(HasErrorLine(log.Text())) << log.Text();
    const TestSupport::Pixels drawn = ReadBackBuffer();
    const TestSupport::Pixels preview = ReadPreview(Device(), kPictureWidth, kPictureHeight);
    ASSERT_EQ(preview.values.size(), static_cast<size_t>(kPictureWidth) * kPictureHeight)
        << "the test program carries no preview";

    // Not empty: most of the picture is covered (the wall fills the frame).
    const size_t covered = std::count_if(drawn.values.begin(), drawn.values.end(),
                                         [](DWORD c) { return (c & 0x00FFFFFF) != 0; });
    EXPECT_GT(covered, drawn.values.size() * 9 / 10);

    // The clock stands where the tool's picture has it: cell by cell the
    // mean colours agree, the dial, the ring, the pendulum and the wall alike;
    // the same pictures a few cells apart do not.
    constexpr UINT kCell = 15;
    const CellMeans ours = MeansOf(drawn, kCell), theirs = MeansOf(preview, kCell);
    std::string map;
    const size_t agreeing = AgreeingCells(ours, theirs, 0, &map);
    EXPECT_GE(agreeing, ours.means.size() * 9 / 10) << "cells that differ from the preview:\n" << map;
    EXPECT_LT(AgreeingCells(ours, theirs, 2), ours.means.size() * 9 / 10);
    std::printf("Cells agreeing with the preview: %zu of %zu (%zu two cells off)\n", agreeing, ours.means.size(),
                AgreeingCells(ours, theirs, 2));

    // The hands point up from the dial's centre in both pictures: without
    // them the strip above the centre changes, and it then looks less like
    // the tool's picture.
    const RECT strip = {236, 35, 249, 95};
    for (GeomObject* hand : m_scene->FindNodes(".*(hour|min|sec).*"))
        hand->SetVisible(false, false);
    ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(Device()->BeginScene(), D3D_OK);
    m_scene->Render();
    ASSERT_EQ(Device()->EndScene(), D3D_OK);
    const TestSupport::Pixels handless = ReadBackBuffer();
    const float withHands = Difference(drawn, preview, strip), withoutHands = Difference(handless, preview, strip);
    std::printf("Hand strip: %.3f from the preview with hands, %.3f without; hands change it by %.3f\n", withHands,
                withoutHands, Difference(drawn, handless, strip));
    EXPECT_GT(Difference(drawn, handless, strip), 0.05f);
    EXPECT_LT(withHands, withoutHands);
}
