// The debug overlay on the recording fake device: its vertex kinds and fonts,
// wire shapes, graphs and text, labels, states, queue limits and meshes.
//
// Index of this file:
//   Fixture and readers
//   Vertices and fonts
//   Shapes
//   Graphs and text
//   Labels, states and queues
//   Meshes
#include "Graphics/Overlays/DebugInfo.h"

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Text/PackedFont.h"
#include "OverlayTextFake.h"
#include "Devices/TestDevice.h"
#include "Utils/Log.h"
#include "LogCapture.h"
#include "SteppedTimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;
using testing::ElementsAre;
using testing::HasSubstr;
using namespace TestSupport;

// ---- Fixture and readers ----------------------------------------------------

namespace
{
// What one indexed draw call put on the screen: its FVF, primitive type and
// the vertices in index order, read back from the device's buffers.
template <class Vertex>
struct DrawnPrimitives
{
    DWORD fvf = 0;
    D3DPRIMITIVETYPE type = D3DPT_POINTLIST;
    std::vector<Vertex> vertices;
};

// Replays the recorded calls in order and remembers the last stream, index buffer and FVF, so each
// draw is decoded with the bindings it was issued under. Draws in another FVF are skipped. The
// buffer contents are read here, after the frame, and not at the moment of the draw, so data
// overwritten later in the frame would show up in the earlier draw too.
template <class Vertex>
std::vector<DrawnPrimitives<Vertex>> ReadIndexedDraws(const CTestDevice& device, DWORD fvf)
{
    std::vector<DrawnPrimitives<Vertex>> draws;
    const void* stream = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    const void* indices = nullptr;
    DWORD currentFvf = 0;
    for (const DeviceCall& call : device.Calls())
    {
        if (call.method == "SetStreamSource" && call.object == "Device")
        {
            // The positions follow the arguments of SetStreamSource: stream number, buffer, byte
            // offset, stride.
            stream = call.P(1);
            offset = call.U(2);
            stride = call.U(3);
        }
        else if (call.method == "SetIndices")
            indices = call.P(0);
        else if (call.method == "SetFVF")
            currentFvf = call.U(0);
        else if (call.method == "DrawIndexedPrimitive" && currentFvf == fvf)
        {
            // The record keeps plain const pointers, so the const has to go before the fake buffer
            // behind the interface can be found.
            auto* vb = CFakeVertexBuffer::From(static_cast<IDirect3DVertexBuffer9*>(const_cast<void*>(stream)));
            auto* ib = CFakeIndexBuffer::From(static_cast<IDirect3DIndexBuffer9*>(const_cast<void*>(indices)));
            // With another stride the copies below would mix fields of neighbouring vertices.
            EXPECT_EQ(sizeof(Vertex), stride);
            DrawnPrimitives<Vertex> draw;
            draw.fvf = currentFvf;
            draw.type = static_cast<D3DPRIMITIVETYPE>(call.U(0));
            // This count fits lists, where each primitive has its own indices. A box of 12 lines
            // thus reads 12 x 2 = 24 indices.
            const UINT perPrimitive = draw.type == D3DPT_LINELIST ? 2 : 3;
            const UINT start = call.U(4);
            for (UINT i = 0; i < call.U(5) * perPrimitive; ++i)
            {
                uint32_t index = 0;
                // Indices are four bytes wide, in step with the D3DFMT_INDEX32 buffers that the
                // last test checks.
                std::memcpy(&index, ib->Bytes().data() + (start + i) * 4, 4);
                Vertex vertex;
                // The vertex is found in bytes: index 3 with a stride of 16 and no stream offset
                // starts at byte 48.
                std::memcpy(&vertex, vb->Bytes().data() + offset + index * stride, sizeof(Vertex));
                draw.vertices.push_back(vertex);
            }
            draws.push_back(draw);
        }
    }
    return draws;
}

// Compares component by component, not by distance. A NaN in either vector makes the comparison
// false, so it cannot pass as near.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tolerance = 1e-5f)
{
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

// Builds a fresh overlay on a fake device for each test. The device records the calls and the text
// factory records the fonts and texts, so a test can queue something, render it and read both
// records.
class DebugInfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The buffer managers are singletons that outlive a test. They are destroyed first, so no
        // buffer made on an earlier test's device is reused on this one.
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        device = CTestDevice::CreateFake();
        manager = CRenderStateManager::Instance();
        manager->SetDevice(device.Get());
        fonts = std::make_shared<FakeOverlayTextFactory::Shared>();
        // SmallFont.fnt is the first font tried, so the overlay has one from the start. The
        // overlay keeps the timer's address, and the timer is declared before it so that it lives
        // longer.
        info = std::make_unique<CDebugInfo>(
            manager, std::make_unique<FakeOverlayTextFactory>(fonts, std::set<std::string>{"SmallFont.fnt"}),
            &timer);
        // Drops the calls made during the setup, so the counts in the tests start from zero.
        device->ClearRecord();
    }

    void TearDown() override
    {
        // The overlay goes first, while the device and the managers it works with are still there.
        // The state manager outlives the fixture, so it must let go of the device at the end.
        info.reset();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        manager->SetDevice(nullptr);
    }

    // Render inside a scene, as the frame does.
    void RenderFrame()
    {
        device->BeginScene();
        // Render goes with a separate Clear in the tests that draw several frames; EndFrame does
        // both in one call.
        info->Render();
        device->EndScene();
        EXPECT_THAT(device->Fake()->DrawProblems(), testing::IsEmpty());
    }

    // The three batches are told apart by the order in which the overlay creates them. If that
    // order changes, these indices must change with it; at() throws if a batch is missing.
    FakeOverlayText& Queued() const { return *fonts->batches.at(0); }
    FakeOverlayText& Immediate() const { return *fonts->batches.at(1); }
    FakeOverlayText& Labels() const { return *fonts->batches.at(2); }

    ComPtr<CTestDevice> device;
    CRenderStateManager* manager = nullptr;
    TestSupport::CSteppedTimer timer;
    // Shared with the factory, which moves into the overlay, so its record stays readable from the
    // tests.
    std::shared_ptr<FakeOverlayTextFactory::Shared> fonts;
    std::unique_ptr<CDebugInfo> info;
    const D3DXCOLOR red{1.0f, 0.0f, 0.0f, 1.0f};
};

constexpr DWORD kFvf3D = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr DWORD kFvfScreen = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
}  // namespace

// ---- Vertices and fonts -----------------------------------------------------

TEST(DebugInfoVertices, LayoutOfTheTwoVertexKinds)
{
    // Three floats and a colour make 12 + 4 = 16 bytes; the fourth float of a screen position
    // makes it 20. Direct3D finds the fields by the FVF alone, so padding or an extra member in
    // either struct would shift the colour.
    EXPECT_EQ(16u, sizeof(CDebugInfo::Vertex3D));
    EXPECT_EQ(20u, sizeof(CDebugInfo::ScreenVertex));
    EXPECT_EQ(16u, D3DXGetFVFVertexSize(kFvf3D));
    EXPECT_EQ(20u, D3DXGetFVFVertexSize(kFvfScreen));
}

TEST_F(DebugInfoTest, BatchesUsePointFiltering)
{
    // One entry for each of the queued, immediate and label batches.
    EXPECT_THAT(fonts->pointFiltering, ElementsAre(true, true, true));
}

// Font files in the working folder come first, the small one before the
// other; the product ships none, so the font among its resources follows.
TEST_F(DebugInfoTest, FontsAreTriedFromTheFilesThenFromTheResources)
{
    // One font search: the fonts that can be loaded, the names expected to be tried in order, and
    // whether the failure line is logged.
    struct Case
    {
        std::set<std::string> available;
        std::vector<std::string> tried;
        bool failureLogged;
    };
    const std::string resource = std::string("resource:") + CPackedFont::kShippedResource;
    // Each case takes away the font found in the one before. The search ends at the first hit:
    // with NewFont.fnt there, two names are tried and the resource is left alone.
    const Case cases[] = {
        {{"SmallFont.fnt", "NewFont.fnt", resource}, {"SmallFont.fnt"}, false},
        {{"NewFont.fnt", resource}, {"SmallFont.fnt", "NewFont.fnt"}, false},
        {{resource}, {"SmallFont.fnt", "NewFont.fnt", resource}, false},
        {{}, {"SmallFont.fnt", "NewFont.fnt", resource}, true},
    };
    for (const Case& c : cases)
    {
        // A new capture and a new record for each case keep an earlier log line or load attempt,
        // the fixture's own included, out of the comparison.
        const LogCapture log;
        auto tried = std::make_shared<FakeOverlayTextFactory::Shared>();
        CDebugInfo overlay(manager, std::make_unique<FakeOverlayTextFactory>(tried, c.available), &timer);
        EXPECT_EQ(tried->loadAttempts, c.tried) << c.available.size() << " fonts there";
        EXPECT_EQ(log.Raw().find("CDebugInfo: FAILED to find any fonts\n") != std::string::npos, c.failureLogged)
            << c.available.size() << " fonts there";
    }
}

// ---- Shapes -----------------------------------------------------------------

TEST_F(DebugInfoTest, BoxIsDrawnAsTwelveEdgesBetweenItsCorners)
{
    const D3DXVECTOR3 centre(0, 0, 0);
    const D3DXVECTOR3 size(2, 4, 6);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The size is the full extent, so the corners lie at half of it from the centre: 1, 2 and 3
    // along the axes.
    info->AddBox(&centre, &size, &identity, &red);
    RenderFrame();

    const auto draws = ReadIndexedDraws<CDebugInfo::Vertex3D>(*device.Get(), kFvf3D);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(D3DPT_LINELIST, draws[0].type);
    const auto& v = draws[0].vertices;
    // Twelve edges with two ends each.
    ASSERT_EQ(24u, v.size());
    EXPECT_TRUE(Near(D3DXVECTOR3(-1, -2, 3), v[0].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(-1, 2, 3), v[1].position));
    // Each end must be a corner, whatever its signs. Exact comparison works because the halves are
    // whole numbers and the matrix is the identity. The colour is packed as ARGB.
    for (const auto& vertex : v)
    {
        EXPECT_EQ(1.0f, std::fabs(vertex.position.x));
        EXPECT_EQ(2.0f, std::fabs(vertex.position.y));
        EXPECT_EQ(3.0f, std::fabs(vertex.position.z));
        EXPECT_EQ(0xFFFF0000u, vertex.colour);
    }
    // The last edge joins c7 (+1, -2, -3) to c3 (+1, -2, +3).
    EXPECT_TRUE(Near(D3DXVECTOR3(1, -2, -3), v[22].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(1, -2, 3), v[23].position));
}

TEST_F(DebugInfoTest, BoxCornersTurnWithTheOrientationAndMoveWithTheCentre)
{
    const D3DXVECTOR3 centre(10, 0, 0);
    const D3DXVECTOR3 size(2, 4, 6);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    // The corner is turned first and the centre added afterwards, which gives x = 2 + 10 = 12.
    // Turning the already moved corner (9, -2, 3) would give (2, 9, 3) instead.
    info->AddBox(&centre, &size, &turn, &red);
    // c0 (-1, -2, 3) turned a quarter around z is (2, -1, 3).
    EXPECT_TRUE(Near(D3DXVECTOR3(12, -1, 3), info->GetLines().GetVertices()[0].position));
}

// The arrow's width needs a vector at right angles to its direction. A cross product with the z
// axis would vanish for this arrow, so the y axis has to serve.
TEST_F(DebugInfoTest, ArrowAlongZTakesTheSecondAxisAndEndsOneUnitPastItsEnd)
{
    const D3DXVECTOR3 from(0, 0, 0);
    const D3DXVECTOR3 to(0, 0, 5);
    info->AddArrow(&from, &to, &red);
    RenderFrame();

    const auto draws = ReadIndexedDraws<CDebugInfo::Vertex3D>(*device.Get(), kFvf3D);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(D3DPT_TRIANGLELIST, draws[0].type);
    const auto& v = draws[0].vertices;
    // The head takes the first six vertices, with its tip at v[2] and v[5]; the shaft starts at
    // v[6].
    ASSERT_EQ(18u, v.size()) << "six triangles";
    // u = d x (0, 1, 0) = (-1, 0, 0); the head's first triangle spans u.
    EXPECT_TRUE(Near(D3DXVECTOR3(0.5f, 0, 5), v[0].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(-0.5f, 0, 5), v[1].position));
    // The head's base sits at the given end, z = 5, and the tip one unit further, at 6.
    EXPECT_TRUE(Near(D3DXVECTOR3(0, 0, 6), v[2].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(0, 0, 6), v[5].position));
    // The shaft is 2 x 0.099999994 wide.
    EXPECT_TRUE(Near(D3DXVECTOR3(0.099999994f, 0, 0), v[6].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(-0.099999994f, 0, 5), v[8].position));
}

TEST_F(DebugInfoTest, WireShapesQueueTheirLineCounts)
{
    const D3DXVECTOR3 centre(1, 2, 3);
    const D3DXVECTOR3 up(0, 0, 1);
    struct Case
    {
        const char* name;
        std::function<void()> add;
        uint32_t lines;
    };
    // The sphere's 120 lines are three times the circle's 40. A grid has one more line than cells
    // each way, (2 + 1) + (3 + 1) = 7, but a zero count in one direction queues nothing at all,
    // not even the other direction's lines.
    const std::vector<Case> cases = {
        {"circle", [&] { info->AddCircle(&centre, &up, 2.0f, &red); }, 40},
        {"sphere", [&] { info->AddSphere(&centre, 2.0f, &red); }, 120},
        {"cone", [&] { info->AddCone(&centre, &up, 3.0f, 1.0f, &red); }, 40},
        {"cylinder", [&] { info->AddCylinder(&centre, &up, 3.0f, 1.0f, false, false, &red, 0.0f); }, 240},
        {"cylinder with spokes", [&] { info->AddCylinder(&centre, &up, 3.0f, 1.0f, true, true, &red, 0.0f); }, 400},
        {"grid 2 x 3", [&] { info->AddGrid(&centre, 4.0f, 6.0f, 2, 3, &red); }, 7},
        {"grid without columns", [&] { info->AddGrid(&centre, 4.0f, 6.0f, 0, 3, &red); }, 0},
        {"light marker", [&] { info->AddLightMarker(&centre, 2.0f, &red); }, 12},
        {"aligned box", [&] { info->AddAlignedBox(&centre, 1, 2, 3, &red); }, 12},
    };
    for (const Case& c : cases)
    {
        // Without this the counts of the earlier shapes would add up.
        info->Clear();
        c.add();
        // Lines share no vertices, so each adds two vertices and two indices: the grid's 7 lines
        // give 14 of both.
        EXPECT_EQ(2 * c.lines, info->GetLines().GetVertexCount()) << c.name;
        EXPECT_EQ(2 * c.lines, info->GetLines().GetIndexCount()) << c.name;
    }
}

TEST_F(DebugInfoTest, CirclePointsLieOnTheRingAroundTheNormal)
{
    const D3DXVECTOR3 centre(1, 2, 3);
    // The normal takes each axis in turn, because a ring built from a fixed reference axis would
    // collapse when the normal is parallel to it.
    for (const D3DXVECTOR3& normal : {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)})
    {
        info->Clear();
        info->AddCircle(&centre, &normal, 2.0f, &red);
        const auto& v = info->GetLines().GetVertices();
        for (const auto& vertex : v)
        {
            const D3DXVECTOR3 offset = vertex.position - centre;
            // The length keeps a point at the radius, and the zero dot product keeps it in the
            // plane; together they put it on the ring.
            EXPECT_NEAR(2.0f, D3DXVec3Length(&offset), 1e-5f);
            EXPECT_NEAR(0.0f, D3DXVec3Dot(&offset, &normal), 1e-5f);
        }
        // Consecutive segments join, and the ring closes.
        for (std::size_t i = 1; i + 1 < v.size(); i += 2)
            EXPECT_TRUE(Near(v[i].position, v[i + 1].position));
        // The last point comes after a full turn, so its rounding gets ten times the usual
        // tolerance.
        EXPECT_TRUE(Near(v.front().position, v.back().position, 1e-4f));
    }
}

TEST_F(DebugInfoTest, GridLinesAreSpacedEvenlyAroundTheCentre)
{
    const D3DXVECTOR3 centre(0, 0, 5);
    info->AddGrid(&centre, 4.0f, 6.0f, 2, 3, &red);
    const auto& v = info->GetLines().GetVertices();
    // Columns at x = -2, 0, 2 from y -3 to 3; rows at y = -3, -1, 1, 3.
    EXPECT_TRUE(Near(D3DXVECTOR3(-2, -3, 5), v[0].position));
    // The spacing is the size divided by the count, 4 / 2 = 2 across and 6 / 3 = 2 along y.
    EXPECT_TRUE(Near(D3DXVECTOR3(-2, 3, 5), v[1].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(2, -3, 5), v[4].position));
    // The three columns fill v[0] to v[5], so v[6] starts the first row and v[8] the second, at y
    // = -3 + 2 = -1.
    EXPECT_TRUE(Near(D3DXVECTOR3(-2, -1, 5), v[8].position));
    EXPECT_TRUE(Near(D3DXVECTOR3(2, -1, 5), v[9].position));
}

// ---- Graphs and text --------------------------------------------------------

TEST_F(DebugInfoTest, ScreenLinesAndGraphs)
{
    info->AddGraphValue("fps", 1.0f);
    info->AddGraphValue("fps", 2.0f);
    info->AddGraphValue("fps", 3.0f);
    const D3DXCOLOR frame(0, 1, 0, 1);
    info->DrawGraph(10, 20, 50, 30, "fps", 2.0f, &red, &frame);
    RenderFrame();

    const auto draws = ReadIndexedDraws<CDebugInfo::ScreenVertex>(*device.Get(), kFvfScreen);
    ASSERT_EQ(1u, draws.size());
    const auto& v = draws[0].vertices;
    // Three value lines and four frame edges, all in one draw call.
    ASSERT_EQ(2u * (3 + 4), v.size());
    // mid = (30 - 2) / 2 + 20 + 1 = 35; the newest value at x = 10 + 50 - 2.
    EXPECT_EQ(58.0f, v[0].x);
    EXPECT_EQ(35.0f, v[0].y);
    EXPECT_EQ(29.0f, v[1].y) << "35 - 2 x 3";
    // The next older value stands one pixel further left, and its line ends at 35 - 2 x 2 = 31.
    EXPECT_EQ(57.0f, v[2].x);
    EXPECT_EQ(31.0f, v[3].y);
    // Screen vertices are already transformed: depth 0 puts them in front and an rhw of 1 leaves
    // them undistorted.
    EXPECT_EQ(0.0f, v[0].z);
    EXPECT_EQ(1.0f, v[0].rhw);
    EXPECT_EQ(0xFFFF0000u, v[0].colour);
    // The frame's first edge along the top.
    EXPECT_EQ(10.0f, v[6].x);
    EXPECT_EQ(20.0f, v[6].y);
    EXPECT_EQ(60.0f, v[7].x);
    EXPECT_EQ(0xFF00FF00u, v[7].colour);
    ASSERT_EQ(1u, Queued().drawnItems.size());
    EXPECT_EQ("fps", Queued().drawnItems[0].at(0).text);
    // The name sits one pixel inside the frame's top left corner (10, 20).
    EXPECT_EQ(D3DXVECTOR2(11, 21), Queued().drawnItems[0].at(0).position);
}

TEST_F(DebugInfoTest, NarrowGraphDrawsOnlyItsFrameAndName)
{
    info->AddGraphValue("g", 5.0f);
    info->DrawGraph(0, 0, 2, 10, "g", 1.0f, &red, &red);
    // At a width of 2 the newest value would fall at x = 0 + 2 - 2 = 0, on the frame itself, so
    // its line is left out and four edges with 8 vertices remain.
    EXPECT_EQ(8u, info->GetScreenLines().GetVertexCount());
    ASSERT_EQ(1u, Queued().items.size());
}

TEST_F(DebugInfoTest, GraphHistoryIsBounded)
{
    // Ten more values than the history holds. Counting starts at 0, so the last one added is the
    // limit plus 9.
    for (std::size_t i = 0; i < CDebugInfo::kMaxGraphValues + 10; ++i)
        info->AddGraphValue("g", static_cast<float>(i));
    const std::vector<float>* values = info->GetGraph("g");
    ASSERT_NE(nullptr, values);
    EXPECT_EQ(CDebugInfo::kMaxGraphValues, values->size());
    EXPECT_EQ(static_cast<float>(CDebugInfo::kMaxGraphValues + 9), values->back()) << "the newest value is kept";
}

TEST_F(DebugInfoTest, ConsoleLinesStackAndGetABackground)
{
    info->SetConsoleLayout(30, 100, 20);
    info->ConsolePrint("one");
    info->ConsolePrint("three");
    info->ConsolePrint("two");
    // The layout starts at y 100 with 20 for each line, so three lines move the cursor to 100 + 3
    // x 20 = 160 and the third is printed at 140.
    EXPECT_EQ(160, info->GetConsoleCurrentY());
    // The fake font is 10 wide for each character, so "three" takes 5 x 10.
    EXPECT_EQ(50, info->GetConsoleWidth()) << "the widest line";
    ASSERT_EQ(3u, Queued().items.size());
    EXPECT_EQ(D3DXVECTOR2(30, 140), Queued().items[2].position);
    EXPECT_EQ(D3DXCOLOR(1, 1, 1, 1), Queued().items[2].colour);

    RenderFrame();
    EXPECT_EQ(1u, device->Count("DrawPrimitiveUP")) << "the console background";

    info->Clear();
    EXPECT_EQ(100, info->GetConsoleCurrentY());
    // Drops the first frame's calls, so the zero below speaks for the second frame alone.
    device->ClearRecord();
    RenderFrame();
    EXPECT_EQ(0u, device->Count("DrawPrimitiveUP")) << "no console line, no background";
}

TEST_F(DebugInfoTest, ImmediateTextIsDrawnAtOnceAlone)
{
    info->PrintText(5, 6, "queued", &red, false);
    info->PrintText(7, 8, "first", &red, true);
    info->PrintText(9, 10, "second", &red, true);
    // The two immediate calls each cause a draw of their own. The second draw holds one item, so
    // "first" had left the batch by then, and the queued text still waits for Render.
    ASSERT_EQ(2, Immediate().draws);
    ASSERT_EQ(1u, Immediate().drawnItems[1].size());
    EXPECT_EQ("second", Immediate().drawnItems[1][0].text);
    EXPECT_EQ(1.0f, Immediate().drawnItems[1][0].scale);
    EXPECT_EQ(0, Queued().draws);
    EXPECT_EQ(1u, Queued().items.size());

    info->PrintTextAligned(100, 50, 1.0f, 0.5f, "abc", &red, false);
    // The alignment factors shift the text by parts of its size. "abc" is 30 wide and 20 high in
    // the fake font, so x = 100 - 1.0 x 30 = 70 and y = 50 - 0.5 x 20 = 40.
    EXPECT_EQ(D3DXVECTOR2(70, 40), Queued().items.back().position);
}

TEST_F(DebugInfoTest, TimedMessageIsPrintedUntilItsTimeRunsOut)
{
    info->SetConsoleLayout(0, 0, 20);
    info->AddTimedMessage(0.5f, "saved %d", 3);
    timer.frameTime = 0.2;
    std::vector<std::size_t> printed;
    for (int frame = 0; frame < 4; ++frame)
    {
        RenderFrame();
        // The queued batch must be drawn even in a frame without text; otherwise back() would
        // still show the previous frame's draw.
        printed.push_back(Queued().drawnItems.back().size());
        // Clear removes the printed line but not the timed message behind it, so the next frame
        // prints it anew if time is left.
        info->Clear();
    }
    // The frame's time is taken off before printing: 0.5 s leaves 0.3 and then 0.1, and the third
    // frame brings it to -0.1, so nothing is printed.
    EXPECT_THAT(printed, ElementsAre(1u, 1u, 0u, 0u));
    EXPECT_TRUE(info->GetTimedMessages().empty());
    EXPECT_EQ("saved 3", Queued().drawnItems[0][0].text);
}

// ---- Labels, states and queues ----------------------------------------------

TEST_F(DebugInfoTest, LabelsAreProjectedAndHiddenBehindTheCamera)
{
    D3DVIEWPORT9 viewport{0, 0, 64, 64, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    D3DXMATRIX view;
    D3DXMATRIX projection;
    const D3DXVECTOR3 eye(0, 0, -10);
    const D3DXVECTOR3 at(0, 0, 0);
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    // The transforms are set through the state manager that the overlay was given, not on the
    // device directly.
    manager->SetTransform(D3DTS_VIEW, &view);
    manager->SetTransform(D3DTS_PROJECTION, &projection);
    info->SetConsoleLayout(0, 0, 20);

    const D3DXVECTOR3 inFront(0, 0, 0);
    // The camera stands at z = -10 and looks towards +z, so this point is 10 units behind it.
    const D3DXVECTOR3 behind(0, 0, -20);
    info->AddLabel(&inFront, "top\nbottom", &red, 2.0f);
    info->AddLabel(&behind, "hidden", &red, 1.0f);
    RenderFrame();

    ASSERT_EQ(1, Labels().draws);
    const auto& drawn = Labels().drawnItems[0];
    // Both items belong to the first label, which is split at the line break; the hidden one adds
    // none.
    ASSERT_EQ(2u, drawn.size());
    EXPECT_EQ("top", drawn[0].text);
    EXPECT_EQ(D3DXVECTOR2(32, 32), drawn[0].position) << "the centre of the viewport";
    EXPECT_EQ(2.0f, drawn[0].scale);
    EXPECT_EQ("bottom", drawn[1].text);
    // The second line is 20 lower, the console's line height. The label's scale of 2 does not
    // stretch that step: 32 + 20 = 52.
    EXPECT_EQ(D3DXVECTOR2(32, 52), drawn[1].position) << "one console line lower";
}

TEST_F(DebugInfoTest, RenderLeavesStatesAsItFoundThem)
{
    const D3DXVECTOR3 a(0, 0, 0);
    const D3DXVECTOR3 b(1, 1, 1);
    // A line and a triangle put both kinds of mesh to work, which makes the two indexed draws
    // counted below. The triangle may have no area, because the fake only records the call.
    info->AddLine(&a, &b, &red);
    info->AddTriangle(&a, &b, &b, &red);
    const DWORD blend = manager->GetRenderState(D3DRS_ALPHABLENDENABLE);
    const DWORD cull = manager->GetRenderState(D3DRS_CULLMODE);
    RenderFrame();
    // Level zero means that each state block opened during the frame was closed again.
    EXPECT_EQ(0u, manager->GetStateLevel());
    EXPECT_EQ(blend, manager->GetRenderState(D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(cull, manager->GetRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(2u, device->Count("DrawIndexedPrimitive"));
    // The world matrix is the identity while the overlay draws.
    bool identityWorld = false;
    for (const DeviceCall& call : device->Calls("SetTransform"))
    {
        if (call.U(0) == D3DTS_WORLD)
        {
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            // Each world transform overwrites the result, so the last one set decides. The
            // comparison goes by bytes, so a -0.0 in the matrix would count as different.
            identityWorld = std::memcmp(&call.As<D3DMATRIX>(1), &identity, sizeof(D3DMATRIX)) == 0;
        }
    }
    EXPECT_TRUE(identityWorld);
}

TEST_F(DebugInfoTest, ClearEmptiesTheFrameQueuesButKeepsGraphsAndTimedMessages)
{
    const D3DXVECTOR3 a(0, 0, 0);
    const D3DXVECTOR2 s(0, 0);
    info->SetConsoleLayout(0, 40, 10);
    info->AddLine(&a, &a, &red);
    info->AddScreenLine(&s, &s, &red);
    info->AddTriangle(&a, &a, &a, &red);
    info->AddLabel(&a, "label", &red, 1.0f);
    info->AddMessage("message %s", "one");
    info->AddTimedMessage(5.0f, "timed");
    info->AddGraphValue("graph", 1.0f);
    info->ConsolePrint("line");
    EXPECT_TRUE(info->HasMessages());
    EXPECT_THAT(info->GetMessages(), ElementsAre("message one"));

    // EndFrame stands in for a separate Clear here. Five seconds are enough to keep the timed
    // message alive through it.
    info->EndFrame();
    EXPECT_EQ(0u, info->GetLines().GetVertexCount());
    EXPECT_EQ(0u, info->GetScreenLines().GetIndexCount());
    EXPECT_EQ(0u, info->GetTriangles().GetVertexCount());
    EXPECT_TRUE(info->GetLabels().empty());
    EXPECT_FALSE(info->HasMessages());
    EXPECT_TRUE(Queued().items.empty());
    // The console's cursor returns to the start of its layout, not to 0.
    EXPECT_EQ(40, info->GetConsoleCurrentY());
    EXPECT_EQ(1u, info->GetTimedMessages().size());
    // Graphs collect values over many frames, so emptying them each frame would leave one value to
    // draw.
    EXPECT_NE(nullptr, info->GetGraph("graph"));
}

TEST_F(DebugInfoTest, QueuesStopGrowingWhenNobodyClearsThem)
{
    const D3DXVECTOR3 a(0, 0, 0);
    const LogCapture capture;
    // Each queue is offered five items more than it holds, so fifteen are turned away in all.
    for (std::size_t i = 0; i < CDebugInfo::kMaxQueuedItems + 5; ++i)
    {
        info->AddMessage("m");
        info->AddLabel(&a, "l", &red, 1.0f);
        info->AddTimedMessage(1.0f, "t");
    }
    EXPECT_EQ(CDebugInfo::kMaxQueuedItems, info->GetMessages().size());
    EXPECT_EQ(CDebugInfo::kMaxQueuedItems, info->GetLabels().size());
    EXPECT_EQ(CDebugInfo::kMaxQueuedItems, info->GetTimedMessages().size());
    const std::string log = capture.Raw();
    // The same first and last position rules out a second notice, so a full queue cannot flood the
    // log on every call.
    EXPECT_EQ(log.find("queue full"), log.rfind("queue full")) << "logged once";

    info->Clear();
    // A full queue is not closed for good: after Clear it takes items again.
    info->AddMessage("room again");
    EXPECT_EQ(1u, info->GetMessages().size());
}

TEST_F(DebugInfoTest, MessagesAreCutAt2046Characters)
{
    const std::string longText(3000, 'x');
    // The long text goes in as an argument, so the limit applies to the formatted result and not
    // to the format string.
    info->AddMessage("%s", longText.c_str());
    info->AddTimedMessage(1.0f, "%s", longText.c_str());
    EXPECT_EQ(2046u, info->GetMessages().front().size());
    EXPECT_EQ(2046u, info->GetTimedMessages().front().text.size());
}

// ---- Meshes -----------------------------------------------------------------

TEST_F(DebugInfoTest, EmptyMeshesDrawNothing)
{
    RenderFrame();
    EXPECT_EQ(0u, device->Count("DrawIndexedPrimitive"));
}

// The spare fifth keeps small increases from needing a new buffer each time.
TEST_F(DebugInfoTest, MeshCapacityGrowsByAFifthAndNeverShrinks)
{
    CDebugInfo::LineMesh mesh(manager);
    struct Step
    {
        int32_t request;
        int32_t capacity;
    };
    // The fifth is rounded down: 10 + 2 = 12 and 13 + 2 = 15. A request of 12 fits exactly and
    // changes nothing, and 5 leaves the capacity at 15.
    for (const Step& step : {Step{10, 12}, Step{12, 12}, Step{13, 15}, Step{5, 15}})
    {
        mesh.Reserve(step.request, step.request);
        EXPECT_EQ(step.capacity, mesh.GetVertexCapacity()) << step.request;
        EXPECT_EQ(step.capacity, mesh.GetIndexCapacity()) << step.request;
    }
}

TEST_F(DebugInfoTest, MeshBuffersAreDynamicWriteOnlyAndSized)
{
    const D3DXVECTOR3 a(0, 0, 0);
    for (int i = 0; i < 5; ++i)
        info->AddLine(&a, &a, &red);
    RenderFrame();
    const auto created = device->Calls("CreateVertexBuffer");
    // Five lines share one vertex buffer, and the meshes left empty create none.
    ASSERT_EQ(1u, created.size());
    // The contents are rewritten as the queues change, which a dynamic buffer is meant for;
    // write-only means that the overlay must not read them back.
    EXPECT_EQ(static_cast<uint32_t>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), created[0].U(1));
    const auto indices = device->Calls("CreateIndexBuffer");
    ASSERT_EQ(1u, indices.size());
    EXPECT_EQ(static_cast<uint32_t>(D3DFMT_INDEX32), indices[0].U(2));
}
