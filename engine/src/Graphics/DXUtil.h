#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <string>

class TuningControl;

// Small Direct3D and Windows helpers shared by the frame, the shell and the
// overlays. Main thread only: the process-wide state here is not guarded.
namespace DXUtil
{
// ---- Screen rectangles (pre-transformed pixels, rhw 1, z 0) ------------------

struct ScreenQuadVertex
{
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kScreenQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct RectVertex
{
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// The six vertices (two triangles) DrawQuad draws for a rectangle.
void BuildQuadVertices(const RECT& rect, D3DCOLOR colour, ScreenQuadVertex (&vertices)[6]);

// Draws the texture over the rectangle with the given alpha (0 to 255) and
// blend; every state it changes is put back afterwards. The modulate-twice
// pair (DESTCOLOR, SRCCOLOR) fades towards neutral grey instead of black.
void DrawQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
              D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR vertexColour);
// DrawQuad with SRCALPHA / INVSRCALPHA.
void DrawAlphaQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, DWORD alpha,
                   bool alphaBlend, D3DCOLOR vertexColour);
// Draws the texture over (0, 0)-(width, height) from pooled buffers, leaving
// its states set. Nothing happens without a device or while its buffers
// cannot be made (tried again on the next call).
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);

// A quad placed and switched on by the tuning parameters "<prefix>.Enable",
// ".X", ".Y", ".Width", ".Height" and ".Alpha" (created with their defaults;
// off by default).
void DrawTunedQuad(IDirect3DTexture9* texture, TuningControl& tuning, const std::string& prefix);

// ---- Gamma ----------------------------------------------------------------------

using GammaFunction = int (*)(WORD entry, double factor);
int GammaScale(WORD entry, double factor);
int GammaPower(WORD entry, double factor);

// The display's ramp as it was before the program first changed it, and the
// ramps derived from it. Factors never accumulate: each ramp starts again from
// the one saved at the first call.
class CGammaRamp
{
public:
    void Apply(IDirect3DDevice9* device, GammaFunction function, double factor);
    bool HasSaved() const { return m_saved; }
    const D3DGAMMARAMP& Saved() const { return m_savedRamp; }

    // The ramp of entries 2 to 255 passed through function (entries 0 and 1
    // as saved), each result kept within 0 to 65535.
    static D3DGAMMARAMP Derive(const D3DGAMMARAMP& saved, GammaFunction function, double factor);
    // Ramps read back as 8-bit values (every entry below 256) are widened to
    // 16 bits by a shift of 8; a 16-bit ramp is kept as read.
    static D3DGAMMARAMP Widen(const D3DGAMMARAMP& read);

private:
    bool m_saved = false;
    D3DGAMMARAMP m_savedRamp{};
};

// The process-wide CGammaRamp.
void SetGammaRamp(IDirect3DDevice9* device, GammaFunction function, double factor);

// ---- Pausable application clock ---------------------------------------------------

enum TimerCommand
{
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_GETAPPTIME = 5,
};

// Application time that stands still while stopped. The first start makes the
// time 0 at that moment; a stop and a later start remove the stopped span.
class CApplicationClock
{
public:
    // Reads the performance counter: false when there is none.
    using FrequencyReader = std::function<bool(std::int64_t& frequency)>;
    using CounterReader = std::function<bool(std::int64_t& count)>;
    // Seconds of the fallback clock.
    using SecondsReader = std::function<double()>;

    CApplicationClock();
    CApplicationClock(FrequencyReader frequency, CounterReader counter, SecondsReader fallback);

    // 1 start, 2 stop (both answer 0), 5 application time in seconds; -1 for
    // any other command.
    float Command(int command);

private:
    void ReadFrequencyOnce();
    double ReadNow();

    FrequencyReader m_readFrequency;
    CounterReader m_readCounter;
    SecondsReader m_readFallback;
    bool m_frequencyRead = false;
    bool m_hasCounter = false;
    std::int64_t m_frequency = 0;
    bool m_started = false;
    bool m_stopped = false;
    // Counter counts with a performance counter, else seconds.
    double m_base = 0.0;
    double m_stopTime = 0.0;
};

// The process-wide application clock.
float Timer(int command);

// ---- Fog --------------------------------------------------------------------------

struct FogRecord
{
    D3DCOLOR colour = 0;
    D3DFOGMODE mode = D3DFOG_NONE;
    bool rangeFog = false;
    float density = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
};
void ApplyTableFog(const FogRecord& fog);
void ApplyVertexFog(const FogRecord& fog);

// ---- Registry values on an open key (failures give the default) ---------------------

// Reads a text into a buffer of bufferBytes, always terminated; the default
// (cut to fit) when the query fails. S_OK.
HRESULT ReadRegistryText(HKEY key, const char* name, char* buffer, DWORD bufferBytes, const char* defaultText);
// REG_SZ whose length includes the terminating zero.
HRESULT WriteRegistryText(HKEY key, const char* name, const char* text);
HRESULT ReadRegistryNumber(HKEY key, const char* name, DWORD* value, DWORD defaultValue);
HRESULT WriteRegistryNumber(HKEY key, const char* name, DWORD value);
HRESULT ReadRegistryGuid(HKEY key, const char* name, GUID* value, const GUID& defaultValue);
HRESULT WriteRegistryGuid(HKEY key, const char* name, const GUID& value);

// ---- Strings (count: buffer size in characters, terminator included) -----------------

// Each writes at most count - 1 characters and a terminator; nothing happens
// for a null pointer or a count below 1.
void AnsiToWide(wchar_t* wide, const char* text, int count);
void WideToAnsi(char* buffer, const wchar_t* wide, int count);
void CopyAnsi(char* buffer, const char* text, int count);

// Writes "file(line): message" (and the result when it is a failure) to the
// debugger; returns the result.
HRESULT Trace(const char* file, DWORD line, HRESULT result, const char* message);

// ---- Devices and textures -----------------------------------------------------------

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc);
// Load through the main storage onto the render-state manager's device and
// count the texture memory; null when the file is missing or does not load.
IDirect3DTexture9* LoadTexture(const char* fileName);
IDirect3DTexture9* LoadTextureSized(const char* fileName, D3DXIMAGE_INFO* info);
IDirect3DCubeTexture9* LoadCubeTexture(const char* fileName);
}  // namespace DXUtil
