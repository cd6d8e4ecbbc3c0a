/*
 * Parses a text glyph descriptor, loads the matching texture, and draws strings as one textured
 * quad per byte through Direct3D 9. An Init call creates the buffers, loads texture and metrics,
 * then fills the buffers with default vertices and a fixed index pattern. After that, drawing a
 * string rewrites only vertices, growing the buffers first when the string is longer than they
 * hold. Aligned drawing shifts the position and goes through the plain draw path, which puts the
 * optional background rectangle underneath. Rectangles use a separate buffer pair shared by all
 * callers, so they need no font instance.
 */
#include "Graphics/Text/Font.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ScreenDrawStates.h"
#include "Graphics/Text/TextVertex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Longest descriptor line that is parsed; the rest of a longer line is skipped.
constexpr std::size_t kMaxLineLength = 1023;
// The descriptor's base sits this far below the drawn glyphs' top.
constexpr uint32_t kBaseReduction = 6;
// Taken off every glyph's yoffset while parsing, in descriptor pixels before scaling. A yoffset of
// 10 is stored as 3, so at scale 1 that glyph starts 3 pixels below the text's y.
constexpr float kYOffsetReduction = 7.0f;

struct RectBuffers
{
    std::shared_ptr<CManagedVertexBuffer> vertices;
    std::shared_ptr<CManagedIndexBuffer> indices;
};

// Shared by every caller for the rest of the run.
RectBuffers& SharedRectBuffers()
{
    static RectBuffers buffers;
    // The buffers are made at the first rectangle, not at program start, because the managers are
    // needed to create them.
    if (!buffers.vertices)
    {
        buffers.vertices = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(RectVertex), kRectVertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            "Font::DrawRect");
        buffers.indices = CIndexBufferManager::Instance()->CreateBuffer(
            6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font::DrawRect");
        // Two triangles over corners ordered top left, top right, bottom left, bottom right. The
        // pattern is the same for every rectangle, so it is written once here and DrawRect only
        // replaces the vertices.
        static const WORD pattern[6] = {0, 1, 2, 1, 3, 2};
        std::memcpy(buffers.indices->Lock(true), pattern, sizeof pattern);
    }
    return buffers;
}

void SetRectStates(CRenderStateManager& states)
{
    // No texture is bound for a rectangle, so its colour has to come from the vertices alone.
    SelectStageZeroArgument(states, D3DTA_DIFFUSE);
    DisableTextureStages(states, 1, 2);
    SetScreenRectBlendStates(states);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
}
}  // namespace

// Only records the sizes, since no buffers exist yet; one of the Init methods creates them.
Font::Font(int32_t characters)
{
    SetCapacity(characters);
}

Font::~Font()
{
    Release();
}

// Clamps the request to 1 through kMaxCharacters and derives the other sizes from it: 100
// characters give 400 vertices and 600 indices. The upper limit matters because indices are
// 16-bit, and 4 * quad + 3 must stay within 65535.
void Font::SetCapacity(int32_t characters)
{
    m_quadCapacity = std::clamp(characters, 1, kMaxCharacters);
    m_vertexCapacity = 4 * m_quadCapacity;
    m_indexCapacity = 6 * m_quadCapacity;
    // Buffers already made must match the capacity that drawing relies on.
    if (m_vertices)
    {
        CreateBuffers();
        FillBuffers();
    }
}

// The descriptor is parsed only after the texture has loaded, and the first failure skips the
// remaining steps. The device pointer is kept without taking a reference, so the device must
// outlive any drawing with this font.
HRESULT Font::InitFromFiles(IDirect3DDevice9* device, const char* name)
{
    m_device = device;
    HRESULT result = CreateBuffers();
    if (SUCCEEDED(result))
        result = LoadFromFiles(name);
    if (SUCCEEDED(result))
        result = FillBuffers();
    return result;
}

HRESULT Font::InitFromResources(IDirect3DDevice9* device, uint16_t descriptorId, uint16_t textureId)
{
    m_device = device;
    HRESULT result = CreateBuffers();
    if (SUCCEEDED(result))
        result = LoadFromResources(descriptorId, textureId);
    if (SUCCEEDED(result))
        result = FillBuffers();
    return result;
}

// Can be called repeatedly, and the destructor calls it too, so the texture pointer is cleared
// once its reference is given up. With the vertex buffer gone, DrawText returns early until
// another Init call.
void Font::Release()
{
    if (m_texture)
    {
        m_texture->Release();
        m_texture = nullptr;
    }
    m_glyphs.fill({});
    m_vertices.reset();
    m_indices.reset();
}

HRESULT Font::CreateBuffers()
{
    m_vertices = CVertexBufferManager::Instance()->CreateBuffer(
        static_cast<UINT>(m_vertexCapacity) * sizeof(TextVertex), kTextVertexFvf,
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    m_indices = CIndexBufferManager::Instance()->CreateBuffer(static_cast<UINT>(m_indexCapacity) * sizeof(WORD),
                                                              D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                              true, "Font");
    return S_OK;
}

// Must follow every CreateBuffers. WriteQuads changes position, colour and texture coordinates but
// carries over z and rhw, so the 0 and 1 stored here are what it expects to find.
HRESULT Font::FillBuffers()
{
    if (!m_vertices || !m_indices)
        return E_FAIL;
    const D3DCOLOR colour = PackTextColour(m_colour);
    auto* vertex = static_cast<TextVertex*>(m_vertices->Lock(true));
    for (int32_t i = 0; i < m_vertexCapacity; ++i)
        vertex[i] = {0.0f, 0.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    auto* index = static_cast<WORD*>(m_indices->Lock(true));
    for (int32_t quad = 0; quad < m_quadCapacity; ++quad)
    {
        // Each quad owns four consecutive vertices, so quad 2 starts at vertex 8 and gets indices
        // 8, 9, 10, 9, 11, 10. The corner order is the one WriteQuads uses.
        const WORD first = static_cast<WORD>(4 * quad);
        const WORD pattern[6] = {first, WORD(first + 1), WORD(first + 2), WORD(first + 1), WORD(first + 3),
                                 WORD(first + 2)};
        std::memcpy(index + 6 * quad, pattern, sizeof pattern);
    }
    return S_OK;
}

HRESULT Font::LoadFromFiles(const char* name)
{
    if (!name)
        return E_FAIL;
    const std::string base = name;
    IDirect3DTexture9* texture = nullptr;
    const HRESULT result = CRenderStateManager::Instance()->CreateTextureFromFileEx(
        (base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
        D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(result))
        return result;
    // The old texture is given up only after the new one has loaded, so a failed texture load
    // leaves the current one in place. The font owns the reference it stores here.
    if (m_texture)
        m_texture->Release();
    m_texture = texture;
    std::ifstream descriptor(base + ".fnt");
    if (!descriptor)
        return E_FAIL;
    return ParseDescriptor(descriptor) ? S_OK : E_FAIL;
}

HRESULT Font::LoadFromResources(uint16_t descriptorId, uint16_t textureId)
{
    IDirect3DTexture9* texture = nullptr;
    const HRESULT result = CRenderStateManager::Instance()->CreateTextureFromResourceEx(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(textureId), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(result))
        return result;
    if (m_texture)
        m_texture->Release();
    m_texture = texture;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(descriptorId), MAKEINTRESOURCEA(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data)
        return E_FAIL;
    // Resource data has no terminating zero, so the length must come from the resource's size.
    std::istringstream stream(std::string(data, SizeofResource(module, found)));
    return ParseDescriptor(stream) ? S_OK : E_FAIL;
}

// Lines are told apart by their first four characters, and other lines are ignored. A "chars
// count=..." line also reaches ParseChar, but its format does not match there, so it adds no
// glyph.
bool Font::ParseDescriptor(std::istream& stream)
{
    bool anyGlyph = false;
    std::string line;
    while (std::getline(stream, line))
    {
        if (line.size() > kMaxLineLength)
            line.resize(kMaxLineLength);
        if (line.compare(0, 4, "comm") == 0)
            ParseCommon(line.c_str());
        else if (line.compare(0, 4, "char") == 0)
            anyGlyph = ParseChar(line.c_str()) || anyGlyph;
    }
    return m_commonComplete && anyGlyph;
}

void Font::ParseCommon(const char* line)
{
    int pages = 0;
    // The fields must appear in exactly this order. The values are scanned straight into the
    // members, so a line that breaks off halfway still changes the ones before the break, though
    // it does not count as complete.
    const int fields = std::sscanf(line, "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &m_lineHeight,
                                   &m_base, &m_textureWidth, &m_textureHeight, &pages);
    if (fields != 5)
        return;
    // The comparison keeps the unsigned subtraction from wrapping: a base of 26 becomes 20, and a
    // base of 5 becomes 0. The height starts at the reduced base, which corresponds to a scale of
    // 1.
    m_base = m_base > kBaseReduction ? m_base - kBaseReduction : 0;
    m_height = static_cast<float>(m_base);
    m_commonComplete = true;
}

// Stores one glyph's metrics, with texture coordinates as fractions of the texture size and the
// rest in unscaled pixels. With a 256-pixel-wide texture, x=64 and width=16 give u 0.25 and du
// 0.0625. A repeated id overwrites the earlier glyph.
bool Font::ParseChar(const char* line)
{
    int id, x, y, width, height, xoffset, yoffset, xadvance, page;
    const int fields =
        std::sscanf(line, "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i", &id, &x,
                    &y, &width, &height, &xoffset, &yoffset, &xadvance, &page);
    // Texture positions divide by the size, so a glyph before a usable size is dropped.
    if (fields != 9 || static_cast<unsigned>(id) > 255 || m_textureWidth == 0 || m_textureHeight == 0)
        return false;
    const float tw = static_cast<float>(m_textureWidth);
    const float th = static_cast<float>(m_textureHeight);
    GlyphMetrics& glyph = m_glyphs[static_cast<unsigned>(id)];
    glyph.u = static_cast<float>(x) / tw;
    glyph.v = static_cast<float>(y) / th;
    glyph.du = static_cast<float>(width) / tw;
    glyph.dv = static_cast<float>(height) / th;
    glyph.width = static_cast<float>(width);
    glyph.height = static_cast<float>(height);
    glyph.xoffset = static_cast<float>(xoffset);
    glyph.yoffset = static_cast<float>(yoffset) - kYOffsetReduction;
    glyph.xadvance = static_cast<float>(xadvance);
    return true;
}

// Splits the packed colour into channels from 0 to 1, so 0x80FF0000 becomes red 1 and alpha about
// 0.5. An alpha of 0 turns the background off, because DrawText tests it.
void Font::SetBackgroundColor(D3DCOLOR argb)
{
    constexpr float kByte = 1.0f / 255.0f;
    m_background = D3DXCOLOR(static_cast<float>(argb >> 16 & 0xFF) * kByte, static_cast<float>(argb >> 8 & 0xFF) * kByte,
                             static_cast<float>(argb & 0xFF) * kByte, static_cast<float>(argb >> 24 & 0xFF) * kByte);
}

// Call this after loading: before that the base is 0, so the scale stays 1, and parsing the common
// line then replaces the height. With a base of 20, a height of 30 gives a scale of 1.5.
void Font::SetHeight(float height)
{
    m_height = height;
    m_scale = m_base != 0 ? height / static_cast<float>(m_base) : 1.0f;
}

// Adds up unscaled advances and scales the total once, dropping the fraction: advances 7 and 8 at
// scale 1.5 give 22, not 22.5. Codes without a glyph have zero metrics and add nothing.
uint32_t Font::GetTextWidth(const char* text) const
{
    if (!text)
        return 0;
    uint32_t sum = 0;
    for (const char* c = text; *c; ++c)
        sum = static_cast<uint32_t>(static_cast<float>(sum) + m_glyphs[static_cast<unsigned char>(*c)].xadvance);
    return static_cast<uint32_t>(static_cast<float>(sum) * m_scale);
}

// Grows to exactly the requested count and never shrinks. Growth replaces both buffers, so it must
// happen before WriteQuads locks the vertices and before DrawText binds them.
void Font::EnsureCapacity(int32_t characters)
{
    if (characters > m_quadCapacity)
        SetCapacity(characters);
}

// Needs room for count quads, which DrawText ensures. The pen position keeps its fractions from
// glyph to glyph. With x 100, xoffset 2, width 10 and scale 1.5, the quad spans 103 to 118. There
// is no line breaking; a newline is looked up like any other byte.
void Font::WriteQuads(const char* text, std::size_t count, float x, float y)
{
    const D3DCOLOR colour = PackTextColour(m_colour);
    const float s = m_scale;
    auto* vertex = static_cast<TextVertex*>(m_vertices->Lock(true));
    for (std::size_t i = 0; i < count; ++i, vertex += 4)
    {
        // The cast keeps bytes above 127 from becoming negative indices.
        const GlyphMetrics& g = m_glyphs[static_cast<unsigned char>(text[i])];
        const float left = x + g.xoffset * s;
        const float right = x + (g.width + g.xoffset) * s;
        const float top = y + g.yoffset * s;
        const float bottom = y + (g.yoffset + g.height) * s;
        vertex[0] = {left, top, vertex[0].z, vertex[0].rhw, colour, g.u, g.v};
        vertex[1] = {right, top, vertex[1].z, vertex[1].rhw, colour, g.u + g.du, g.v};
        vertex[2] = {left, bottom, vertex[2].z, vertex[2].rhw, colour, g.u, g.v + g.dv};
        vertex[3] = {right, bottom, vertex[3].z, vertex[3].rhw, colour, g.u + g.du, g.v + g.dv};
        x += g.xadvance * s;
    }
}

void Font::DrawText(uint32_t x, uint32_t y, const char* text)
{
    if (!text || !m_device || !m_vertices)
        return;
    // Drawn before the glyphs so that it lies beneath them, with a margin of 2 pixels at the sides
    // and 1 above and below. Text 80 wide and 20 high at (100, 50) gets the rectangle (98, 49) to
    // (182, 71). An empty string gets one too, as the count is checked later.
    if (m_background.a > 1e-6f)
        DrawRect(m_device, static_cast<int>(x) - 2, static_cast<int>(y) - 1,
                 static_cast<int>(x + GetTextWidth(text) + 2), static_cast<int>(static_cast<float>(y) + m_height + 1.0f),
                 m_background.r, m_background.g, m_background.b, m_background.a);
    // The same limit that SetCapacity clamps to, so after EnsureCapacity the buffers hold the
    // whole count.
    const std::size_t count = std::min<std::size_t>(std::strlen(text), kMaxCharacters);
    if (count == 0)
        return;
    EnsureCapacity(static_cast<int32_t>(count));
    WriteQuads(text, count, static_cast<float>(x), static_cast<float>(y));

    CRenderStateManager* states = CRenderStateManager::Instance();
    states->PushStates();
    states->SetStreamSource(0, m_vertices->GetBuffer(), m_vertices->GetOffset(), sizeof(TextVertex));
    states->SetIndices(m_indices->GetBuffer());
    states->SetVertexShader(nullptr);
    states->SetFVF(kTextVertexFvf);
    states->SetTexture(0, m_texture);
    states->SetTexture(1, nullptr);
    states->SetTexture(2, nullptr);
    SetTextStates();
    const UINT quads = static_cast<UINT>(count);
    // The vertex offset was already given to SetStreamSource, so the base vertex is 0. SetIndices
    // takes no offset, so the index buffer's start is passed here. Each quad is 4 vertices and 2
    // triangles.
    m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, m_indices->GetStartIndex(), 2 * quads);
    states->PopStates();
}

// Multiplies texture by vertex colour in both colour and alpha, so a white glyph takes on the text
// colour. DrawText calls this between PushStates and PopStates to keep the changes bracketed.
void Font::SetTextStates() const
{
    CRenderStateManager& states = *CRenderStateManager::Instance();
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    DisableTextureStages(states, 1, 2);
    // Pixels whose final alpha is 0 are rejected before blending.
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    states.SetRenderState(D3DRS_ALPHAREF, 0);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ZENABLE, FALSE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
}

// Alignment 0 puts the left or top edge on the point, 0.5 the centre, and 1 the right or bottom
// edge. For text 80 wide at x 200, an alignX of 0.5 starts drawing at 160. Vertical alignment uses
// the set height, not the descriptor's line height.
void Font::DrawTextAligned(uint32_t x, uint32_t y, float alignX, float alignY, const char* text)
{
    const uint32_t width = GetTextWidth(text);
    const int ay = static_cast<int>(static_cast<float>(y) - alignY * m_height);
    const int ax = static_cast<int>(static_cast<float>(x) - static_cast<float>(width) * alignX);
    DrawText(static_cast<uint32_t>(ax), static_cast<uint32_t>(ay), text);
}

void Font::DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float r, float g, float b,
                    float a)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    if (!device)
        device = states->GetDevice();
    if (!device)
        return;
    // Every call overwrites the same four vertices, so each rectangle is drawn at once rather than
    // collected for later.
    RectBuffers& buffers = SharedRectBuffers();
    const D3DCOLOR colour = PackTextColour(D3DXCOLOR(r, g, b, a));
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float rr = static_cast<float>(right), bb = static_cast<float>(bottom);
    const RectVertex corners[4] = {
        {l, t, 0.0f, 1.0f, colour}, {rr, t, 0.0f, 1.0f, colour}, {l, bb, 0.0f, 1.0f, colour}, {rr, bb, 0.0f, 1.0f, colour}};
    std::memcpy(buffers.vertices->Lock(true), corners, sizeof corners);

    states->PushStates();
    states->SetStreamSource(0, buffers.vertices->GetBuffer(), buffers.vertices->GetOffset(), sizeof(RectVertex));
    states->SetIndices(buffers.indices->GetBuffer());
    states->SetVertexShader(nullptr);
    states->SetFVF(kRectVertexFvf);
    // Unbinds the textures of the three stages that text drawing also sets.
    for (DWORD stage = 0; stage <= 2; ++stage)
        states->SetTexture(stage, nullptr);
    SetRectStates(*states);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.indices->GetStartIndex(), 2);
    states->PopStates();
}
