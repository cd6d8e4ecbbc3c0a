#pragma once

#include "Graphics/Text/OverlayText.h"
#include "Graphics/Overlays/SimpleMesh.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CRenderStateManager;

// The on-screen debug overlay. Scene code queues coloured 3D lines, triangles
// and wireframe shapes, screen lines and graphs, texts, labels anchored at 3D
// points, console lines and timed messages; Render draws them all in one pass
// after the scene, Clear empties the queues for the next frame (EndFrame does
// both). Every queue has a ceiling, so a program that forgets to clear loses
// the newest items instead of growing without bound.
//
// Main thread only.
class CDebugInfo
{
public:
    struct Vertex3D
    {
        D3DXVECTOR3 position;
        D3DCOLOR colour;
    };
    struct ScreenVertex
    {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    using LineMesh = SimpleMesh<Vertex3D, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using ScreenLineMesh = SimpleMesh<ScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using TriangleMesh = SimpleMesh<Vertex3D, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;

    struct Label
    {
        D3DXVECTOR3 position;
        std::string text;
        D3DXCOLOR colour;
        float scale;
    };
    struct TimedMessage
    {
        float remaining;
        std::string text;
    };

    // Ceilings of the queues between two clears, and of a graph's history.
    static constexpr std::size_t kMaxQueuedVertices = 1u << 20;
    static constexpr std::size_t kMaxQueuedItems = 1u << 14;
    static constexpr std::size_t kMaxGraphValues = 4096;

    // The singleton, created on first use over the program's fonts.
    static CDebugInfo* Instance();
    // Replaces the singleton (destroying the older one); null just destroys it.
    static void SetInstance(std::unique_ptr<CDebugInfo> instance);

    // timeSource drives the timed messages (the global timer in the program).
    CDebugInfo(CRenderStateManager* manager, std::unique_ptr<IOverlayTextFactory> fonts, CTimer* timeSource);
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    void AddLine(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXCOLOR* colour);
    void AddScreenLine(const D3DXVECTOR2* from, const D3DXVECTOR2* to, const D3DXCOLOR* colour);
    void AddTriangle(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c, const D3DXCOLOR* colour);

    void AddBox(const D3DXVECTOR3* centre, const D3DXVECTOR3* size, const D3DXMATRIX* orientation,
                const D3DXCOLOR* colour);
    void AddBoxEdges(const D3DXVECTOR3* corners, const D3DXCOLOR* colour);
    void AddAlignedBox(const D3DXVECTOR3* centre, float width, float height, float depth, const D3DXCOLOR* colour);
    void AddArrow(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXCOLOR* colour);
    void AddCircle(const D3DXVECTOR3* centre, const D3DXVECTOR3* normal, float radius, const D3DXCOLOR* colour);
    void AddSphere(const D3DXVECTOR3* centre, float radius, const D3DXCOLOR* colour);
    void AddCone(const D3DXVECTOR3* baseCentre, const D3DXVECTOR3* direction, float length, float radius,
                 const D3DXCOLOR* colour);
    void AddCylinder(const D3DXVECTOR3* baseCentre, const D3DXVECTOR3* axis, float height, float radius,
                     bool topSpokes, bool baseSpokes, const D3DXCOLOR* colour, float startAngle);
    void AddGrid(const D3DXVECTOR3* centre, float width, float height, int32_t columns, int32_t rows,
                 const D3DXCOLOR* colour);
    void AddLightMarker(const D3DXVECTOR3* centre, float size, const D3DXCOLOR* colour);

    void PrintText(uint32_t x, uint32_t y, const char* text, const D3DXCOLOR* colour, bool immediate);
    void PrintTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text,
                          const D3DXCOLOR* colour, bool immediate);
    int32_t GetTextWidth(const char* text);
    int32_t GetFontLineHeight();

    void ConsolePrint(const char* text);
    void SetConsoleLayout(int32_t x, int32_t y, int32_t lineHeight);

    void AddMessage(const char* format, ...) GALLOWMERE_PRINTF_FORMAT(2, 3);
    void AddTimedMessage(float seconds, const char* format, ...) GALLOWMERE_PRINTF_FORMAT(3, 4);
    bool HasMessages() const { return !m_messages.empty(); }
    const std::list<std::string>& GetMessages() const { return m_messages; }
    const std::list<TimedMessage>& GetTimedMessages() const { return m_timedMessages; }

    void AddLabel(const D3DXVECTOR3* position, const char* text, const D3DXCOLOR* colour, float scale);
    void AddGraphValue(const std::string& name, float value);
    const std::vector<float>* GetGraph(const std::string& name) const;
    void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                   const D3DXCOLOR* valueColour, const D3DXCOLOR* frameColour);

    void Render();
    void Clear();
    // Render, then Clear: what the frame calls once after its scene.
    void EndFrame();

    // The queues, for diagnostics and tests.
    const LineMesh& GetLines() const { return m_lines; }
    const ScreenLineMesh& GetScreenLines() const { return m_screenLines; }
    const TriangleMesh& GetTriangles() const { return m_triangles; }
    const std::list<Label>& GetLabels() const { return m_labels; }
    int32_t GetConsoleX() const { return m_consoleX; }
    int32_t GetConsoleStartY() const { return m_consoleStartY; }
    int32_t GetConsoleWidth() const { return m_consoleWidth; }
    int32_t GetConsoleCurrentY() const { return m_consoleCurrentY; }

private:
    bool HasRoomFor(std::size_t queued, std::size_t adding, std::size_t limit);
    void SetGeometryStates();
    void SetTriangleStates();
    void RenderTimedMessages();
    void DrawLabels(IDirect3DDevice9* device);
    void DrawConsoleBackground(IDirect3DDevice9* device);
    void AddRing(const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, float radius, int segments, float step,
                 float startAngle, const D3DXCOLOR& colour);

    CRenderStateManager* m_manager;
    std::unique_ptr<IOverlayTextFactory> m_fonts;
    LineMesh m_lines;
    ScreenLineMesh m_screenLines;
    TriangleMesh m_triangles;
    std::unique_ptr<IOverlayText> m_queuedText;
    std::unique_ptr<IOverlayText> m_immediateText;
    std::unique_ptr<IOverlayText> m_labelText;
    std::size_t m_queuedCharacters = 0;
    std::list<Label> m_labels;
    std::map<std::string, std::vector<float>> m_graphs;
    int32_t m_consoleX = 0;
    int32_t m_consoleStartY = 0;
    int32_t m_consoleWidth = 0;
    int32_t m_consoleLineHeight = 0;
    int32_t m_consoleCurrentY = 0;
    std::list<std::string> m_messages;
    std::list<TimedMessage> m_timedMessages;
    CLocalTimer m_timer;
    bool m_overflowLogged = false;

};
