/*
 * Lays out a batch of texts as textured quads once and draws them with one indexed call for as
 * long as the batch stays built. Texts are stored as items by AddText and AddTextAligned; the
 * first Draw builds the vertices, and later ones reuse them. Adding an item or setting a clip
 * rectangle does not mark the batch for rebuilding, so the order is Clear, then rectangles and
 * texts, then Draw. The buffers outlive Clear and are re-created when the character total outgrows
 * them.
 */
#include "Graphics/Text/CachedText.h"

#include "Graphics/Text/PackedFont.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ScreenDrawStates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Headroom over the current total when the buffers must grow, so a batch that
// grows slowly re-creates them rarely.
constexpr int32_t kCapacityHeadroom = 1000;
// Two triangles of three indices each make up a character's quad.
constexpr UINT kIndicesPerCharacter = 6;
}  // namespace

// Tells on which side of the rectangle a point lies: 8 left, 4 right, 2 above, 1 below, summed,
// and 0 inside or on an edge. For a rectangle from (0, 0) to (100, 50) the point (120, -5) gives 4
// + 2 = 6.
int CachedText::ClipRect::Outcode(float x, float y) const
{
    int code = 0;
    if (x < static_cast<float>(left))
        code = 8;
    else if (x > static_cast<float>(right))
        code = 4;
    if (y < static_cast<float>(top))
        code += 2;
    else if (y > static_cast<float>(bottom))
        code += 1;
    return code;
}

CachedText::CachedText() = default;

CachedText::~CachedText()
{
    m_vertices.reset();
    m_indices.reset();
    m_items.clear();
}

int32_t CachedText::AddText(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour,
                            float scale)
{
    AddItem(text, position, colour, scale);
    // The width is cut to whole pixels, so 37.8 is returned as 37. Callers that chain texts
    // advance by this number.
    return static_cast<int32_t>(MeasureText(text.c_str(), scale));
}

void CachedText::AddItem(const std::string& text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float scale)
{
    Item item;
    item.text = text;
    // Starts every text at the same fraction of a pixel: 10.7 becomes 10.5. Rounding down with
    // floor treats negative positions alike, so -0.3 becomes -0.5, where a cast would have given
    // 0.5.
    item.x = std::floor(position.x) + 0.5f;
    item.y = std::floor(position.y) + 0.5f;
    item.colour = colour;
    item.scale = scale;
    m_items.push_back(std::move(item));
    // Counts bytes, including those without a glyph, so the total is an upper bound for the quads
    // the batch can need.
    m_characterTotal += static_cast<int32_t>(text.size());
}

void CachedText::AddTextAligned(const char* text, const D3DXVECTOR2& position, const D3DXVECTOR2& align,
                                const D3DXCOLOR& colour, float scale)
{
    if (!text)
        return;
    // The align factors say how much of the text lies before the position: 0 starts there, 0.5
    // centres, 1 ends there. A text 80 wide with align.x 0.5 at x 200 starts at 160. Without a
    // font both sizes are 0 and the position is used as given.
    const float lineHeight = m_font ? static_cast<float>(m_font->GetLineHeight()) * scale : 0.0f;
    const float width = MeasureText(text, scale);
    AddItem(text, D3DXVECTOR2(position.x - width * align.x, position.y - lineHeight * align.y), colour, scale);
}

float CachedText::MeasureText(const char* text, float scale) const
{
    if (!text || !m_font)
        return 0.0f;
    const std::size_t length = std::strlen(text);
    float width = 0.0f;
    for (std::size_t i = 0; i < length; ++i)
    {
        // The cast to unsigned keeps bytes above 127 from turning into negative codes.
        const CPackedFont::Glyph& glyph = m_font->GetGlyph(static_cast<unsigned char>(text[i]));
        if (!glyph.defined)
            continue;
        float kern = 0.0f;
        if (i + 1 < length)
        {
            // Kerning is stored with the left glyph under the code of the right one, so each
            // character looks ahead and the last has none. An advance of 10 with a kerning of -1
            // at scale 2 adds 18.
            const auto pair = glyph.kerning.find(static_cast<std::uint8_t>(text[i + 1]));
            if (pair != glyph.kerning.end())
                kern = static_cast<float>(pair->second);
        }
        width += (kern + glyph.xadvance) * scale;
    }
    return width;
}

void CachedText::Clear()
{
    m_items.clear();
    m_built = false;
    m_characterTotal = 0;
}

void CachedText::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_clip = {left, top, right, bottom};
}

void CachedText::SetOuterClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_outerClip = {left, top, right, bottom};
}

void CachedText::CreateBuffers(int32_t characters)
{
    m_manager = CRenderStateManager::Instance();
    // The indices are 16 bits wide and each character takes four vertices, so kMaxCharacters must
    // not exceed 16384, whose last vertex is 65535.
    characters = std::clamp(characters, 0, kMaxCharacters);
    m_characterCapacity = characters;
    m_vertexCapacity = static_cast<int32_t>(kVerticesPerCharacter) * characters;
    m_indexCapacity = static_cast<int32_t>(kIndicesPerCharacter) * characters;
    // Zero characters releases both buffers; the next Build sees the missing vertex buffer and
    // makes new ones.
    if (characters == 0)
    {
        m_vertices.reset();
        m_indices.reset();
        m_built = false;
        return;
    }
    const UINT count = static_cast<UINT>(characters);
    m_vertices = CVertexBufferManager::Instance()->CreateBuffer(
        count * kVerticesPerCharacter * sizeof(TextVertex), kTextVertexFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, true, "CachedText");
    // Not created as dynamic, unlike the vertices: the index pattern is the same for any text and
    // is written once per creation.
    m_indices = CIndexBufferManager::Instance()->CreateBuffer(count * kIndicesPerCharacter * sizeof(WORD),
                                                              D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                              true, "CachedText");
    FillIndices();
}

void CachedText::FillIndices()
{
    if (!m_indices)
        return;
    auto* index = static_cast<WORD*>(m_indices->Lock(true));
    for (int32_t quad = 0; quad < m_characterCapacity; ++quad)
    {
        const WORD first = static_cast<WORD>(4 * quad);
        // Both triangles share the diagonal from the first corner to the third. Quad 2 starts at
        // vertex 8 and gets 8, 9, 10, 10, 11, 8.
        const WORD pattern[6] = {first, WORD(first + 1), WORD(first + 2), WORD(first + 2), WORD(first + 3), first};
        std::memcpy(index + 6 * quad, pattern, sizeof pattern);
    }
}

void CachedText::Build()
{
    // Grows to the total plus the headroom, so 300 characters ask for room for 1300. A buffer
    // already at kMaxCharacters is not re-created; LayOutItem then drops the characters that do
    // not fit.
    if (!m_manager || !m_vertices || m_characterCapacity == 0 ||
        (m_characterTotal > m_characterCapacity && m_characterCapacity < kMaxCharacters))
        CreateBuffers(m_characterTotal + kCapacityHeadroom);
    Rebuild();
    m_built = true;
}

void CachedText::Rebuild()
{
    auto* vertices = static_cast<TextVertex*>(m_vertices->Lock(true));
    int32_t quad = 0;
    if (m_font)
        for (const Item& item : m_items)
            quad = LayOutItem(item, vertices, quad);
    m_visibleQuads = quad;
}

int32_t CachedText::LayOutItem(const Item& item, TextVertex* vertices, int32_t quad) const
{
    const D3DCOLOR colour = PackTextColour(item.colour);
    // The pen runs in unscaled font units, and the scale is applied only when a corner is placed.
    float pen = 0.0f;
    std::uint8_t previous = 0;
    for (const char character : item.text)
    {
        // Quads only ever go up to the character count, which the capacity covers.
        if (quad >= m_characterCapacity)
            break;
        const auto code = static_cast<std::uint8_t>(character);
        const CPackedFont::Glyph& glyph = m_font->GetGlyph(code);
        if (!glyph.defined || glyph.corners.size() < 4)
            continue;
        float kern = 0.0f;
        if (previous != 0)
        {
            const CPackedFont::Glyph& before = m_font->GetGlyph(previous);
            const auto pair = before.kerning.find(code);
            if (pair != before.kerning.end())
                kern = static_cast<float>(pair->second);
        }
        // Set only for characters that have a glyph, so a skipped one does not break the kerning
        // between its neighbours.
        previous = code;
        // With the item at 100.5, the pen at 12, an offset of 1, a kerning of -1 and a scale of 2,
        // the left edge is 100.5 + 12 * 2 = 124.5.
        const float x0 = item.x + (pen + glyph.xoffset + kern) * item.scale;
        const float y0 = item.y + glyph.yoffset * item.scale;
        const float w = glyph.width * item.scale;
        const float h = glyph.height * item.scale;
        TextVertex* corner = vertices + 4 * quad;
        // The corners run clockwise from the top left, the winding that Direct3D's default culling
        // keeps. The index pattern and the glyph's texture corners rely on this order.
        const float xs[4] = {x0, x0 + w, x0 + w, x0};
        const float ys[4] = {y0, y0, y0 + h, y0 + h};
        for (int i = 0; i < 4; ++i)
            corner[i] = {xs[i], ys[i], 0.0f, 1.0f, colour, glyph.corners[i].x, glyph.corners[i].y};
        pen += kern + glyph.xadvance;
        // A clipped quad does not advance the counter, so the next glyph overwrites its vertices.
        // The pen has already moved, which leaves the gap where the clipped character would be.
        if (IsQuadVisible(corner))
            ++quad;
    }
    return quad;
}

bool CachedText::IsQuadVisible(const TextVertex* corners) const
{
    // INT_MIN as the left edge means that no clip rectangle is in force.
    if (m_clip.left == INT_MIN)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = m_clip.Outcode(corners[i].x, corners[i].y);
    // Four equal codes mean the glyph is wholly inside, or wholly off the same side and dropped.
    // With the right edge at 100, a glyph from 95 to 105 gives 0, 4, 4, 0 and goes on to the outer
    // rectangle.
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    // Crossing the edge: kept only when the outer rectangle holds it whole.
    for (int i = 0; i < 4; ++i)
        if (m_outerClip.Outcode(corners[i].x, corners[i].y) != 0)
            return false;
    return true;
}

void CachedText::Draw()
{
    if (m_characterTotal == 0 || !m_font)
        return;
    if (!m_built)
        Build();
    // Read after Build, which is what sets the manager on the first draw.
    IDirect3DDevice9* device = m_manager ? m_manager->GetDevice() : nullptr;
    if (!device || m_visibleQuads == 0)
        return;
    // All early returns lie above this line, so each push meets its pop and the caller's states
    // come back.
    m_manager->PushStates();
    SetStates();
    m_manager->SetTexture(0, m_font->GetTexture());
    m_manager->SetTexture(1, nullptr);
    m_manager->SetTexture(2, nullptr);
    m_manager->SetStreamSource(0, m_vertices->GetBuffer(), m_vertices->GetOffset(), sizeof(TextVertex));
    m_manager->SetIndices(m_indices->GetBuffer());
    m_manager->SetFVF(kTextVertexFvf);
    m_manager->SetVertexShader(nullptr);
    m_manager->SetPixelShader(nullptr);
    const UINT quads = static_cast<UINT>(m_visibleQuads);
    // Only quads that survived clipping are drawn: 10 of them use 40 vertices and 20 triangles.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * quads, m_indices->GetStartIndex(), 2 * quads);
    m_manager->PopStates();
}

void CachedText::SetStates() const
{
    CRenderStateManager& states = *m_manager;
    // Colour and alpha are both the texture multiplied by the vertex colour, so the item's colour
    // tints the glyph and its alpha fades it.
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    states.SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    const DWORD filter = m_linearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    states.SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    states.SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    states.SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    DisableTextureStages(states, 1, 2);
    states.SetRenderState(D3DRS_LIGHTING, FALSE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The comparison and reference value of the alpha test are not set here; they come from the
    // states in force.
    states.SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states.SetRenderState(D3DRS_FOGENABLE, FALSE);
    states.SetRenderState(D3DRS_COLORVERTEX, TRUE);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
