/*
 * Declares a Direct3D 9 device that runs in memory, set up through an options struct and called by
 * the program through the ordinary device interface. Plain state values sit together in one States
 * struct, while bound objects sit in separate raw pointer slots. Bind changes such a slot and
 * moves two counts with it, the COM reference count and the fake object's count of bindings, so
 * references held by the device can be told apart from those held by the program. HandOut is the
 * way back: it gives a pointer to the caller with a reference the caller must release. Tests steer
 * the device through its loss state and options, and read counters and recorded problems
 * afterwards.
 */
#pragma once

#include "Devices/FakePipelineObjects.h"
#include "Devices/FakeResources.h"
#include "Devices/TestDeviceGenerated.h"

#include <d3d9.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport
{
// Capabilities of a plain shader-model-3 card with stream offsets, 8 lights,
// 6 clip planes, 8 texture stages and 4 render targets.
D3DCAPS9 DefaultFakeCaps();
// The value a new Direct3D 9 device holds for a render state (ZENABLE
// depends on whether the device has an automatic depth buffer).
DWORD DefaultRenderState(D3DRENDERSTATETYPE state, bool autoDepthStencil);
// The stage is a parameter because some Direct3D 9 defaults depend on it: D3DTSS_COLOROP starts as
// D3DTOP_MODULATE on stage 0 and as D3DTOP_DISABLE on later stages.
DWORD DefaultTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
// Takes no sampler number, since Direct3D 9 starts every sampler with the same values.
DWORD DefaultSamplerState(D3DSAMPLERSTATETYPE type);

// The device keeps its own copy in m_options, so changing the caller's struct after construction
// has no effect on it. Use Options() or Caps() on the device instead.
struct FakeDeviceOptions
{
    UINT width = 64;
    UINT height = 64;
    D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
    bool autoDepthStencil = true;
    // In Direct3D 9 present parameters, this format counts only while the automatic depth buffer
    // is enabled.
    D3DFORMAT depthStencilFormat = D3DFMT_D24S8;
    HWND window = nullptr;
    DWORD behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    // Evaluated anew for each options object, so a test can edit these caps without changing those
    // of another device.
    D3DCAPS9 caps = DefaultFakeCaps();
    // In bytes: 256 * 1024 * 1024 = 268435456. The field is a 32-bit UINT, so 4 GB or more does
    // not fit.
    UINT availableTextureMem = 256u * 1024 * 1024;
    // Reset fails with D3DERR_INVALIDCALL while the program still holds a
    // DEFAULT-pool object, as on a real device.
    bool strictReset = true;

    // Returns by value, so a caller can adjust the result, for example before passing it to Reset,
    // and leave the options as they are.
    D3DPRESENT_PARAMETERS PresentParameters() const;
};

// A device without a GPU: it keeps every state it is given (starting from the
// values a new device holds), hands out fake resources with real memory,
// fills surfaces for Clear and ColorFill, copies for GetRenderTargetData and
// StretchRect of equal size, and models device loss: Present fails while the
// device is lost, TestCooperativeLevel reports the loss state, and Reset
// restores the default states, or fails while DEFAULT-pool objects are alive.
// Not recorded itself: wrap it in a CTestDevice (CTestDevice::CreateFake).
class CFakeDevice final : public CDefaultDevice9
{
public:
    // The reference count starts at 1, so whoever constructs the device owns that first reference
    // and ends it with Release. The context is shared and can outlive the device while someone
    // else holds a copy of the pointer.
    CFakeDevice(std::shared_ptr<CFakeContext> context, const D3DPRESENT_PARAMETERS& params,
                const FakeDeviceOptions& options, IDirect3D9* direct3D);
    ~CFakeDevice() override;
    static CFakeDevice* From(IDirect3DDevice9* device);

    // Loss: D3DERR_DEVICELOST (Reset not yet possible), D3DERR_DEVICENOTRESET
    // (Reset possible) or D3D_OK.
    void SetLossState(HRESULT state) { m_lossState = state; }
    HRESULT LossState() const { return m_lossState; }
    // Clears, scenes and draws the program made while the device was lost.
    int CallsWhileLost() const { return m_callsWhileLost; }
    // Draws a real device would reject or read garbage for: outside a scene,
    // without an index buffer, or reaching past the end of a bound buffer.
    const std::vector<std::string>& DrawProblems() const { return m_drawProblems; }
    int PresentCount() const { return m_presents; }
    // DEFAULT-pool objects the program still holds, described for messages.
    std::vector<std::string> LiveDefaultPoolObjects() const;
    // Takes the size of the context's live collection with no filter on pool or holder. The
    // context must not be null.
    std::size_t LiveObjectCount() const { return m_context->live.size(); }
    // Refers to the same storage as Options().caps, so an edit through either one shows in both.
    D3DCAPS9& Caps() { return m_options.caps; }
    FakeDeviceOptions& Options() { return m_options; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    // Lends the pointer without AddRef, so the caller must not release it, unlike a surface
    // obtained through GetBackBuffer. Fetch it again after a Reset, which in Direct3D 9 rebuilds
    // the swap chain's surfaces.
    CFakeSurface* BackBuffer() const { return m_backBuffer; }
    // Reads m_depthStencil, a different field from the binding slot m_depthSurface. This pointer
    // is lent without a reference too, and may be null.
    CFakeSurface* DepthStencil() const { return m_depthStencil; }
    const std::shared_ptr<CFakeContext>& Context() const { return m_context; }

    // IUnknown
    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override;
    ULONG WINAPI AddRef() override;
    ULONG WINAPI Release() override;

    // Device and swap chain
    HRESULT WINAPI TestCooperativeLevel() override;
    UINT WINAPI GetAvailableTextureMem() override;
    HRESULT WINAPI GetDirect3D(IDirect3D9** direct3D) override;
    HRESULT WINAPI GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT WINAPI GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT WINAPI GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    WINBOOL WINAPI ShowCursor(WINBOOL show) override;
    HRESULT WINAPI CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) override;
    HRESULT WINAPI GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    UINT WINAPI GetNumberOfSwapChains() override;
    // The usual order for a program is to wait for D3DERR_DEVICENOTRESET, release its DEFAULT-pool
    // objects, call Reset and then create them again.
    HRESULT WINAPI Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT WINAPI Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
    HRESULT WINAPI GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                 IDirect3DSurface9** surface) override;
    HRESULT WINAPI GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    void WINAPI SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void WINAPI GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;

    // Resources
    HRESULT WINAPI CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT WINAPI CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                       HANDLE* shared) override;
    HRESULT WINAPI CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT WINAPI CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT WINAPI CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT WINAPI CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, WINBOOL lockable, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT WINAPI CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE multiSample, DWORD quality, WINBOOL discard,
                                             IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT WINAPI CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT WINAPI UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                 const POINT* destPoint) override;
    HRESULT WINAPI GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT WINAPI StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                               const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT WINAPI ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) override;
    HRESULT WINAPI SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT WINAPI GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT WINAPI SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT WINAPI GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT WINAPI CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT WINAPI BeginStateBlock() override;
    HRESULT WINAPI EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT WINAPI CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                           IDirect3DVertexDeclaration9** declaration) override;
    HRESULT WINAPI CreateVertexShader(const DWORD* byteCode, IDirect3DVertexShader9** shader) override;
    HRESULT WINAPI CreatePixelShader(const DWORD* byteCode, IDirect3DPixelShader9** shader) override;
    HRESULT WINAPI CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // Scene and drawing
    HRESULT WINAPI BeginScene() override;
    HRESULT WINAPI EndScene() override;
    HRESULT WINAPI Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                         DWORD stencil) override;
    HRESULT WINAPI DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
    HRESULT WINAPI DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices, UINT start,
                                        UINT count) override;
    HRESULT WINAPI DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
    HRESULT WINAPI DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                          const void* indices, D3DFORMAT format, const void* data,
                                          UINT stride) override;
    HRESULT WINAPI ValidateDevice(DWORD* passes) override;

    // States
    HRESULT WINAPI SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT WINAPI GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT WINAPI MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT WINAPI SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT WINAPI GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT WINAPI SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT WINAPI GetMaterial(D3DMATERIAL9* material) override;
    HRESULT WINAPI SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT WINAPI GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT WINAPI LightEnable(DWORD index, WINBOOL enable) override;
    HRESULT WINAPI GetLightEnable(DWORD index, WINBOOL* enable) override;
    HRESULT WINAPI SetClipPlane(DWORD index, const float* plane) override;
    HRESULT WINAPI GetClipPlane(DWORD index, float* plane) override;
    HRESULT WINAPI SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT WINAPI GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT WINAPI SetClipStatus(const D3DCLIPSTATUS9* status) override;
    HRESULT WINAPI GetClipStatus(D3DCLIPSTATUS9* status) override;
    HRESULT WINAPI GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT WINAPI SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT WINAPI GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT WINAPI SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT WINAPI GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT WINAPI SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT WINAPI SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT WINAPI GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT WINAPI SetCurrentTexturePalette(UINT palette) override;
    HRESULT WINAPI GetCurrentTexturePalette(UINT* palette) override;
    HRESULT WINAPI SetScissorRect(const RECT* rect) override;
    HRESULT WINAPI GetScissorRect(RECT* rect) override;
    HRESULT WINAPI SetSoftwareVertexProcessing(WINBOOL software) override;
    WINBOOL WINAPI GetSoftwareVertexProcessing() override;
    HRESULT WINAPI SetNPatchMode(float segments) override;
    float WINAPI GetNPatchMode() override;
    HRESULT WINAPI SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT WINAPI GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT WINAPI SetFVF(DWORD fvf) override;
    HRESULT WINAPI GetFVF(DWORD* fvf) override;
    HRESULT WINAPI SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT WINAPI GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT WINAPI SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT WINAPI GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT WINAPI SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT WINAPI GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT WINAPI SetVertexShaderConstantB(UINT start, const WINBOOL* data, UINT count) override;
    HRESULT WINAPI GetVertexShaderConstantB(UINT start, WINBOOL* data, UINT count) override;
    HRESULT WINAPI SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT WINAPI GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                   UINT* stride) override;
    HRESULT WINAPI SetStreamSourceFreq(UINT stream, UINT divider) override;
    HRESULT WINAPI GetStreamSourceFreq(UINT stream, UINT* divider) override;
    HRESULT WINAPI SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT WINAPI GetIndices(IDirect3DIndexBuffer9** buffer) override;
    HRESULT WINAPI SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT WINAPI GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT WINAPI SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT WINAPI GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT WINAPI SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT WINAPI GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT WINAPI SetPixelShaderConstantB(UINT start, const WINBOOL* data, UINT count) override;
    HRESULT WINAPI GetPixelShaderConstantB(UINT start, WINBOOL* data, UINT count) override;

private:
    // Has no initialisers: an entry made by operator[] of the lights map starts as zeros, but a
    // local Light holds indeterminate values until it is filled.
    struct Light
    {
        D3DLIGHT9 light;
        BOOL enabled;
    };
    // Vertex n of a stream begins at offset + n * stride bytes: with offset 64 and stride 32,
    // vertex 3 begins at byte 160. Copying a Stream copies the raw buffer pointer without adding a
    // reference.
    struct Stream
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        // A divider of 1 is the Direct3D 9 starting value and means no instancing, so zeroing this
        // struct would not give a new device's state.
        UINT divider = 1;
    };
    // Every state Reset puts back to its starting value.
    struct States
    {
        // Indexed directly by the D3DRS value; the highest one is 209, so 256 slots are enough.
        // The braces only give zeros, and the real starting values come from DefaultRenderState.
        std::array<DWORD, 256> render{};
        // Each array is indexed by the D3DTSS value, hence the + 1: D3DTSS_CONSTANT is 32 and
        // needs 33 slots. A stage first touched through operator[] holds zeros, which are not the
        // Direct3D 9 defaults.
        std::map<DWORD, std::array<DWORD, D3DTSS_CONSTANT + 1>> stage;
        // A map, because sampler numbers have a gap: pixel samplers are 0 to 15, while vertex
        // samplers start at 257.
        std::map<DWORD, std::array<DWORD, D3DSAMP_DMAPOFFSET + 1>> sampler;
        // Keys are sparse too: D3DTS_VIEW is 2, but the world matrices start at 256. An entry
        // created by operator[] is an all-zero matrix, not the identity.
        std::map<DWORD, D3DMATRIX> transforms;
        std::map<DWORD, Light> lights;
        // One plane is the four coefficients of its equation. The vector starts empty and must be
        // sized before a plane is indexed.
        std::vector<std::array<float, 4>> clipPlanes;
        D3DVIEWPORT9 viewport{};
        D3DMATERIAL9 material{};
        D3DCLIPSTATUS9 clipStatus{};
        RECT scissor{};
        DWORD fvf = 0;
        float nPatchSegments = 0.0f;
        BOOL softwareVertexProcessing = FALSE;
        UINT currentPalette = 0xFFFF;
        // The constant calls count in registers, not values. For float and int constants a
        // register is four values, so start 5 with count 2 covers values 20 to 27 of a flat array;
        // a bool register is one value. These vectors start empty and need a size before use.
        std::vector<float> vsFloat, psFloat;
        std::vector<int> vsInt, psInt;
        // BOOL is an int, so these are ordinary vectors with contiguous elements, not the packed
        // std::vector<bool>, and can be copied to and from WINBOOL arrays.
        std::vector<BOOL> vsBool, psBool;
    };

    // T is deduced from both arguments, so they must have exactly the same pointer type. A bare
    // nullptr does not compile; clear a slot with a typed null pointer.
    template <class T>
    void Bind(T*& slot, T* object);
    // The slots are raw pointers, so destroying or overwriting them releases nothing. Each
    // reference has to be given back explicitly, as Bind does when passed null.
    void UnbindAll();
    void ResetStates();
    void CreateImplicitSurfaces();
    void ReleaseImplicitSurfaces();
    bool ProgramHoldsDefaultPoolObjects() const;
    void NoteLost();
    HRESULT CheckDraw(const char* method, D3DPRIMITIVETYPE type, UINT count);
    void CheckVertices(UINT first, UINT count, const char* method);
    // In Direct3D 9, a triangle list with start 6 and count 2 reads 2 * 3 = 6 indices, 6 to 11.
    // The base is added to each index value, so index 4 with base 10 means vertex 14; it is signed
    // because it may be negative.
    void CheckIndices(D3DPRIMITIVETYPE type, INT base, UINT start, UINT count);
    // Returning a reference lets one lookup serve both reading and writing. References into a
    // std::map survive the insertion of other keys, but not the replacement of the whole map.
    DWORD& StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
    DWORD& SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type);
    CFakeSurface* CurrentRenderTarget() const;
    // Separate types for Out and Object let a concrete fake pointer, such as CFakeSurface*, go out
    // through an interface pointer.
    template <class Out, class Object>
    static HRESULT HandOut(Out** out, Object* object);

    ULONG m_refs = 1;
    std::shared_ptr<CFakeContext> m_context;
    FakeDeviceOptions m_options;
    D3DPRESENT_PARAMETERS m_params;
    IDirect3D9* m_direct3D;
    HRESULT m_lossState = D3D_OK;
    int m_callsWhileLost = 0;
    int m_presents = 0;
    std::vector<std::string> m_drawProblems;
    bool m_inScene = false;
    bool m_recordingStateBlock = false;
    // Kept because ShowCursor returns the previous visibility in Direct3D 9.
    BOOL m_cursorShown = FALSE;
    D3DGAMMARAMP m_gamma{};
    // SetPaletteEntries receives no count, so its pointer always stands for a full palette of 256
    // entries.
    std::map<UINT, std::array<PALETTEENTRY, 256>> m_palettes;

    // Kept apart from the binding slots, so the device still knows its own surfaces after the
    // program binds others.
    CFakeSurface* m_backBuffer = nullptr;
    CFakeSurface* m_depthStencil = nullptr;
    CFakeSwapChain* m_swapChain = nullptr;

    // Holds plain values and no COM pointers, so it can be replaced as a whole without upsetting a
    // reference count. That does not hold for the slots below.
    States m_states;
    // Vertex sampler numbers start at 257 in the API and cannot index this array directly: in this
    // layout sampler 258 belongs in slot 17.
    std::array<IDirect3DBaseTexture9*, 20> m_textures{};  // 16 pixel samplers, then 4 vertex samplers
    std::array<Stream, 16> m_streams{};
    // Slots must start as null, because Bind releases any other pointer it finds in them.
    IDirect3DIndexBuffer9* m_indices = nullptr;
    std::array<IDirect3DSurface9*, 4> m_renderTargets{};
    IDirect3DSurface9* m_depthSurface = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
};

// Defined here because FakeDevice.cpp and FakeDeviceStates.cpp both use them.
template <class T>
void CFakeDevice::Bind(T*& slot, T* object)
{
    // Rebinding the same object, or null over null, leaves both counts as they are.
    if (object == slot)
        return;
    if (object)
    {
        // The new object gains its reference before the old one loses its own, in case the old
        // object held the last reference to the new one.
        object->AddRef();
        // A texture with 2 references and 1 binding has one outside holder; once the program
        // releases it, 1 and 1 remain and only the device keeps it alive. For an object that
        // FakeObjectOf does not recognise, only the COM count moves.
        if (auto* fake = FakeObjectOf(object))
            ++fake->BindingRefs();
    }
    T* old = slot;
    // The slot changes before the old object is released, so code run by that release never finds
    // the outgoing pointer here.
    slot = object;
    if (old)
    {
        // Must come before Release, which may delete the object and its binding count.
        if (auto* fake = FakeObjectOf(old))
            --fake->BindingRefs();
        old->Release();
    }
}

template <class Out, class Object>
HRESULT CFakeDevice::HandOut(Out** out, Object* object)
{
    // The output is not touched on this path and no reference is added.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = object;
    // An empty slot yields a null pointer with D3D_OK. For a real object only the COM count rises,
    // not BindingRefs, so the new reference counts as the program's.
    if (object)
        object->AddRef();
    return D3D_OK;
}
}  // namespace TestSupport
