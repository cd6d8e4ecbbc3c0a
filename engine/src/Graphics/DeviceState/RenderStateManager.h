#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/DeviceState/DeviceShadow.h"
#include "Graphics/DeviceState/StateUndoList.h"

class CActiveLights;
class CDeviceObject;
class LightList;

// The one front of the Direct3D device. Every render, texture-stage and
// sampler state and every binding (textures, streams, indices, vertex input,
// shaders, material) goes through it so that redundant changes never reach
// the device, and drawing routines can bracket their state changes with
// PushStates / PopStates. It also caches transforms, lights and the user clip
// plane, keeps the registry of device objects, performs the device reset and
// counts the video memory the program creates.
//
// Main thread only.
class CRenderStateManager
{
public:
    static constexpr DWORD kLevelCount = 11;  // level 0 plus 10 nested levels
    static constexpr DWORD kStageCount = 8;
    static constexpr DWORD kStageStateCount = 33;
    static constexpr DWORD kSamplerCount = 8;
    static constexpr DWORD kSamplerStateCount = 14;
    static constexpr DWORD kRenderStateCount = 210;
    static constexpr DWORD kLightCount = 8;
    static constexpr DWORD kTransformSlotCount = 15;
    static constexpr UINT kStreamCount = 16;

    // Waits between a failed reset and the caller's next attempt.
    using SleepFunction = void (*)(DWORD milliseconds);

    // The process-wide manager, created on first use; never null.
    static CRenderStateManager* Instance();

    // Separate instances are for tests; the program uses Instance().
    CRenderStateManager();
    ~CRenderStateManager();
    CRenderStateManager(const CRenderStateManager&) = delete;
    CRenderStateManager& operator=(const CRenderStateManager&) = delete;

    // ---- Device and state caches ------------------------------------------

    // Stores the device (not owned) and puts the caches back to their starting
    // values. States whose starting value a freshly created or reset device
    // does not hold are sent to it, so cache and device agree. Null detaches.
    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_device; }

    // Send the value only when it differs from the cached one. Out-of-range
    // numbers and calls without a device are refused and logged.
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    void SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    void SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);

    // Cached values; the device is never asked. Out of range gives 0.
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // Open / close a nesting level of all three state families. A push beyond
    // the last level or a pop at level 0 is refused and logged (false); a
    // refused push is still paired with its pop, which then changes nothing.
    bool PushStates();
    bool PopStates();
    // Current nesting level, 0 when nobody has pushed.
    DWORD GetStateLevel() const { return m_level; }

    // Names of the named states; "" for a number without a name.
    static std::string GetRenderStateName(DWORD state);
    static std::string GetStageStateName(DWORD type);

    // Sets random named states and compares the device's values with the
    // cache, logging every difference. Returns the number of differences.
    // Closes the levels it opened itself. Never call it inside a frame.
    UINT SelfTest(UINT passes = 1000, UINT changesPerPass = 5000, unsigned seed = 1);

    // ---- Bindings ----------------------------------------------------------

    // Sent only when the device does not already hold the value from an
    // earlier send through the manager. Every slot is unknown after SetDevice
    // (so after each reset) and after a failed send, and the next set then
    // always reaches the device. The pointers are not owned: the device keeps
    // its own reference to whatever is bound, so a recorded address cannot
    // come back as another object while it is bound. Texture stages past 7
    // and streams past 15 pass straight through. Without a device:
    // D3DERR_INVALIDCALL, logged.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices);
    // An FVF and a vertex declaration replace each other on the device.
    HRESULT SetFVF(DWORD fvf);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    // The device's draws from the caller's memory. Direct3D unbinds stream 0
    // (and the indexed one the index buffer) after them, so the manager
    // forgets what it recorded there.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT vertexStride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT vertexCount,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT vertexStride);

    // ---- Transforms --------------------------------------------------------

    // The cached matrix (the caller's, before any depth offset); identity
    // until first set. Types without a slot of their own share one slot.
    const D3DMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type) const;
    // Always sent, even when equal to the cached matrix.
    void SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    // SetTransform for drawing: nothing happens when the slot already holds
    // the matrix and the device got it (with any depth offset worked in) from
    // the manager since SetDevice. Types sharing the common slot are always
    // sent.
    void SetTransformIfChanged(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    void SetProjectionDepthOffset(float offset);
    float GetProjectionDepthOffset() const { return m_fProjectionDepthOffset; }

    // ---- Lights (index 0 to 7; others give D3DERR_INVALIDCALL) -------------

    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    // Copies the cached light; S_OK when it is enabled, E_FAIL when not.
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    bool IsLightEnabled(DWORD index) const;
    int GetEnabledLightCount() const { return m_enabledLightCount; }
    // The scene's light list applied last; the manager never looks into it.
    void SetLightList(LightList* list) { m_lightList = list; }
    LightList* GetLightList() const { return m_lightList; }
    // The same list's active lights as shader lighting reads them; null until
    // a list was applied.
    void SetActiveLights(const CActiveLights* lights) { m_activeLights = lights; }
    const CActiveLights* GetActiveLights() const { return m_activeLights; }

    // ---- User clip plane 0 -------------------------------------------------

    HRESULT SetClipPlane(DWORD index, const float* plane);
    bool UpdateClipSpacePlane();
    void ApplyClipSpacePlane();
    void ApplyWorldClipPlane();
    // Gives plane 0 to the device in the form the bound vertex pipeline needs;
    // true when it just switched from the world-space to the clip-space form.
    bool UpdateClipPlane();
    bool IsClipPlaneEnabled() const;
    void MarkWorldClipPlaneApplied() { m_worldPlaneOnDevice = true; }
    const float* GetWorldClipPlane() const { return m_worldPlane.data(); }
    const float* GetClipSpacePlane() const { return m_clipSpacePlane.data(); }

    // ---- Device objects and reset ------------------------------------------

    // One record shared by every caller, refilled from the device on each call.
    const D3DCAPS9* GetDeviceCaps();

    void RegisterDeviceObject(CDeviceObject* object);
    void UnregisterDeviceObject(CDeviceObject* object);
    // OnLostDevice of every registered object, in order of registration.
    void ReleaseDeviceObjects();
    // Releases the device objects' resources and resets the device; true on
    // success (the caches then hold their starting values again). On failure
    // logs, waits 500 ms and returns false; the caller retries later.
    bool ResetDevice(D3DPRESENT_PARAMETERS* presentParameters);
    // Replaces Sleep for the wait after a failed reset (null restores Sleep).
    void SetSleepFunction(SleepFunction sleep);

    // ---- Video-memory accounting -------------------------------------------

    DWORD GetTotalBytes() const { return m_totalBytes; }
    DWORD GetVertexBufferBytes() const { return m_vertexBufferBytes; }
    DWORD GetIndexBufferBytes() const { return m_indexBufferBytes; }
    DWORD GetTextureBytes() const { return m_textureBytes; }
    DWORD GetRenderTargetBytes() const { return m_renderTargetBytes; }

    // For code that creates resources through its own calls: count them in
    // (each also adds to the total).
    void OnVertexBufferCreated(UINT length);
    void OnIndexBufferCreated(UINT length);
    void AddTextureBytes(UINT bytes);
    void AddRenderTargetBytes(UINT bytes);
    // Owners of counted buffers report their release (never below 0).
    void OnVertexBufferReleased(UINT length);
    void OnIndexBufferReleased(UINT length);

    // Size rules: read the level descriptions, send nothing to the device.
    static UINT GetBytesPerPixel(D3DFORMAT format);
    static UINT GetLevelMemorySize(D3DFORMAT format, UINT width, UINT height);
    static UINT GetTextureMemorySize(IDirect3DTexture9* texture);
    static UINT GetCubeTextureMemorySize(IDirect3DCubeTexture9* cube);
    static UINT GetSurfaceMemorySize(IDirect3DSurface9* surface);

    // Create and count in one step; arguments documented as forced in the
    // .cpp are replaced whatever the caller passed.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture);
    HRESULT CreateTextureD3DX(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture);
    HRESULT CreateCubeTextureD3DX(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DCubeTexture9** cube);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface);
    HRESULT CreateTextureFromFile(const char* fileName, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileEx(const char* fileName, UINT width, UINT height, UINT mipLevels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                    DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                    PALETTEENTRY* palette, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileInMemory(const void* data, UINT dataSize, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromFileInMemoryEx(const void* data, UINT dataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResource(HMODULE module, const char* resource, IDirect3DTexture9** texture);
    HRESULT CreateTextureFromResourceEx(HMODULE module, const char* resource, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                        D3DXIMAGE_INFO* sourceInfo, PALETTEENTRY* palette,
                                        IDirect3DTexture9** texture);
    HRESULT CreateCubeTextureFromFileInMemory(const void* data, UINT dataSize, IDirect3DCubeTexture9** cube);

private:
    // A stage or sampler state's old value.
    struct UnitRecord
    {
        DWORD unit;
        DWORD type;
        DWORD oldValue;
    };
    struct RenderRecord
    {
        DWORD state;
        DWORD oldValue;
    };
    using StageUndoList = StateUndoList<UnitRecord, kStageCount * kStageStateCount + 1>;
    using SamplerUndoList = StateUndoList<UnitRecord, kSamplerCount * kSamplerStateCount + 1>;
    using RenderUndoList = StateUndoList<RenderRecord, kRenderStateCount + 1>;

    // One nesting level of all three families.
    struct StateLevel
    {
        std::array<BYTE, kStageCount * kStageStateCount> stageChanged{};
        StageUndoList stageUndo;
        std::array<BYTE, kSamplerCount * kSamplerStateCount> samplerChanged{};
        SamplerUndoList samplerUndo;
        std::array<BYTE, kRenderStateCount> renderChanged{};
        RenderUndoList renderUndo;
    };

    struct LightRecord
    {
        BOOL enabled = FALSE;
        D3DLIGHT9 light{};
    };

    struct StreamBinding
    {
        IDirect3DVertexBuffer9* buffer;
        UINT offset;
        UINT stride;
    };
    // Either an FVF or a declaration, whichever was set last.
    struct VertexInput
    {
        BOOL isDeclaration;
        DWORD fvf;
        IDirect3DVertexDeclaration9* declaration;
    };
    // What the device was last given through the manager; nothing known at
    // first.
    struct DeviceBindings
    {
        std::array<DeviceShadow<IDirect3DBaseTexture9*>, kSamplerCount> textures;
        std::array<DeviceShadow<StreamBinding>, kStreamCount> streams;
        DeviceShadow<IDirect3DIndexBuffer9*> indices;
        DeviceShadow<VertexInput> vertexInput;
        DeviceShadow<IDirect3DVertexShader9*> vertexShader;
        DeviceShadow<IDirect3DPixelShader9*> pixelShader;
        DeviceShadow<D3DMATERIAL9> material;
        std::array<DeviceShadow<D3DMATRIX>, kTransformSlotCount> transforms;
    };

    void WriteStartingValues();
    void SendStatesNewDevicesLack();
    bool CanSet(const char* operation) const;
    // A null shadow is a slot past those the manager keeps: always sent.
    template <typename T, typename Send>
    HRESULT SendIfChanged(const char* operation, DeviceShadow<T>* shadow, const T& value, Send send);
    void PopRenderStates(StateLevel& level);
    void PopStageStates(StateLevel& level);
    void PopSamplerStates(StateLevel& level);
    D3DMATRIX& TransformSlot(D3DTRANSFORMSTATETYPE type);
    const D3DMATRIX& TransformSlot(D3DTRANSFORMSTATETYPE type) const;
    D3DMATRIX DeviceMatrix(D3DTRANSFORMSTATETYPE type, const D3DMATRIX& matrix) const;
    void SendClipPlane(const std::array<float, 4>& plane);
    bool IsValidLight(DWORD index, const char* operation) const;
    void CountIn(DWORD& counter, UINT bytes);
    void CountOut(DWORD& counter, UINT bytes, const char* operation);

    IDirect3DDevice9* m_device = nullptr;

    std::array<DWORD, kStageCount * kStageStateCount> m_stageStates{};
    std::array<DWORD, kSamplerCount * kSamplerStateCount> m_samplerStates{};
    std::array<DWORD, kRenderStateCount> m_renderStates{};
    std::unique_ptr<std::array<StateLevel, kLevelCount>> m_levels;
    DWORD m_level = 0;
    // Pushes refused because every level was in use, still awaiting their pop.
    DWORD m_refusedPushes = 0;

    DeviceBindings m_bindings;

    std::array<D3DMATRIX, kTransformSlotCount> m_transforms{};
    float m_fProjectionDepthOffset = 0.0f;

    DWORD m_totalBytes = 0;
    DWORD m_vertexBufferBytes = 0;
    DWORD m_indexBufferBytes = 0;
    DWORD m_textureBytes = 0;
    DWORD m_renderTargetBytes = 0;

    std::array<LightRecord, kLightCount> m_lights{};
    int m_enabledLightCount = 0;
    std::vector<CDeviceObject*> m_deviceObjects;
    LightList* m_lightList = nullptr;
    const CActiveLights* m_activeLights = nullptr;

    std::array<float, 4> m_clipSpacePlane{};
    std::array<float, 4> m_worldPlane{};
    bool m_clipSpacePlaneStale = true;
    bool m_worldPlaneOnDevice = true;

    SleepFunction m_sleep = nullptr;
};
