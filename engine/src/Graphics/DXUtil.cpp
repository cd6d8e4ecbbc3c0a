/*
 * Draws textured rectangles in screen space, changes the display's gamma ramp and keeps an
 * application clock. Rectangles go through the render state manager: the quad functions build
 * vertices on the stack and save and restore the states around the draw, while DrwaRect uses a
 * shared pair of pooled buffers and leaves its states set. Gamma changes are computed from a ramp
 * saved on first use. The clock reads the performance counter or, without one, a fallback in
 * seconds.
 */
#include "Graphics/DXUtil.h"

#include "Graphics/DeviceState/BufferManager.h"
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ScreenDrawStates.h"
#include "Utils/TuningControl/TuningControl.h"

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace DXUtil
{
namespace
{
CRenderStateManager& Manager()
{
    return *CRenderStateManager::Instance();
}

// Called between PushStates and PopStates, so nothing here needs undoing by hand. The alpha must
// already be within 0 to 255, as it is moved into the top byte of the texture factor.
void SetQuadStates(DWORD alpha, D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend)
{
    CRenderStateManager& m = Manager();
    // Clamping stops filtering at the border from mixing in texels of the opposite edge.
    m.SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m.SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    m.SetRenderState(D3DRS_ZENABLE, FALSE);
    m.SetRenderState(D3DRS_DEPTHBIAS, 0);
    m.SetRenderState(D3DRS_FOGENABLE, FALSE);
    m.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m.SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
    m.SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    m.SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    m.SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    // This blend pair adds source * target to target * source, which makes 2 * source * target. A
    // source of one half therefore leaves the target as it is, and that is why fading goes towards
    // grey and not towards black.
    if (sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR)
    {
        // Modulate-twice: lower alpha fades the colour towards neutral grey.
        m.SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) + 0x7F7F7F);
        m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m.SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        // Stage 0 puts texture alpha times the requested alpha into the current alpha, which the
        // blend in stage 1 uses.
        m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        m.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        m.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        // Mixes the current colour with the grey factor by the current alpha: at full alpha the
        // stage 0 colour passes through, at 0 just the grey remains.
        m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        m.SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m.SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    else
    {
        // Here the colour comes from the texture alone and the factor carries nothing but alpha;
        // 128 becomes 0x80000000. The vertex colour is not an input to these stages.
        m.SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24);
        m.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        m.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        m.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        m.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        m.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// ---- DrwaRect's pooled buffers --------------------------------------------------

struct RectBuffers
{
    std::shared_ptr<CManagedVertexBuffer> vertices;
    std::shared_ptr<CManagedIndexBuffer> indices;
};

// One pair of buffers serves all calls of DrwaRect. It is empty at first, is filled by
// PrepareRectBuffers and lasts until the process ends.
RectBuffers& SharedRectBuffers()
{
    static RectBuffers buffers;
    return buffers;
}

// The buffers with their Direct3D buffers in place; false while the device
// cannot make them.
bool PrepareRectBuffers(RectBuffers& buffers, int width, int height)
{
    if (!buffers.vertices)
        buffers.vertices = CVertexBufferManager::Instance()->CreateBuffer(
            4 * sizeof(RectVertex), kRectFvf, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true,
            "DXUtil::DrwaRect");
    if (!buffers.indices)
    {
        buffers.indices = CIndexBufferManager::Instance()->CreateBuffer(6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                        D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true,
                                                                        "DXUtil::DrwaRect");
        // The indices do not depend on the size, so they are written just once, when the buffer is
        // made.
        if (auto* index = static_cast<WORD*>(buffers.indices->Lock(true)))
        {
            // The corners are numbered top left, top right, bottom left, bottom right. The
            // triangles 0-1-2 and 1-3-2 share the diagonal and both run clockwise on screen.
            const WORD order[6] = {0, 1, 2, 1, 3, 2};
            std::copy(std::begin(order), std::end(order), index);
        }
    }
    // Rewritten on each call because the width and height may differ from the last one.
    if (auto* vertex = static_cast<RectVertex*>(buffers.vertices->Lock(true)))
    {
        // Direct3D 9 puts pixel centres at whole coordinates, so the edges move by half a pixel to
        // line texels up with pixels. A width of 800 runs from -0.5 to 799.5.
        const float right = static_cast<float>(width) - 0.5f;
        const float bottom = static_cast<float>(height) - 0.5f;
        vertex[0] = {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f};
        vertex[1] = {right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f};
        vertex[2] = {-0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f};
        vertex[3] = {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f};
    }
    return buffers.vertices->GetBuffer() && buffers.indices->GetBuffer();
}

// DrwaRect does not push or pop states around this, so what is set here is still in force after
// the draw.
void SetRectStates()
{
    CRenderStateManager& m = Manager();
    SelectStageZeroArgument(m, D3DTA_TEXTURE);
    m.SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    DisableTextureStages(m, 1, 2);
    SetScreenRectBlendStates(m);
    m.SetRenderState(D3DRS_COLORVERTEX, FALSE);
    m.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
}

// The parameter name under a prefix, with exactly one dot between them.
std::string TunedName(const std::string& prefix, const char* name)
{
    // Both "Hud" and "Hud." with the name X give "Hud.X".
    if (!prefix.empty() && prefix.back() == '.')
        return prefix + name;
    return prefix + "." + name;
}

double MultimediaSeconds()
{
    // timeGetTime counts milliseconds; the clock expects its fallback in seconds, as it does not
    // divide that reading by a frequency.
    return timeGetTime() * 0.001;
}
}  // namespace

// ---- Quads ------------------------------------------------------------------------

void BuildQuadVertices(const RECT& rect, D3DCOLOR colour, ScreenQuadVertex (&vertices)[6])
{
    // The half-pixel shift matches pixel centres at whole coordinates. A rect from 10 to 20
    // becomes 9.5 to 19.5 and covers pixels 10 to 19, so right and bottom stay exclusive as usual
    // for a RECT.
    const float l = static_cast<float>(rect.left) - 0.5f;
    const float t = static_cast<float>(rect.top) - 0.5f;
    const float r = static_cast<float>(rect.right) - 0.5f;
    const float b = static_cast<float>(rect.bottom) - 0.5f;
    const ScreenQuadVertex topLeft{l, t, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    const ScreenQuadVertex topRight{r, t, 0.0f, 1.0f, colour, 1.0f, 0.0f};
    const ScreenQuadVertex bottomRight{r, b, 0.0f, 1.0f, colour, 1.0f, 1.0f};
    const ScreenQuadVertex bottomLeft{l, b, 0.0f, 1.0f, colour, 0.0f, 1.0f};
    // Two triangles sharing the diagonal from top left to bottom right, written out as six
    // vertices because the draw uses no index buffer.
    vertices[0] = topLeft;
    vertices[1] = topRight;
    vertices[2] = bottomRight;
    vertices[3] = topLeft;
    vertices[4] = bottomRight;
    vertices[5] = bottomLeft;
}

void DrawQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
              D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR vertexColour)
{
    // The device serves as a guard here; the drawing itself goes through the manager.
    if (!device)
        return;
    ScreenQuadVertex vertices[6];
    BuildQuadVertices(rect, vertexColour, vertices);

    CRenderStateManager& manager = Manager();
    // Must come before the first state change, since PopStates brings back what was in force at
    // this point.
    manager.PushStates();
    // Keeps just the low byte of the alpha, so 256 would count as 0 and not as opaque.
    SetQuadStates(alpha & 0xFF, sourceBlend, destinationBlend, alphaBlend);
    manager.SetTexture(0, texture);
    manager.SetFVF(kScreenQuadFvf);
    manager.SetVertexShader(nullptr);
    manager.SetPixelShader(nullptr);
    // DrawPrimitiveUP is done with the vertex memory when it returns, so a local array is enough.
    manager.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenQuadVertex));
    manager.PopStates();
}

void DrawAlphaQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                   bool alphaBlend, D3DCOLOR vertexColour)
{
    DrawQuad(device, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, alphaBlend, vertexColour);
}

void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return;
    RectBuffers& buffers = SharedRectBuffers();
    if (!PrepareRectBuffers(buffers, width, height))
        return;
    CRenderStateManager& manager = Manager();
    // A pooled buffer may start somewhere inside a larger Direct3D buffer. Its offset is given to
    // the stream here, and for the indices the start index is passed to the draw call.
    manager.SetStreamSource(0, buffers.vertices->GetBuffer(), buffers.vertices->GetOffset(), sizeof(RectVertex));
    manager.SetIndices(buffers.indices->GetBuffer());
    manager.SetFVF(kRectFvf);
    manager.SetVertexShader(nullptr);
    manager.SetTexture(0, texture);
    manager.SetTexture(1, nullptr);
    manager.SetTexture(2, nullptr);
    SetRectStates();
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.indices->GetStartIndex(), 2);
}

void DrawTunedQuad(IDirect3DTexture9* texture, TuningControl& tuning, const std::string& prefix)
{
    // The texture is tested first, so without one no tuning value is looked up. An Enable of
    // exactly 0 turns the quad off.
    if (!texture || *tuning.GetValue(TunedName(prefix, "Enable"), 0.0f) == 0.0f)
        return;
    IDirect3DDevice9* device = nullptr;
    // GetDevice adds a reference to the device, which the Release at the end gives back.
    if (FAILED(texture->GetDevice(&device)) || !device)
        return;
    const float x = *tuning.GetValue(TunedName(prefix, "X"), 200.0f);
    const float y = *tuning.GetValue(TunedName(prefix, "Y"), 10.0f);
    const float width = *tuning.GetValue(TunedName(prefix, "Width"), 300.0f);
    const float height = *tuning.GetValue(TunedName(prefix, "Height"), 300.0f);
    const float alpha = *tuning.GetValue(TunedName(prefix, "Alpha"), 255.0f);
    // The sum is truncated, not its parts: x 10.6 and width 20.6 give left 10 and right 31.
    const RECT rect{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + width),
                    static_cast<LONG>(y + height)};
    // Clamped while still a float, because converting a negative float to DWORD is undefined.
    DrawQuad(device, rect, texture, static_cast<DWORD>(std::clamp(alpha, 0.0f, 255.0f)), D3DBLEND_SRCALPHA,
             D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
    device->Release();
}

// ---- Gamma ------------------------------------------------------------------------

int GammaScale(WORD entry, double factor)
{
    // The result can leave the WORD range, as 40000 * 2 = 80000 does; Derive limits it to 65535.
    return static_cast<int>(entry * factor);
}

int GammaPower(WORD entry, double factor)
{
    // Works on the entry scaled to 0 to 1. With factor 2, 16384 is about 0.25, its square root
    // 0.5, and the result 32767. Factors above 1 brighten, and both ends of the range stay where
    // they are.
    return static_cast<int>(65535.0 * std::pow(entry / 65535.0, 1.0 / factor));
}

// Recognises a ramp whose entries all fit in 8 bits and moves them to the high byte, so 255
// becomes 65280. A single entry of 256 or more in any channel marks the ramp as 16-bit and it is
// returned unchanged.
D3DGAMMARAMP CGammaRamp::Widen(const D3DGAMMARAMP& read)
{
    const WORD* channels[3] = {read.red, read.green, read.blue};
    bool eightBit = true;
    for (const WORD* channel : channels)
        eightBit = eightBit && std::all_of(channel, channel + 256, [](WORD entry) { return entry < 256; });
    if (!eightBit)
        return read;
    D3DGAMMARAMP widened = read;
    for (WORD* channel : {widened.red, widened.green, widened.blue})
        for (int i = 0; i < 256; ++i)
            channel[i] = static_cast<WORD>(channel[i] << 8);
    return widened;
}

// Applies the function to each channel of the saved ramp. Entries 0 and 1 are copied as they are,
// since the loop starts at 2, and the clamp keeps large results from wrapping when cast to WORD.
D3DGAMMARAMP CGammaRamp::Derive(const D3DGAMMARAMP& saved, GammaFunction function, double factor)
{
    D3DGAMMARAMP ramp = saved;
    WORD* target[3] = {ramp.red, ramp.green, ramp.blue};
    const WORD* source[3] = {saved.red, saved.green, saved.blue};
    for (int c = 0; c < 3; ++c)
        for (int i = 2; i < 256; ++i)
            target[c][i] = static_cast<WORD>(std::clamp(function(source[c][i], factor), 0, 65535));
    return ramp;
}

void CGammaRamp::Apply(IDirect3DDevice9* device, GammaFunction function, double factor)
{
    if (!device || !function)
        return;
    // The ramp is read on the first call alone, before this object has changed it. Later calls
    // start from the same saved ramp, so factors do not pile up: GammaScale with 2 and then with 1
    // ends at the saved values again.
    if (!m_saved)
    {
        D3DGAMMARAMP read{};
        device->GetGammaRamp(0, &read);
        m_savedRamp = Widen(read);
        m_saved = true;
    }
    const D3DGAMMARAMP ramp = Derive(m_savedRamp, function, factor);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double factor)
{
    // Static, so all callers share one saved ramp, whichever device they pass.
    static CGammaRamp processRamp;
    processRamp.Apply(device, function, factor);
}

// ---- Application clock -----------------------------------------------------------------

CApplicationClock::CApplicationClock()
    : CApplicationClock(
          [](std::int64_t& frequency) {
              LARGE_INTEGER value{};
              const bool ok = QueryPerformanceFrequency(&value) != 0;
              frequency = value.QuadPart;
              return ok;
          },
          [](std::int64_t& count) {
              LARGE_INTEGER value{};
              const bool ok = QueryPerformanceCounter(&value) != 0;
              count = value.QuadPart;
              return ok;
          },
          &MultimediaSeconds)
{
}

// The frequency and fallback readers may be empty, as they are tested before use. The counter
// reader must be callable whenever the frequency reader reports a positive value.
CApplicationClock::CApplicationClock(FrequencyReader frequency, CounterReader counter, SecondsReader fallback)
    : m_readFrequency(std::move(frequency)), m_readCounter(std::move(counter)), m_readFallback(std::move(fallback))
{
}

// Settles once whether the counter or the fallback is used. Base and stop times carry the unit of
// that source, so a later switch would mix ticks with seconds.
void CApplicationClock::ReadFrequencyOnce()
{
    if (m_frequencyRead)
        return;
    m_frequencyRead = true;
    std::int64_t frequency = 0;
    m_hasCounter = m_readFrequency && m_readFrequency(frequency) && frequency > 0;
    m_frequency = m_hasCounter ? frequency : 0;
}

// Returns ticks with a counter and seconds without one; Command does the conversion.
double CApplicationClock::ReadNow()
{
    if (m_hasCounter)
    {
        std::int64_t count = 0;
        m_readCounter(count);
        return static_cast<double>(count);
    }
    return m_readFallback ? m_readFallback() : 0.0;
}

float CApplicationClock::Command(int command)
{
    ReadFrequencyOnce();
    switch (command)
    {
    case TIMER_START:
    {
        // Only the first start and a start after a stop move the base: a
        // repeated start would throw the time back by a whole reading.
        if (m_started && !m_stopped)
            return 0.0f;
        const double now = ReadNow();
        // A resume shifts the base by the length of the pause. With base 100, stop at 150 and
        // start at 180 the base becomes 130, so a reading at 200 gives 70: the 50 before the pause
        // and the 20 after it.
        if (m_started)
            m_base += now - m_stopTime;
        else
            m_base = now;
        m_stopTime = 0.0;
        m_started = true;
        m_stopped = false;
        return 0.0f;
    }
    case TIMER_STOP:
        // A second stop is ignored, so the time stays frozen at the first one.
        if (!m_stopped)
        {
            m_stopTime = ReadNow();
            m_stopped = true;
        }
        return 0.0f;
    case TIMER_GETAPPTIME:
    {
        const double now = m_stopped ? m_stopTime : ReadNow();
        const double elapsed = now - m_base;
        // The subtraction and division are done in double and narrowed last, because a raw counter
        // value would lose its low digits in a float. At 10000000 ticks per second, 25000000
        // elapsed ticks give 2.5.
        return static_cast<float>(m_hasCounter ? elapsed / static_cast<double>(m_frequency) : elapsed);
    }
    default:
        return -1.0f;
    }
}

float Timer(int command)
{
    // One clock for the whole process, created on the first call; a stop from one caller therefore
    // holds the time for the others too.
    static CApplicationClock clock;
    return clock.Command(command);
}
}  // namespace DXUtil
