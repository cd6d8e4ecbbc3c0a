#pragma once

#include "Devices/DeviceCallLog.h"

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// COM objects a fake device hands out: buffers, surfaces and textures with
// real memory behind Lock/LockRect, and the base every fake object shares (the
// rest are in FakePipelineObjects.h). Their data calls (Lock, Unlock,
// LockRect, ...) and their final release are recorded in the device's log and
// can be failed like device calls.
namespace TestSupport
{
class CFakeObjectBase;

// Interface identities only the fakes answer. They let a test tell a fake from
// a real object through QueryInterface; a C++ cast of a real Direct3D object
// would read past its foreign vtable.
extern const GUID IID_TestSupportFakeObject;
extern const GUID IID_TestSupportFakeDevice;
extern const GUID IID_TestSupportFakeDirect3D;

// The object behind `object` that answers the private identity `iid` (one of
// the above), or null for anything else; adds no reference.
void* FakeBehind(IUnknown* object, REFGUID iid);
// The fake behind a COM object, or null for anything else; adds no reference.
CFakeObjectBase* FakeObjectOf(IUnknown* object);

// Shared by a fake device and everything it creates, so objects that outlive
// the device stay safe.
struct CFakeContext
{
    std::shared_ptr<CDeviceCallLog> log;
    // The device the program sees (the recording one when there is one);
    // not owned, cleared when that device goes.
    IDirect3DDevice9* device = nullptr;
    std::set<CFakeObjectBase*> live;
};

// Bytes per block and block edge of a format (1x1 blocks for plain formats).
struct FakeFormatInfo
{
    UINT blockBytes;
    UINT blockSize;
};
FakeFormatInfo GetFakeFormatInfo(D3DFORMAT format);

struct FakeGuidLess
{
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using FakePrivateData = std::map<GUID, std::vector<BYTE>, FakeGuidLess>;

// What every fake object is, whatever its interface.
class CFakeObjectBase
{
public:
    CFakeObjectBase(std::shared_ptr<CFakeContext> context, const char* kind, D3DPOOL pool);
    virtual ~CFakeObjectBase();
    CFakeObjectBase(const CFakeObjectBase&) = delete;
    CFakeObjectBase& operator=(const CFakeObjectBase&) = delete;

    const std::string& Kind() const { return m_kind; }
    D3DPOOL Pool() const { return m_pool; }
    ULONG RefCount() const { return m_refs; }
    // Objects the device owns itself (implicit back buffer and depth
    // surface, the implicit swap chain) never block a reset.
    bool IsImplicit() const { return m_implicit; }
    void SetImplicit(bool implicit) { m_implicit = implicit; }
    // References the device holds because the object is bound to it.
    int& BindingRefs() { return m_bindingRefs; }
    // Whether the program (not only the device's bindings) still holds it.
    bool HeldByProgram() const { return m_refs > static_cast<ULONG>(m_bindingRefs); }
    std::string Describe() const;

protected:
    ULONG AddRefBase() { return ++m_refs; }
    ULONG ReleaseBase();
    HRESULT GetDeviceBase(IDirect3DDevice9** device) const;
    template <class Body>
    HRESULT Recorded(const char* method, std::vector<CallArg> args, Body&& body)
    {
        CDeviceCallLog& log = *m_context->log;
        const std::size_t call = log.Begin(m_kind.c_str(), this, method, std::move(args));
        HRESULT hr;
        if (const std::optional<HRESULT> fault = log.TakeFault(m_kind, method))
            hr = *fault;
        else
            hr = body();
        log.Finish(call, hr, nullptr);
        return hr;
    }

    std::shared_ptr<CFakeContext> m_context;

private:
    std::string m_kind;
    D3DPOOL m_pool;
    ULONG m_refs = 1;
    int m_bindingRefs = 0;
    bool m_implicit = false;
};

// IUnknown for one interface and its bases.
template <class Iface>
class CFakeObject : public Iface, public CFakeObjectBase
{
public:
    using CFakeObjectBase::CFakeObjectBase;

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == IID_TestSupportFakeObject)
            *out = static_cast<CFakeObjectBase*>(this);
        else if (Supports(riid))
            *out = static_cast<Iface*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG WINAPI AddRef() override { return AddRefBase(); }
    ULONG WINAPI Release() override { return ReleaseBase(); }

protected:
    virtual bool Supports(REFIID riid) const { return riid == IID_IUnknown || riid == __uuidof(Iface); }
};

// The IDirect3DResource9 part: private data and priority.
template <class Iface>
class CFakeResource : public CFakeObject<Iface>
{
public:
    CFakeResource(std::shared_ptr<CFakeContext> context, const char* kind, D3DPOOL pool, D3DRESOURCETYPE type)
        : CFakeObject<Iface>(std::move(context), kind, pool), m_type(type)
    {
    }

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return this->GetDeviceBase(device); }
    HRESULT WINAPI SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    HRESULT WINAPI GetPrivateData(REFGUID guid, void* data, DWORD* size) override;
    HRESULT WINAPI FreePrivateData(REFGUID guid) override;
    DWORD WINAPI SetPriority(DWORD priority) override
    {
        const DWORD old = m_priority;
        m_priority = priority;
        return old;
    }
    DWORD WINAPI GetPriority() override { return m_priority; }
    void WINAPI PreLoad() override {}
    D3DRESOURCETYPE WINAPI GetType() override { return m_type; }

protected:
    bool Supports(REFIID riid) const override
    {
        return riid == __uuidof(IDirect3DResource9) || CFakeObject<Iface>::Supports(riid);
    }

private:
    D3DRESOURCETYPE m_type;
    DWORD m_priority = 0;
    FakePrivateData m_privateData;
};

// A vertex or index buffer: Lock hands out real memory. A discarding lock of a
// dynamic buffer first scribbles 0xCD over the old contents, as a driver may
// hand out fresh memory, so code that relies on them shows up.
template <class Iface, class Desc>
class CFakeBuffer : public CFakeResource<Iface>
{
public:
    CFakeBuffer(std::shared_ptr<CFakeContext> context, const char* kind, D3DRESOURCETYPE type, const Desc& desc)
        : CFakeResource<Iface>(std::move(context), kind, desc.Pool, type), m_desc(desc), m_bytes(desc.Size)
    {
    }

    HRESULT WINAPI Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT WINAPI Unlock() override;
    HRESULT WINAPI GetDesc(Desc* desc) override;

    // For tests.
    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    std::vector<BYTE>& Bytes() { return m_bytes; }
    const Desc& Description() const { return m_desc; }
    int LockDepth() const { return m_lockDepth; }
    int UnbalancedUnlocks() const { return m_unbalancedUnlocks; }

private:
    Desc m_desc;
    std::vector<BYTE> m_bytes;
    int m_lockDepth = 0;
    int m_unbalancedUnlocks = 0;
};

class CFakeVertexBuffer final : public CFakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>
{
public:
    CFakeVertexBuffer(std::shared_ptr<CFakeContext> context, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    static CFakeVertexBuffer* From(IDirect3DVertexBuffer9* buffer);
};

class CFakeIndexBuffer final : public CFakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>
{
public:
    CFakeIndexBuffer(std::shared_ptr<CFakeContext> context, UINT length, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool);
    static CFakeIndexBuffer* From(IDirect3DIndexBuffer9* buffer);
};

// The description of a surface the fakes make (a plain one unless a
// multisample type is given).
D3DSURFACE_DESC FakeSurfaceDesc(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE, DWORD quality = 0);

// A surface with its own memory, rows `Pitch()` bytes apart.
class CFakeSurface final : public CFakeResource<IDirect3DSurface9>
{
public:
    CFakeSurface(std::shared_ptr<CFakeContext> context, const D3DSURFACE_DESC& desc, IUnknown* container);
    static CFakeSurface* From(IDirect3DSurface9* surface);

    HRESULT WINAPI GetContainer(REFIID riid, void** container) override;
    HRESULT WINAPI GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT WINAPI LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT WINAPI UnlockRect() override;
    HRESULT WINAPI GetDC(HDC* dc) override;
    HRESULT WINAPI ReleaseDC(HDC dc) override;

    // Unrecorded lock for the containers and the device.
    HRESULT LockRaw(D3DLOCKED_RECT* locked, const RECT* rect);
    HRESULT UnlockRaw();
    void DetachContainer() { m_container = nullptr; }

    // For tests.
    const D3DSURFACE_DESC& Description() const { return m_desc; }
    UINT Pitch() const { return m_pitch; }
    std::vector<BYTE>& Bytes() { return m_bytes; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }
    bool IsLocked() const { return m_locked; }
    // The 32-bit pixel at (x, y); 0 for formats of another size.
    DWORD Pixel32(UINT x, UINT y) const;
    // Fills a rectangle (all when null) of a 32-bit surface with a colour.
    void Fill32(const RECT* rect, DWORD colour);

private:
    D3DSURFACE_DESC m_desc;
    UINT m_pitch;
    UINT m_rows;
    std::vector<BYTE> m_bytes;
    IUnknown* m_container;  // not owned: the container owns the surface
    bool m_locked = false;
};

// The IDirect3DBaseTexture9 part.
template <class Iface>
class CFakeBaseTexture : public CFakeResource<Iface>
{
public:
    CFakeBaseTexture(std::shared_ptr<CFakeContext> context, const char* kind, D3DPOOL pool, D3DRESOURCETYPE type,
                     DWORD levels)
        : CFakeResource<Iface>(std::move(context), kind, pool, type), m_levels(levels)
    {
    }

    DWORD WINAPI SetLOD(DWORD lod) override
    {
        const DWORD old = m_lod;
        m_lod = lod < m_levels ? lod : m_levels - 1;
        return old;
    }
    DWORD WINAPI GetLOD() override { return m_lod; }
    DWORD WINAPI GetLevelCount() override { return m_levels; }
    HRESULT WINAPI SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override
    {
        m_filter = filter;
        return D3D_OK;
    }
    D3DTEXTUREFILTERTYPE WINAPI GetAutoGenFilterType() override { return m_filter; }
    void WINAPI GenerateMipSubLevels() override {}

protected:
    bool Supports(REFIID riid) const override
    {
        return riid == __uuidof(IDirect3DBaseTexture9) || CFakeResource<Iface>::Supports(riid);
    }

    DWORD m_levels;

private:
    DWORD m_lod = 0;
    D3DTEXTUREFILTERTYPE m_filter = D3DTEXF_LINEAR;
};

// The number of levels a texture of this size gets (0 asks for the full chain).
DWORD FakeLevelCount(UINT width, UINT height, UINT depth, UINT levels, DWORD usage);

class CFakeTexture final : public CFakeBaseTexture<IDirect3DTexture9>
{
public:
    CFakeTexture(std::shared_ptr<CFakeContext> context, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool);
    ~CFakeTexture() override;
    static CFakeTexture* From(IDirect3DBaseTexture9* texture);

    HRESULT WINAPI GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT WINAPI GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT WINAPI LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT WINAPI UnlockRect(UINT level) override;
    HRESULT WINAPI AddDirtyRect(const RECT* rect) override;

    CFakeSurface* Level(UINT level) const { return level < m_surfaces.size() ? m_surfaces[level] : nullptr; }

private:
    std::vector<CFakeSurface*> m_surfaces;
};

class CFakeCubeTexture final : public CFakeBaseTexture<IDirect3DCubeTexture9>
{
public:
    CFakeCubeTexture(std::shared_ptr<CFakeContext> context, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                     D3DPOOL pool);
    ~CFakeCubeTexture() override;
    static CFakeCubeTexture* From(IDirect3DBaseTexture9* texture);

    HRESULT WINAPI GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT WINAPI GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT WINAPI LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                            DWORD flags) override;
    HRESULT WINAPI UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT WINAPI AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) override;

    CFakeSurface* Face(D3DCUBEMAP_FACES face, UINT level) const;

private:
    std::vector<CFakeSurface*> m_surfaces;  // face-major: face * levels + level
};

class CFakeVolume final : public CFakeObject<IDirect3DVolume9>
{
public:
    CFakeVolume(std::shared_ptr<CFakeContext> context, const D3DVOLUME_DESC& desc, IUnknown* container);

    HRESULT WINAPI GetDevice(IDirect3DDevice9** device) override { return GetDeviceBase(device); }
    HRESULT WINAPI SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override;
    HRESULT WINAPI GetPrivateData(REFGUID guid, void* data, DWORD* size) override;
    HRESULT WINAPI FreePrivateData(REFGUID guid) override;
    HRESULT WINAPI GetContainer(REFIID riid, void** container) override;
    HRESULT WINAPI GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT WINAPI LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT WINAPI UnlockBox() override;

    HRESULT LockRaw(D3DLOCKED_BOX* locked, const D3DBOX* box);
    HRESULT UnlockRaw();
    void DetachContainer() { m_container = nullptr; }
    std::vector<BYTE>& Bytes() { return m_bytes; }

private:
    D3DVOLUME_DESC m_desc;
    UINT m_rowPitch;
    UINT m_slicePitch;
    std::vector<BYTE> m_bytes;
    IUnknown* m_container;
    bool m_locked = false;
    FakePrivateData m_privateData;
};

class CFakeVolumeTexture final : public CFakeBaseTexture<IDirect3DVolumeTexture9>
{
public:
    CFakeVolumeTexture(std::shared_ptr<CFakeContext> context, UINT width, UINT height, UINT depth, UINT levels,
                       DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CFakeVolumeTexture() override;

    HRESULT WINAPI GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT WINAPI GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
    HRESULT WINAPI LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT WINAPI UnlockBox(UINT level) override;
    HRESULT WINAPI AddDirtyBox(const D3DBOX* box) override;

private:
    std::vector<CFakeVolume*> m_volumes;
};
}  // namespace TestSupport
