/*
 * Collects debug geometry and text during a frame and draws it in one pass. Queued shapes, texts,
 * labels and messages first pass HasRoomFor, which turns an item away whole when its queue is
 * full. Render saves the device states, draws lines, then triangles, labels, console background
 * and queued text, and restores the states; Clear then empties the per-frame queues. Timed
 * messages and graph histories outlive Clear, the former counting down in Render. The console is a
 * cursor that moves down with each printed line and returns to its start on Clear.
 */
#include "Graphics/Overlays/DebugInfo.h"

#include "Graphics/DXUtil.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ScreenDrawStates.h"
#include "Graphics/Text/PackedFont.h"
#include "Graphics/Text/TextVertex.h"
#include "Utils/TextSplit.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace
{
// The static sits inside a function so that it is constructed on the first call, whatever the
// order in which other globals are initialized.
std::unique_ptr<CDebugInfo>& InstanceSlot()
{
    static std::unique_ptr<CDebugInfo> instance;
    return instance;
}

// Longer messages are cut to this many characters.
constexpr std::size_t kMessageLimit = 2046;

std::string FormatMessageText(const char* format, va_list args)
{
    // Zero-filled and one byte larger than the size passed on, so the text still ends in a zero
    // when kMessageLimit characters are written.
    char buffer[kMessageLimit + 1] = {};
    FormatBounded(buffer, kMessageLimit, format, args);
    return buffer;
}

// Shapes take their colour from the vertices, untouched by lights or fog; the
// last pixel of each line is drawn.
void SetUnlitVertexColourStates(CRenderStateManager& m)
{
    m.SetRenderState(D3DRS_FOGENABLE, FALSE);
    m.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    m.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    m.SetRenderState(D3DRS_LIGHTING, FALSE);
    m.SetRenderState(D3DRS_LASTPIXEL, TRUE);
}
}  // namespace

// After SetInstance(nullptr) the next call builds a fresh overlay. SetInstance destroys the old
// object, so a pointer from here must not be kept across it.
CDebugInfo* CDebugInfo::Instance()
{
    std::unique_ptr<CDebugInfo>& slot = InstanceSlot();
    if (!slot)
        slot = std::make_unique<CDebugInfo>(CRenderStateManager::Instance(), CreatePackedTextFactory(), GetGlobalTimer());
    return slot.get();
}

void CDebugInfo::SetInstance(std::unique_ptr<CDebugInfo> instance)
{
    InstanceSlot() = std::move(instance);
}

// The || and && chain stops at the first font that loads. A total failure is only logged, and the
// three batches are created either way, since the other methods use them without a null check.
CDebugInfo::CDebugInfo(CRenderStateManager* manager, std::unique_ptr<IOverlayTextFactory> fonts, CTimer* timeSource)
    : m_manager(manager),
      m_fonts(std::move(fonts)),
      m_lines(manager),
      m_screenLines(manager),
      m_triangles(manager),
      m_timer(1.0f, 0.0f, timeSource)
{
    // A font file in the working folder comes first; the product ships none,
    // so its texts are drawn with the font among its resources.
    if (!m_fonts->LoadFont("SmallFont.fnt") && !m_fonts->LoadFont("NewFont.fnt") &&
        !m_fonts->LoadFontResource(CPackedFont::kShippedResource))
        LogPrintf(GetMainLog(), "CDebugInfo: FAILED to find any fonts\n");
    m_queuedText = m_fonts->CreateBatch(true);
    m_immediateText = m_fonts->CreateBatch(true);
    m_labelText = m_fonts->CreateBatch(true);
}

CDebugInfo::~CDebugInfo() = default;

// Reaching the limit exactly is allowed. With 349525 triangles queued (1048575 vertices) the next
// would make 1048578, above 1048576, so it is refused. All queues share one logged flag, so a full
// queue writes one log line per Clear and not one per dropped item.
bool CDebugInfo::HasRoomFor(std::size_t queued, std::size_t adding, std::size_t limit)
{
    if (queued + adding <= limit)
        return true;
    if (!m_overflowLogged)
        LogPrintf(GetMainLog(), "CDebugInfo: queue full, further items dropped until the next Clear\n");
    m_overflowLogged = true;
    return false;
}

// ---------------------------------------------------------------- primitives

void CDebugInfo::AddLine(const D3DXVECTOR3* from, const D3DXVECTOR3* to, const D3DXCOLOR* colour)
{
    // The check covers both vertices at once: half a line in the list would pair up wrongly with
    // the vertices after it.
    if (!HasRoomFor(m_lines.GetVertexCount(), 2, kMaxQueuedVertices))
        return;
    const D3DCOLOR packed = PackTextColour(*colour);
    m_lines.AddIndex(m_lines.AddVertex({*from, packed}));
    m_lines.AddIndex(m_lines.AddVertex({*to, packed}));
}

void CDebugInfo::AddScreenLine(const D3DXVECTOR2* from, const D3DXVECTOR2* to, const D3DXCOLOR* colour)
{
    if (!HasRoomFor(m_screenLines.GetVertexCount(), 2, kMaxQueuedVertices))
        return;
    const D3DCOLOR packed = PackTextColour(*colour);
    // Pretransformed vertices: x and y are pixels and rhw is 1, so the view and projection
    // matrices do not touch them.
    m_screenLines.AddIndex(m_screenLines.AddVertex({from->x, from->y, 0.0f, 1.0f, packed}));
    m_screenLines.AddIndex(m_screenLines.AddVertex({to->x, to->y, 0.0f, 1.0f, packed}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c,
                             const D3DXCOLOR* colour)
{
    if (!HasRoomFor(m_triangles.GetVertexCount(), 3, kMaxQueuedVertices))
        return;
    const D3DCOLOR packed = PackTextColour(*colour);
    m_triangles.AddIndex(m_triangles.AddVertex({*a, packed}));
    m_triangles.AddIndex(m_triangles.AddVertex({*b, packed}));
    m_triangles.AddIndex(m_triangles.AddVertex({*c, packed}));
}

// ---------------------------------------------------------------- text

void CDebugInfo::PrintText(uint32_t x, uint32_t y, const char* text, const D3DXCOLOR* colour, bool immediate)
{
    const D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y));
    // Immediate text is drawn right here through its own batch, which leaves the queued texts
    // alone. It counts towards no ceiling and does not wait for Render.
    if (immediate)
    {
        m_immediateText->Clear();
        m_immediateText->AddText(text, position, *colour, 1.0f);
        m_immediateText->Draw();
        return;
    }
    // Text is measured in characters against the vertex ceiling. The tally is kept here and must
    // be reset together with m_queuedText, as Clear does.
    const std::size_t length = std::strlen(text);
    if (!HasRoomFor(m_queuedCharacters, length, kMaxQueuedVertices))
        return;
    m_queuedCharacters += length;
    m_queuedText->AddText(text, position, *colour, 1.0f);
}

void CDebugInfo::PrintTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text,
                                  const D3DXCOLOR* colour, bool immediate)
{
    const D3DXVECTOR2 position(static_cast<float>(x), static_cast<float>(y));
    const D3DXVECTOR2 align(alignX, alignY);
    if (immediate)
    {
        m_immediateText->Clear();
        m_immediateText->AddTextAligned(text, position, align, *colour, 1.0f);
        m_immediateText->Draw();
        return;
    }
    const std::size_t length = std::strlen(text);
    if (!HasRoomFor(m_queuedCharacters, length, kMaxQueuedVertices))
        return;
    m_queuedCharacters += length;
    m_queuedText->AddTextAligned(text, position, align, *colour, 1.0f);
}

int32_t CDebugInfo::GetTextWidth(const char* text)
{
    // The cast drops the fraction, so a measured 37.8 becomes 37.
    return static_cast<int32_t>(m_queuedText->MeasureText(text, 1.0f));
}

int32_t CDebugInfo::GetFontLineHeight()
{
    return m_queuedText->GetLineHeight();
}

// The cursor moves by one line height per call, even if the text was dropped or holds line breaks.
// Starting at y 10 with a line height of 12, three calls leave it at 46. The width keeps the
// widest text so far; Clear does not reset it.
void CDebugInfo::ConsolePrint(const char* text)
{
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    PrintText(static_cast<uint32_t>(m_consoleX), static_cast<uint32_t>(m_consoleCurrentY), text, &white, false);
    m_consoleCurrentY += m_consoleLineHeight;
    m_consoleWidth = std::max(m_consoleWidth, GetTextWidth(text));
}

// Call this before printing: the line height starts at 0, which would put all console lines, and
// the lines of a label, on top of each other. Lines already queued keep their old places.
void CDebugInfo::SetConsoleLayout(int32_t x, int32_t y, int32_t lineHeight)
{
    m_consoleX = x;
    m_consoleStartY = y;
    m_consoleLineHeight = lineHeight;
    m_consoleCurrentY = y;
}

// These messages are only stored for readers of GetMessages; Render does not draw them.
void CDebugInfo::AddMessage(const char* format, ...)
{
    if (!HasRoomFor(m_messages.size(), 1, kMaxQueuedItems))
        return;
    va_list args;
    va_start(args, format);
    m_messages.push_back(FormatMessageText(format, args));
    va_end(args);
}

// The text is formatted now, so the arguments need not outlive the call. Clear leaves this queue
// alone; an entry goes when its time runs out in RenderTimedMessages.
void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    if (!HasRoomFor(m_timedMessages.size(), 1, kMaxQueuedItems))
        return;
    va_list args;
    va_start(args, format);
    m_timedMessages.push_back({seconds, FormatMessageText(format, args)});
    va_end(args);
}

void CDebugInfo::AddLabel(const D3DXVECTOR3* position, const char* text, const D3DXCOLOR* colour, float scale)
{
    if (!HasRoomFor(m_labels.size(), 1, kMaxQueuedItems))
        return;
    m_labels.push_back({*position, text, *colour, scale});
}

// ---------------------------------------------------------------- graphs

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    std::vector<float>& values = m_graphs[name];
    // Only the newest values can ever be drawn; older ones go.
    if (values.size() >= kMaxGraphValues)
        values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() - kMaxGraphValues + 1));
    values.push_back(value);
}

// Uses find so that asking for an unknown name does not create an empty graph. The vector behind
// the pointer changes with the next AddGraphValue of that name.
const std::vector<float>* CDebugInfo::GetGraph(const std::string& name) const
{
    const auto found = m_graphs.find(name);
    return found == m_graphs.end() ? nullptr : &found->second;
}

// Plots the newest value at the right and walks back in time to the left, one pixel column per
// value. With x 10 and width 100 the newest stands at column 108 and the oldest shown at 11,
// inside the frame lines at 10 and 110. Bars start at the middle row and are not clipped to the
// frame: with y 20 and height 50 the middle is 45, and a value of 2 at scale 5 reaches up to 35.
void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                           const D3DXCOLOR* valueColour, const D3DXCOLOR* frameColour)
{
    PrintText(static_cast<uint32_t>(x + 1), static_cast<uint32_t>(y + 1), name.c_str(), valueColour, false);
    const int32_t mid = (height - 2) / 2 + y + 1;
    const std::vector<float>& values = m_graphs[name];
    const int64_t count = static_cast<int64_t>(values.size());
    for (int64_t i = 0; i < count && i < static_cast<int64_t>(width) - 2; ++i)
    {
        const float value = values[static_cast<std::size_t>(count - 1 - i)];
        const float column = static_cast<float>(x + width - 2 - i);
        const D3DXVECTOR2 from(column, static_cast<float>(mid));
        const D3DXVECTOR2 to(column, static_cast<float>(mid) - scale * value);
        AddScreenLine(&from, &to, valueColour);
    }
    const D3DXVECTOR2 topLeft(static_cast<float>(x), static_cast<float>(y));
    const D3DXVECTOR2 topRight(static_cast<float>(x + width), static_cast<float>(y));
    const D3DXVECTOR2 bottomLeft(static_cast<float>(x), static_cast<float>(y + height));
    const D3DXVECTOR2 bottomRight(static_cast<float>(x + width), static_cast<float>(y + height));
    AddScreenLine(&topLeft, &topRight, frameColour);
    AddScreenLine(&topLeft, &bottomLeft, frameColour);
    AddScreenLine(&topRight, &bottomRight, frameColour);
    AddScreenLine(&bottomLeft, &bottomRight, frameColour);
}

// ---------------------------------------------------------------- drawing

void CDebugInfo::SetGeometryStates()
{
    CRenderStateManager& m = *m_manager;
    m.SetPixelShader(nullptr);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    SetUnlitVertexColourStates(m);
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DisableTextureStage(m, 1);
    m.SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Queued positions are already in world space, so a world matrix left over from the scene
    // would displace them.
    m.SetTransformIfChanged(D3DTS_WORLD, &identity);
    m.SetRenderState(D3DRS_ZENABLE, TRUE);
}

// Runs after SetGeometryStates and relies on its identity world matrix and depth test. Vertex
// alpha now counts, and culling is off so that flat triangles show from both sides.
void CDebugInfo::SetTriangleStates()
{
    CRenderStateManager& m = *m_manager;
    m.SetPixelShader(nullptr);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    SetUnlitVertexColourStates(m);
    m.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    DisableTextureStage(m, 1);
    m.SetTexture(0, nullptr);
    m.SetTexture(1, nullptr);
}

// Time is taken off before the test: a 0.05 s message at 0.02 s per frame is shown at 0.03 and
// 0.01 and erased at -0.01. ConsolePrint queues text and moves the cursor, so this has to run
// before the console background and the queued text are drawn.
void CDebugInfo::RenderTimedMessages()
{
    const float frameTime = static_cast<float>(m_timer.GetFrameTime());
    for (auto it = m_timedMessages.begin(); it != m_timedMessages.end();)
    {
        it->remaining -= frameTime;
        if (it->remaining > 0.0f)
        {
            ConsolePrint(it->text.c_str());
            ++it;
        }
        else
        {
            it = m_timedMessages.erase(it);
        }
    }
}

void CDebugInfo::DrawLabels(IDirect3DDevice9* device)
{
    m_labelText->Clear();
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    const D3DXMATRIX view(*m_manager->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*m_manager->GetTransform(D3DTS_PROJECTION));
    const D3DXMATRIX viewProjection = view * projection;
    for (const Label& label : m_labels)
    {
        D3DXVECTOR4 p;
        // Clip space: z at or below 0 means on or before the near plane. Skipping those points
        // keeps labels behind the eye from being mirrored onto the screen by the division by w.
        D3DXVec3Transform(&p, &label.position, &viewProjection);
        if (!(p.z > 0.0f))
            continue;
        // Maps -1..1 to whole pixels, with y flipped because screen rows grow downwards. In an 800
        // by 600 viewport, 0.5 on both axes gives x 600 and y 150.
        const float screenX = std::floor((p.x / p.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width));
        const float screenY = std::floor((0.5f - p.y / p.w * 0.5f) * static_cast<float>(viewport.Height));
        int line = 0;
        for (const std::string& piece : SplitText(label.text, "\n"))
        {
            const D3DXVECTOR2 at(screenX, screenY + static_cast<float>(line++ * m_consoleLineHeight));
            m_labelText->AddText(piece, at, label.colour, label.scale);
        }
    }
    m_labelText->Draw();
}

// An unmoved cursor means no console lines, hence no box. With x 10, start 20, width 100 and
// cursor 56 the box runs from (5, 15) to (115, 59).
void CDebugInfo::DrawConsoleBackground(IDirect3DDevice9* device)
{
    if (m_consoleCurrentY == m_consoleStartY)
        return;
    const RECT rect{m_consoleX - 5, m_consoleStartY - 5, m_consoleX + m_consoleWidth + 5, m_consoleCurrentY + 3};
    DXUtil::DrawQuad(device, rect, nullptr, 0xFF, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true, 0);
}

void CDebugInfo::Render()
{
    IDirect3DDevice9* device = m_manager->GetDevice();
    if (!device)
        return;
    // Everything up to PopStates changes device states, so a return added in between would leak
    // them into the caller's drawing.
    m_manager->PushStates();
    SetGeometryStates();
    m_lines.Draw();
    m_screenLines.Draw();
    SetTriangleStates();
    m_triangles.Draw();
    RenderTimedMessages();
    DrawLabels(device);
    // The background comes before the queued text, or it would cover the console lines.
    DrawConsoleBackground(device);
    m_queuedText->Draw();
    m_manager->PopStates();
}

// Graphs, timed messages and the console width stay. Resetting the flag lets the next overflow be
// logged again.
void CDebugInfo::Clear()
{
    m_lines.Clear();
    m_screenLines.Clear();
    m_triangles.Clear();
    m_queuedText->Clear();
    m_queuedCharacters = 0;
    m_labels.clear();
    m_messages.clear();
    m_consoleCurrentY = m_consoleStartY;
    m_overflowLogged = false;
}

// Clear runs even when Render returned early for want of a device, so the queues do not pile up
// meanwhile.
void CDebugInfo::EndFrame()
{
    Render();
    Clear();
}
