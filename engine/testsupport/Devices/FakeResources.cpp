// Buffers, surfaces, textures and volumes with real memory behind their
// locks, and the base every fake object shares.
//
// Index of this file:
//   helpers
//   identities, formats and the shared base
//   buffers
//   surfaces
//   textures
//   volumes
#include "Devices/FakeResources.h"

#include <algorithm>

namespace TestSupport
{
// ---------------------------------------------------------------- helpers

namespace
{
bool IsDynamic(DWORD usage)
{
    return (usage & D3DUSAGE_DYNAMIC) != 0;
}

// Rounds up, so a partly covered block counts whole: 10 pixels in blocks of 4 give (10 + 3) / 4 =
// 3. A size of 0 gives 0.
UINT Blocks(UINT pixels, UINT blockSize)
{
    return (pixels + blockSize - 1) / blockSize;
}

// Stores a copy of the bytes under the guid and replaces an earlier entry. Null data is accepted
// only with size 0, which stores an empty entry that can still be found.
template <class Map>
HRESULT SetPrivate(Map& map, REFGUID guid, const void* data, DWORD size, DWORD flags)
{
    if (!data && size)
        return D3DERR_INVALIDCALL;
    if (flags & D3DSPD_IUNKNOWN)
        return D3DERR_INVALIDCALL;  // interface-holding private data is not modelled
    const BYTE* bytes = static_cast<const BYTE*>(data);
    map[guid] = std::vector<BYTE>(bytes, bytes + size);
    return D3D_OK;
}

// Serves both the size query and the copy. With 16 bytes stored, null data sets size to 16 and
// succeeds, a buffer of 8 sets it to 16 and returns D3DERR_MOREDATA, and a buffer of 16 or more is
// filled.
template <class Map>
HRESULT GetPrivate(const Map& map, REFGUID guid, void* data, DWORD* size)
{
    if (!size)
        return D3DERR_INVALIDCALL;
    const auto it = map.find(guid);
    if (it == map.end())
        return D3DERR_NOTFOUND;
    const DWORD needed = static_cast<DWORD>(it->second.size());
    if (!data || *size < needed)
    {
        *size = needed;
        return data ? D3DERR_MOREDATA : D3D_OK;
    }
    std::copy(it->second.begin(), it->second.end(), static_cast<BYTE*>(data));
    *size = needed;
    return D3D_OK;
}

template <class Map>
HRESULT FreePrivate(Map& map, REFGUID guid)
{
    return map.erase(guid) ? D3D_OK : D3DERR_NOTFOUND;
}

// An object inside a texture answers with its container; a free-standing one falls back to the
// device. QueryInterface decides whether the requested interface exists, and a successful result
// carries a reference that the caller must release.
HRESULT ContainerOrDevice(IUnknown* container, IDirect3DDevice9* device, REFIID riid, void** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (container)
        return container->QueryInterface(riid, out);
    if (device)
        return device->QueryInterface(riid, out);
    return E_NOINTERFACE;
}
}  // namespace

// These ids let QueryInterface reveal the fake behind an interface pointer. They differ in their
// first field, so a request for one kind cannot match another.
const GUID IID_TestSupportFakeObject = {0x5b7d3c61, 0x2e4f, 0x4a8b, {0x9c, 0x1d, 0x3f, 0x6e, 0x2a, 0x71, 0x84, 0x05}};
const GUID IID_TestSupportFakeDevice = {0x5b7d3c62, 0x2e4f, 0x4a8b, {0x9c, 0x1d, 0x3f, 0x6e, 0x2a, 0x71, 0x84, 0x05}};
const GUID IID_TestSupportFakeDirect3D = {0x5b7d3c63, 0x2e4f, 0x4a8b, {0x9c, 0x1d, 0x3f, 0x6e, 0x2a, 0x71, 0x84, 0x05}};

// ---------------------------------------------------------------- identities, formats and the shared base

void* FakeBehind(IUnknown* object, REFGUID iid)
{
    void* fake = nullptr;
    // A null object, an object that does not know the id and a null answer all end as null, so
    // callers need one check.
    if (!object || FAILED(object->QueryInterface(iid, &fake)) || !fake)
        return nullptr;
    object->Release();  // the caller holds the object already
    return fake;
}

// The void pointer is cast straight back, so whatever answers this id must supply exactly a
// CFakeObjectBase pointer. An adjusted pointer to another base would be misread.
CFakeObjectBase* FakeObjectOf(IUnknown* object)
{
    return static_cast<CFakeObjectBase*>(FakeBehind(object, IID_TestSupportFakeObject));
}

// Returns the bytes per block and the block's edge in pixels. Uncompressed formats count as blocks
// of one pixel, so a single pitch and offset formula serves every format.
FakeFormatInfo GetFakeFormatInfo(D3DFORMAT format)
{
    switch (format)
    {
    // DXT1 packs 4x4 pixels into 8 bytes; the other DXT formats use 16.
    case D3DFMT_DXT1:
        return {8, 4};
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return {16, 4};
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_P8:
    case D3DFMT_A4L4:
    case D3DFMT_R3G3B2:
    case D3DFMT_S8_LOCKABLE:
        return {1, 1};
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
    case D3DFMT_A8P8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_L16:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_R16F:
    case D3DFMT_INDEX16:
    // The packed YUV formats share four bytes between two pixels, which averages to the two bytes
    // per pixel used here.
    case D3DFMT_UYVY:
    case D3DFMT_YUY2:
    case D3DFMT_CxV8U8:
        return {2, 1};
    case D3DFMT_R8G8B8:
        return {3, 1};
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
    case D3DFMT_Q16W16V16U16:
        return {8, 1};
    case D3DFMT_A32B32G32R32F:
        return {16, 1};
    // Every format not listed counts as 32-bit, so a new format of another size needs its own case
    // or its pitch and offsets will be wrong.
    default:
        return {4, 1};
    }
}

// Registers the object in the context's live set, so the context must not be null. Whatever is
// still in the set has not been destroyed.
CFakeObjectBase::CFakeObjectBase(std::shared_ptr<CFakeContext> context, const char* kind, D3DPOOL pool)
    : m_context(std::move(context)), m_kind(kind), m_pool(pool)
{
    m_context->live.insert(this);
}

CFakeObjectBase::~CFakeObjectBase()
{
    m_context->live.erase(this);
}

// Returns the remaining count and destroys the object when it reaches zero.
ULONG CFakeObjectBase::ReleaseBase()
{
    if (m_refs == 0)
        return 0;  // over-released: leave it to the leak and refcount checks
    const ULONG refs = --m_refs;
    if (refs == 0)
    {
        // The log entry is written before the deletion because it needs the object's kind and its
        // address. After the deletion only the local count may be touched.
        CDeviceCallLog& log = *m_context->log;
        log.Finish(log.Begin(m_kind.c_str(), this, "FinalRelease", {}), D3D_OK, nullptr);
        delete this;
    }
    return refs;
}

// Fails with a null output when the context has no device; otherwise the caller owns the added
// reference.
HRESULT CFakeObjectBase::GetDeviceBase(IDirect3DDevice9** device) const
{
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = m_context->device;
    if (!*device)
        return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

// Gives text such as "Texture (pool 1, 2 references, 1 from bindings)", with the pool as its
// numeric enum value.
std::string CFakeObjectBase::Describe() const
{
    return m_kind + " (pool " + std::to_string(m_pool) + ", " + std::to_string(m_refs) + " references, " +
           std::to_string(m_bindingRefs) + " from bindings)";
}

template <class Iface>
HRESULT WINAPI CFakeResource<Iface>::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags)
{
    return SetPrivate(m_privateData, guid, data, size, flags);
}

template <class Iface>
HRESULT WINAPI CFakeResource<Iface>::GetPrivateData(REFGUID guid, void* data, DWORD* size)
{
    return GetPrivate(m_privateData, guid, data, size);
}

template <class Iface>
HRESULT WINAPI CFakeResource<Iface>::FreePrivateData(REFGUID guid)
{
    return FreePrivate(m_privateData, guid);
}

// The member bodies are visible only in this file, so a resource on a further interface needs a
// line here to link.
template class CFakeResource<IDirect3DVertexBuffer9>;
template class CFakeResource<IDirect3DIndexBuffer9>;
template class CFakeResource<IDirect3DSurface9>;
template class CFakeResource<IDirect3DTexture9>;
template class CFakeResource<IDirect3DCubeTexture9>;
template class CFakeResource<IDirect3DVolumeTexture9>;

// ---------------------------------------------------------------- buffers

template <class Iface, class Desc>
HRESULT WINAPI CFakeBuffer<Iface, Desc>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    // The checks and the lock itself run inside the callback passed to Recorded, so refused locks
    // take the same route as successful ones.
    return this->Recorded("Lock", {ToArg(offset), ToArg(size), ToArg(flags)}, [&]() -> HRESULT {
        if (!data)
            return D3DERR_INVALIDCALL;
        *data = nullptr;
        const UINT length = static_cast<UINT>(m_bytes.size());
        // Written as a subtraction so that it cannot wrap. With length 100 and offset 60, a size
        // of 0xFFFFFFF0 would make offset + size wrap to 44 and pass, whereas it is plainly larger
        // than the 40 bytes left.
        if (offset > length || size > length - offset)
            return D3DERR_INVALIDCALL;
        // Discarding overwrites the whole buffer, not just the locked range, so code that relies
        // on old contents reads a recognisable pattern. Without dynamic usage the flag changes
        // nothing.
        if ((flags & D3DLOCK_DISCARD) && IsDynamic(m_desc.Usage))
            std::fill(m_bytes.begin(), m_bytes.end(), BYTE{0xCD});
        *data = m_bytes.data() + offset;
        // Locks may nest; each needs its own Unlock.
        ++m_lockDepth;
        return D3D_OK;
    });
}

template <class Iface, class Desc>
HRESULT WINAPI CFakeBuffer<Iface, Desc>::Unlock()
{
    return this->Recorded("Unlock", {}, [&]() -> HRESULT {
        // An unlock without a lock still succeeds for the caller, but it is counted so that a test
        // can detect it, and the depth stays at 0.
        if (m_lockDepth == 0)
            ++m_unbalancedUnlocks;
        else
            --m_lockDepth;
        return D3D_OK;
    });
}

template <class Iface, class Desc>
HRESULT WINAPI CFakeBuffer<Iface, Desc>::GetDesc(Desc* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

template class CFakeBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class CFakeBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

namespace
{
// Builds the description in a function because the base class constructor needs it complete,
// before the derived constructor's body runs.
D3DVERTEXBUFFER_DESC VertexDesc(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
{
    D3DVERTEXBUFFER_DESC desc{};
    desc.Format = D3DFMT_VERTEXDATA;
    desc.Type = D3DRTYPE_VERTEXBUFFER;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
    desc.FVF = fvf;
    return desc;
}

D3DINDEXBUFFER_DESC IndexDesc(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    D3DINDEXBUFFER_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_INDEXBUFFER;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
    return desc;
}
}  // namespace

CFakeVertexBuffer::CFakeVertexBuffer(std::shared_ptr<CFakeContext> context, UINT length, DWORD usage, DWORD fvf,
                                     D3DPOOL pool)
    : CFakeBuffer(std::move(context), "VertexBuffer", D3DRTYPE_VERTEXBUFFER, VertexDesc(length, usage, fvf, pool))
{
}

// Finds the fake first, then checks its kind with dynamic_cast, so null, a foreign object or
// another kind of fake gives null. No reference is added.
CFakeVertexBuffer* CFakeVertexBuffer::From(IDirect3DVertexBuffer9* buffer)
{
    return dynamic_cast<CFakeVertexBuffer*>(FakeObjectOf(buffer));
}

CFakeIndexBuffer::CFakeIndexBuffer(std::shared_ptr<CFakeContext> context, UINT length, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool)
    : CFakeBuffer(std::move(context), "IndexBuffer", D3DRTYPE_INDEXBUFFER, IndexDesc(length, usage, format, pool))
{
}

CFakeIndexBuffer* CFakeIndexBuffer::From(IDirect3DIndexBuffer9* buffer)
{
    return dynamic_cast<CFakeIndexBuffer*>(FakeObjectOf(buffer));
}

// ---------------------------------------------------------------- surfaces

D3DSURFACE_DESC FakeSurfaceDesc(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                                D3DMULTISAMPLE_TYPE multiSample, DWORD quality)
{
    // Type is fixed to a surface; level surfaces of textures are described through here as well.
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.MultiSampleType = multiSample;
    desc.MultiSampleQuality = quality;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

// Allocates zeroed memory for one sample per pixel; the multisample settings are kept in the
// description but do not enlarge it.
CFakeSurface::CFakeSurface(std::shared_ptr<CFakeContext> context, const D3DSURFACE_DESC& desc, IUnknown* container)
    : CFakeResource(std::move(context), "Surface", desc.Pool, D3DRTYPE_SURFACE), m_desc(desc),
      m_container(container)
{
    const FakeFormatInfo info = GetFakeFormatInfo(desc.Format);
    // Pitch is the bytes in one row of blocks, and rows counts block rows. A 10x6 DXT1 surface has
    // a pitch of 3 * 8 = 24 and 2 rows, 48 bytes in all.
    m_pitch = Blocks(desc.Width, info.blockSize) * info.blockBytes;
    m_rows = Blocks(desc.Height, info.blockSize);
    // Widening before the multiplication keeps a large surface from overflowing 32 bits.
    m_bytes.assign(static_cast<std::size_t>(m_pitch) * m_rows, 0);
}

CFakeSurface* CFakeSurface::From(IDirect3DSurface9* surface)
{
    return dynamic_cast<CFakeSurface*>(FakeObjectOf(surface));
}

HRESULT WINAPI CFakeSurface::GetContainer(REFIID riid, void** container)
{
    return ContainerOrDevice(m_container, m_context->device, riid, container);
}

HRESULT WINAPI CFakeSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

HRESULT WINAPI CFakeSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    // The flags are recorded but do not affect the lock, so read-only or discard locks behave like
    // plain ones.
    return Recorded("LockRect", {ToArg(locked), ToArg(rect), ToArg(flags)}, [&] { return LockRaw(locked, rect); });
}

HRESULT WINAPI CFakeSurface::UnlockRect()
{
    return Recorded("UnlockRect", {}, [&] { return UnlockRaw(); });
}

// Shared by the surface's own LockRect and by the textures, which record the call under their own
// name first. A surface holds one lock at a time, whichever way it was taken. A failed lock leaves
// the output structure untouched.
HRESULT CFakeSurface::LockRaw(D3DLOCKED_RECT* locked, const RECT* rect)
{
    if (!locked || m_locked)
        return D3DERR_INVALIDCALL;
    const FakeFormatInfo info = GetFakeFormatInfo(m_desc.Format);
    std::size_t offset = 0;
    if (rect)
    {
        // The rectangle must be non-empty and lie wholly inside the surface; it is not clipped.
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(m_desc.Width) ||
            rect->bottom > static_cast<LONG>(m_desc.Height) || rect->left >= rect->right ||
            rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // Divides down to whole blocks. On a 64x64 DXT1 surface with pitch 128, left 8 and top 4
        // give 1 * 128 + 2 * 8 = 144. An unaligned corner yields the start of the block containing
        // it.
        offset = static_cast<std::size_t>(rect->top / info.blockSize) * m_pitch +
                 static_cast<std::size_t>(rect->left / info.blockSize) * info.blockBytes;
    }
    locked->Pitch = static_cast<INT>(m_pitch);
    locked->pBits = m_bytes.data() + offset;
    m_locked = true;
    return D3D_OK;
}

// Unlike a buffer's Unlock, an unmatched unlock here is reported as an error.
HRESULT CFakeSurface::UnlockRaw()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

HRESULT WINAPI CFakeSurface::GetDC(HDC* dc)
{
    if (dc)
        *dc = nullptr;
    return D3DERR_INVALIDCALL;  // GDI access is not modelled
}

HRESULT WINAPI CFakeSurface::ReleaseDC(HDC)
{
    return D3DERR_INVALIDCALL;
}

// Reads one pixel as raw bits for inspection, without needing a lock. It returns 0 for formats
// that are not 4 bytes wide and for positions outside the surface, which looks the same as a pixel
// that holds 0.
DWORD CFakeSurface::Pixel32(UINT x, UINT y) const
{
    if (GetFakeFormatInfo(m_desc.Format).blockBytes != 4 || x >= m_desc.Width || y >= m_desc.Height)
        return 0;
    DWORD value;
    // Copying through memcpy avoids reading the byte array through a pointer of another type.
    std::memcpy(&value, m_bytes.data() + static_cast<std::size_t>(y) * m_pitch + x * 4u, sizeof(value));
    return value;
}

// Writes the value unconverted, so the caller supplies it in the surface's own channel layout.
// Formats of another size are left unchanged.
void CFakeSurface::Fill32(const RECT* rect, DWORD colour)
{
    if (GetFakeFormatInfo(m_desc.Format).blockBytes != 4)
        return;
    // Signed sizes keep the comparisons with RECT coordinates right when those are negative.
    const LONG width = static_cast<LONG>(m_desc.Width);
    const LONG height = static_cast<LONG>(m_desc.Height);
    const RECT all{0, 0, width, height};
    const RECT r = rect ? *rect : all;
    // The rectangle is clipped, not refused: on a 64-pixel-wide surface, left -5 and right 100
    // fill columns 0 to 63. An inverted rectangle fills nothing.
    for (LONG y = std::max(0L, r.top); y < std::min(height, r.bottom); ++y)
    {
        for (LONG x = std::max(0L, r.left); x < std::min(width, r.right); ++x)
            std::memcpy(m_bytes.data() + static_cast<std::size_t>(y) * m_pitch + static_cast<std::size_t>(x) * 4,
                        &colour, sizeof(colour));
    }
}

// ---------------------------------------------------------------- textures

DWORD FakeLevelCount(UINT width, UINT height, UINT depth, UINT levels, DWORD usage)
{
    // With automatic mipmaps only the top level is exposed, whatever number was requested.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        return 1;
    // The 1 in the list makes a texture with zero dimensions still have one level.
    UINT largest = std::max({width, height, depth, 1u});
    DWORD full = 1;
    // One level per halving down to 1: 256x64 halves 8 times from 256, so the full chain has 9
    // levels.
    while (largest > 1)
    {
        largest /= 2;
        ++full;
    }
    // Zero asks for the full chain, and larger requests are cut to it: 12 levels on a 256x64
    // texture become 9.
    return levels == 0 ? full : std::min<DWORD>(levels, full);
}

namespace
{
// Each level halves both sides but never goes below 1: level 7 of 256x64 is 2x1, since 64 >> 7
// would be 0.
D3DSURFACE_DESC LevelDesc(UINT width, UINT height, UINT level, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    return FakeSurfaceDesc(std::max(1u, width >> level), std::max(1u, height >> level), format, usage, pool);
}

// Drops the texture's reference on each surface. A caller may still hold one, so the surface is
// detached first; it could otherwise outlive the container it points to.
void ReleaseSurfaces(std::vector<CFakeSurface*>& surfaces)
{
    for (CFakeSurface* surface : surfaces)
    {
        surface->DetachContainer();
        surface->Release();
    }
    surfaces.clear();
}

// Gives the caller a surface with an added reference. A null surface, meaning an invalid level or
// face, sets the output to null and fails.
HRESULT HandOut(CFakeSurface* surface, IDirect3DSurface9** out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = surface;
    if (!surface)
        return D3DERR_INVALIDCALL;
    surface->AddRef();
    return D3D_OK;
}
}  // namespace

// The level count is settled by FakeLevelCount in the base class, so the loop below creates
// exactly the levels that the texture reports.
CFakeTexture::CFakeTexture(std::shared_ptr<CFakeContext> context, UINT width, UINT height, UINT levels,
                           DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CFakeBaseTexture(std::move(context), "Texture", pool, D3DRTYPE_TEXTURE,
                       FakeLevelCount(width, height, 1, levels, usage))
{
    for (DWORD level = 0; level < m_levels; ++level)
    {
        // The texture keeps each surface until its destructor releases it. The cast selects the
        // texture's COM interface as the container, so GetContainer queries the right base.
        m_surfaces.push_back(new CFakeSurface(m_context, LevelDesc(width, height, level, usage, format, pool),
                                              static_cast<IDirect3DTexture9*>(this)));
        m_surfaces.back()->SetImplicit(true);
    }
}

CFakeTexture::~CFakeTexture()
{
    ReleaseSurfaces(m_surfaces);
}

CFakeTexture* CFakeTexture::From(IDirect3DBaseTexture9* texture)
{
    return dynamic_cast<CFakeTexture*>(FakeObjectOf(texture));
}

HRESULT WINAPI CFakeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    CFakeSurface* surface = Level(level);
    return surface ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    return Recorded("GetSurfaceLevel", {ToArg(level)}, [&] { return HandOut(Level(level), surface); });
}

// Locks the level's surface directly, so the same level cannot also be locked through the surface
// itself until it is unlocked. The call is recorded once, for the texture, and not again for the
// surface.
HRESULT WINAPI CFakeTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return Recorded("LockRect", {ToArg(level), ToArg(locked), ToArg(rect), ToArg(flags)}, [&] {
        CFakeSurface* surface = Level(level);
        return surface ? surface->LockRaw(locked, rect) : D3DERR_INVALIDCALL;
    });
}

HRESULT WINAPI CFakeTexture::UnlockRect(UINT level)
{
    return Recorded("UnlockRect", {ToArg(level)}, [&] {
        CFakeSurface* surface = Level(level);
        return surface ? surface->UnlockRaw() : D3DERR_INVALIDCALL;
    });
}

HRESULT WINAPI CFakeTexture::AddDirtyRect(const RECT*)
{
    return D3D_OK;
}

CFakeCubeTexture::CFakeCubeTexture(std::shared_ptr<CFakeContext> context, UINT edge, UINT levels, DWORD usage,
                                   D3DFORMAT format, D3DPOOL pool)
    : CFakeBaseTexture(std::move(context), "CubeTexture", pool, D3DRTYPE_CUBETEXTURE,
                       FakeLevelCount(edge, edge, 1, levels, usage))
{
    // Stores all levels of one face before the next face; Face depends on this order.
    for (int face = 0; face < 6; ++face)
    {
        for (DWORD level = 0; level < m_levels; ++level)
        {
            m_surfaces.push_back(new CFakeSurface(m_context, LevelDesc(edge, edge, level, usage, format, pool),
                                                  static_cast<IDirect3DCubeTexture9*>(this)));
            m_surfaces.back()->SetImplicit(true);
        }
    }
}

CFakeCubeTexture::~CFakeCubeTexture()
{
    ReleaseSurfaces(m_surfaces);
}

CFakeCubeTexture* CFakeCubeTexture::From(IDirect3DBaseTexture9* texture)
{
    return dynamic_cast<CFakeCubeTexture*>(FakeObjectOf(texture));
}

// With 5 levels, face 2 at level 3 is at index 2 * 5 + 3 = 13. The pointer is borrowed, with no
// reference added.
CFakeSurface* CFakeCubeTexture::Face(D3DCUBEMAP_FACES face, UINT level) const
{
    // The cast turns a negative face into a large number, so one comparison rejects both ends. The
    // level check matters too, as a level too high would land in the next face.
    if (static_cast<UINT>(face) >= 6 || level >= m_levels)
        return nullptr;
    return m_surfaces[static_cast<std::size_t>(face) * m_levels + level];
}

HRESULT WINAPI CFakeCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // All faces share the same size and format per level, so the first one answers for the rest.
    CFakeSurface* surface = Face(D3DCUBEMAP_FACE_POSITIVE_X, level);
    return surface ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT WINAPI CFakeCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    return Recorded("GetCubeMapSurface", {ToArg(face), ToArg(level)},
                    [&] { return HandOut(Face(face, level), surface); });
}

HRESULT WINAPI CFakeCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked,
                                          const RECT* rect, DWORD flags)
{
    return Recorded("LockRect", {ToArg(face), ToArg(level), ToArg(locked), ToArg(rect), ToArg(flags)}, [&] {
        CFakeSurface* surface = Face(face, level);
        return surface ? surface->LockRaw(locked, rect) : D3DERR_INVALIDCALL;
    });
}

HRESULT WINAPI CFakeCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return Recorded("UnlockRect", {ToArg(face), ToArg(level)}, [&] {
        CFakeSurface* surface = Face(face, level);
        return surface ? surface->UnlockRaw() : D3DERR_INVALIDCALL;
    });
}

HRESULT WINAPI CFakeCubeTexture::AddDirtyRect(D3DCUBEMAP_FACES, const RECT*)
{
    return D3D_OK;
}

// ---------------------------------------------------------------- volumes

CFakeVolume::CFakeVolume(std::shared_ptr<CFakeContext> context, const D3DVOLUME_DESC& desc, IUnknown* container)
    : CFakeObject(std::move(context), "Volume", desc.Pool), m_desc(desc), m_container(container)
{
    // Only width and height are grouped into blocks; depth counts single slices. An 8x8x4 DXT1
    // volume has a row pitch of 16, a slice pitch of 32 and 128 bytes.
    const FakeFormatInfo info = GetFakeFormatInfo(desc.Format);
    m_rowPitch = Blocks(desc.Width, info.blockSize) * info.blockBytes;
    m_slicePitch = m_rowPitch * Blocks(desc.Height, info.blockSize);
    m_bytes.assign(static_cast<std::size_t>(m_slicePitch) * desc.Depth, 0);
}

HRESULT WINAPI CFakeVolume::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags)
{
    return SetPrivate(m_privateData, guid, data, size, flags);
}

HRESULT WINAPI CFakeVolume::GetPrivateData(REFGUID guid, void* data, DWORD* size)
{
    return GetPrivate(m_privateData, guid, data, size);
}

HRESULT WINAPI CFakeVolume::FreePrivateData(REFGUID guid)
{
    return FreePrivate(m_privateData, guid);
}

HRESULT WINAPI CFakeVolume::GetContainer(REFIID riid, void** container)
{
    // Once the owning texture has detached the volume, a volume that is still referenced answers
    // with the device.
    return ContainerOrDevice(m_container, m_context->device, riid, container);
}

HRESULT WINAPI CFakeVolume::GetDesc(D3DVOLUME_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

HRESULT WINAPI CFakeVolume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    return Recorded("LockBox", {ToArg(locked), ToArg(box), ToArg(flags)}, [&] { return LockRaw(locked, box); });
}

HRESULT WINAPI CFakeVolume::UnlockBox()
{
    return Recorded("UnlockBox", {}, [&] { return UnlockRaw(); });
}

// Follows the surface lock in three dimensions: one lock at a time, and outputs are written only
// on success.
HRESULT CFakeVolume::LockRaw(D3DLOCKED_BOX* locked, const D3DBOX* box)
{
    if (!locked || m_locked)
        return D3DERR_INVALIDCALL;
    const FakeFormatInfo info = GetFakeFormatInfo(m_desc.Format);
    std::size_t offset = 0;
    if (box)
    {
        // D3DBOX members are unsigned, so no test for negative values is needed. Empty and
        // inverted boxes are refused.
        if (box->Right > m_desc.Width || box->Bottom > m_desc.Height || box->Back > m_desc.Depth ||
            box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back)
            return D3DERR_INVALIDCALL;
        // In the 8x8x4 DXT1 volume, Front 2, Top 4 and Left 4 give 2 * 32 + 1 * 16 + 1 * 8 = 88.
        offset = static_cast<std::size_t>(box->Front) * m_slicePitch +
                 static_cast<std::size_t>(box->Top / info.blockSize) * m_rowPitch +
                 static_cast<std::size_t>(box->Left / info.blockSize) * info.blockBytes;
    }
    locked->RowPitch = static_cast<INT>(m_rowPitch);
    locked->SlicePitch = static_cast<INT>(m_slicePitch);
    locked->pBits = m_bytes.data() + offset;
    m_locked = true;
    return D3D_OK;
}

HRESULT CFakeVolume::UnlockRaw()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

CFakeVolumeTexture::CFakeVolumeTexture(std::shared_ptr<CFakeContext> context, UINT width, UINT height, UINT depth,
                                       UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CFakeBaseTexture(std::move(context), "VolumeTexture", pool, D3DRTYPE_VOLUMETEXTURE,
                       FakeLevelCount(width, height, depth, levels, usage))
{
    // Depth shrinks with the other sides and also stops at 1: 8x8x2 has four levels, and level 2
    // is 2x2x1.
    for (DWORD level = 0; level < m_levels; ++level)
    {
        D3DVOLUME_DESC desc{};
        desc.Format = format;
        desc.Type = D3DRTYPE_VOLUME;
        desc.Usage = usage;
        desc.Pool = pool;
        desc.Width = std::max(1u, width >> level);
        desc.Height = std::max(1u, height >> level);
        desc.Depth = std::max(1u, depth >> level);
        m_volumes.push_back(new CFakeVolume(m_context, desc, static_cast<IDirect3DVolumeTexture9*>(this)));
        m_volumes.back()->SetImplicit(true);
    }
}

CFakeVolumeTexture::~CFakeVolumeTexture()
{
    for (CFakeVolume* volume : m_volumes)
    {
        // Detached first for the same reason as texture surfaces: a caller's reference can keep
        // the volume alive after this texture is gone.
        volume->DetachContainer();
        volume->Release();
    }
}

HRESULT WINAPI CFakeVolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    return level < m_volumes.size() ? m_volumes[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
}

// The output is null on a bad level; on success the caller must release the volume. Unlike
// GetSurfaceLevel, this does not go through Recorded.
HRESULT WINAPI CFakeVolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volume)
{
    if (!volume)
        return D3DERR_INVALIDCALL;
    *volume = nullptr;
    if (level >= m_volumes.size())
        return D3DERR_INVALIDCALL;
    *volume = m_volumes[level];
    (*volume)->AddRef();
    return D3D_OK;
}

HRESULT WINAPI CFakeVolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    // The level is checked inside the callback, so a call with a bad level still goes through
    // Recorded before it fails.
    return Recorded("LockBox", {ToArg(level), ToArg(locked), ToArg(box), ToArg(flags)}, [&] {
        return level < m_volumes.size() ? m_volumes[level]->LockRaw(locked, box) : D3DERR_INVALIDCALL;
    });
}

HRESULT WINAPI CFakeVolumeTexture::UnlockBox(UINT level)
{
    return Recorded("UnlockBox", {ToArg(level)}, [&] {
        return level < m_volumes.size() ? m_volumes[level]->UnlockRaw() : D3DERR_INVALIDCALL;
    });
}

// Dirty regions are not tracked; any box is accepted, including null.
HRESULT WINAPI CFakeVolumeTexture::AddDirtyBox(const D3DBOX*)
{
    return D3D_OK;
}
}  // namespace TestSupport
