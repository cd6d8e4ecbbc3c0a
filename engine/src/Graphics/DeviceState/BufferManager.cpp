/*
 * Packs vertex or index buffers into larger Direct3D buffers, keeping a system-memory copy of
 * each. CreateBuffer places a buffer in a pool; its owner then writes through Lock, which touches
 * just the copy, and the upload waits until GetBuffer, GetOffset or GetStartIndex flushes the
 * pool. A flush can move members or replace the Direct3D buffer, so both buffer and offset must be
 * asked for again at each draw. Pools and members refer to each other weakly, so either may go
 * first; the manager's list owns the pools.
 */
#include "Graphics/DeviceState/BufferManager.h"

#include <d3dx9.h>

#include <climits>
#include <cstring>
#include <new>

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

namespace
{
// What differs between the vertex and the index kind.
template <class TBuffer>
struct BufferKind;

template <>
struct BufferKind<IDirect3DVertexBuffer9*>
{
    static constexpr const char* kInterfaceName = "struct IDirect3DVertexBuffer9 *";
    static constexpr const char* kFormatName = "unsigned long";

    static HRESULT Create(CRenderStateManager& manager, UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool,
                          IDirect3DVertexBuffer9** buffer)
    {
        return manager.CreateVertexBuffer(bytes, usage, fvf, pool, buffer);
    }
    static void Released(CRenderStateManager& manager, UINT bytes) { manager.OnVertexBufferReleased(bytes); }
    static UINT ElementSize(DWORD fvf) { return D3DXGetFVFVertexSize(fvf); }
};

template <>
struct BufferKind<IDirect3DIndexBuffer9*>
{
    static constexpr const char* kInterfaceName = "struct IDirect3DIndexBuffer9 *";
    static constexpr const char* kFormatName = "enum _D3DFORMAT";

    static HRESULT Create(CRenderStateManager& manager, UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DIndexBuffer9** buffer)
    {
        return manager.CreateIndexBuffer(bytes, usage, format, pool, buffer);
    }
    static void Released(CRenderStateManager& manager, UINT bytes) { manager.OnIndexBufferReleased(bytes); }
    // The pool limits and GetStartIndex count in elements, so this must match the real index
    // width: 2 bytes for 16-bit indices, 4 otherwise.
    static UINT ElementSize(D3DFORMAT format) { return format == D3DFMT_INDEX16 ? 2 : 4; }
};

// The shadow memory is allocated and freed with this same alignment; aligned new must be paired
// with the matching aligned delete.
constexpr std::align_val_t kShadowAlignment{16};
}  // namespace

// ---- CBufferManager ------------------------------------------------------------

#define BUFFER_MANAGER_TEMPLATE \
    template <class TBuffer, class TFormat, unsigned long MaxSharedElements, unsigned long GrowthElements>
#define BUFFER_MANAGER CBufferManager<TBuffer, TFormat, MaxSharedElements, GrowthElements>
#define MANAGED_BUFFER CManagedBuffer<TBuffer, TFormat, MaxSharedElements, GrowthElements>

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::~CBufferManager()
{
    // Buffers may outlive the manager: leave none of them pointing at a
    // Direct3D buffer that goes with its pool.
    for (const std::shared_ptr<TBufferInfo>& pool : m_pools)
        pool->ReleaseDeviceBuffer();
}

// Rebuilds the template's full name as text for the log line of a failed creation, so the entry
// tells the vertex kind from the index kind.
BUFFER_MANAGER_TEMPLATE
std::string BUFFER_MANAGER::UpdateOperationName()
{
    return std::string("CBufferManager<") + BufferKind<TBuffer>::kInterfaceName + "," +
           BufferKind<TBuffer>::kFormatName + "," + std::to_string(MaxSharedElements) + "," +
           std::to_string(GrowthElements) + ">::TBufferInfo::UpdateManagedBuffers";
}

BUFFER_MANAGER_TEMPLATE
std::shared_ptr<typename BUFFER_MANAGER::ManagedBuffer> BUFFER_MANAGER::CreateBuffer(UINT size, TFormat format,
                                                                                    DWORD usage, D3DPOOL pool,
                                                                                    bool separate,
                                                                                    const char* name)
{
    // Without stream offsets a buffer cannot start inside a shared one.
    const D3DCAPS9* caps = CRenderStateManager::Instance()->GetDeviceCaps();
    if (!caps || !(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        separate = true;
    auto buffer = std::make_shared<ManagedBuffer>(size, format, usage, pool, separate, name);
    // The pool stores just a weak reference, so the returned pointer is what keeps the buffer
    // alive.
    Register(buffer);
    return buffer;
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::DropExpiredMembers()
{
    const std::size_t before = members.size();
    members.remove_if([](const std::weak_ptr<ManagedBuffer>& weak) { return weak.expired(); });
    if (members.size() == before)
        return;
    // Once an entry is gone, the members behind it no longer sit where the summed sizes say.
    // Marking each survivor as not uploaded makes its next flush write it again and refresh its
    // offset.
    for (const std::weak_ptr<ManagedBuffer>& weak : members)
    {
        if (const std::shared_ptr<ManagedBuffer> member = weak.lock())
            member->m_uploaded = false;
    }
    RecountMembers();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::Register(const std::shared_ptr<ManagedBuffer>& buffer)
{
    buffer->m_manager = this->weak_from_this();
    // Pools of buffers that are made and dropped without ever being drawn
    // (nothing flushes them) would otherwise keep every dead entry.
    for (const std::shared_ptr<TBufferInfo>& pool : m_pools)
        pool->DropExpiredMembers();
    if (!buffer->m_separate)
    {
        // First fit: the buffer joins the first pool with equal format, usage and memory pool that
        // still has room. Appending at the end keeps the offsets of the existing members valid.
        for (const std::shared_ptr<TBufferInfo>& pool : m_pools)
        {
            if (pool->format != buffer->m_format || pool->usage != buffer->m_usage ||
                pool->pool != buffer->m_poolType)
                continue;
            // Summed wide, so a large buffer cannot wrap past the limits.
            if (static_cast<unsigned long long>(pool->elementCount) + buffer->m_elementCount > MaxSharedElements ||
                static_cast<unsigned long long>(pool->dataBytes) + buffer->m_size > UINT_MAX)
                continue;
            pool->dataBytes += buffer->m_size;
            pool->elementCount += buffer->m_elementCount;
            pool->members.push_back(buffer);
            buffer->m_pool = pool;
            return;
        }
    }
    // Reached by separate buffers and by those that fit nowhere. No Direct3D buffer is made yet;
    // that waits for the first flush.
    auto pool = std::make_shared<TBufferInfo>();
    pool->dataBytes = buffer->m_size;
    pool->usage = buffer->m_usage;
    pool->pool = buffer->m_poolType;
    pool->format = buffer->m_format;
    pool->separate = buffer->m_separate;
    pool->elementSize = buffer->m_elementSize;
    pool->elementCount = buffer->m_elementCount;
    pool->members.push_back(buffer);
    m_pools.push_back(pool);
    buffer->m_pool = pool;
}

// Direct3D 9 cannot reset a device while default-pool resources exist, so every device buffer is
// let go. The shadows stay, and the next flush of a member creates the buffer and uploads again.
BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::OnLostDevice()
{
    for (const std::shared_ptr<TBufferInfo>& pool : m_pools)
        pool->ReleaseDeviceBuffer();
}

// ---- CBufferManager::TBufferInfo ---------------------------------------------------

BUFFER_MANAGER_TEMPLATE
BUFFER_MANAGER::TBufferInfo::~TBufferInfo()
{
    ReleaseDeviceBuffer();
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::ReleaseDeviceBuffer()
{
    if (deviceBuffer)
    {
        // Reported before deviceBytes is cleared, so that the manager takes off the amount
        // actually allocated.
        BufferKind<TBuffer>::Released(*CRenderStateManager::Instance(), deviceBytes);
        deviceBuffer->Release();
        deviceBuffer = nullptr;
    }
    // A zero here is what makes UpdateManagedBuffers see the buffer as too small and create a new
    // one.
    deviceBytes = 0;
    for (const std::weak_ptr<ManagedBuffer>& weak : members)
    {
        if (const std::shared_ptr<ManagedBuffer> member = weak.lock())
        {
            member->m_deviceBuffer = nullptr;
            member->m_uploaded = false;
        }
    }
}

BUFFER_MANAGER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::CreateDeviceBuffer()
{
    // Always the next whole step above the data, so a pool that grows by a
    // little is not re-created at every flush.
    const unsigned long long step = static_cast<unsigned long long>(elementSize ? elementSize : 1) * GrowthElements;
    // For 16-bit indices the step is 2 * 40000 = 80000 bytes: 100 bytes of data give a buffer of
    // 80000, and exactly 80000 give 160000. The sum is done in 64 bits so the check against
    // UINT_MAX sees an overflow.
    const unsigned long long size = (dataBytes / step + 1) * step;
    HRESULT result = E_OUTOFMEMORY;
    TBuffer buffer = nullptr;
    if (size <= UINT_MAX)
        result = BufferKind<TBuffer>::Create(*CRenderStateManager::Instance(), static_cast<UINT>(size), usage, format,
                                             pool, &buffer);
    if (FAILED(result) || !buffer)
    {
        if (SUCCEEDED(result))
            result = E_FAIL;
        LogPrintf(GetMainLog(), "FAILED to create buffer: %s (%s)\n", CBufferManager::UpdateOperationName().c_str(),
                  GetDXErrorName(result));
        return false;
    }
    deviceBuffer = buffer;
    deviceBytes = static_cast<UINT>(size);
    return true;
}

// Picks one contiguous byte range to upload and the member it starts at; false means nothing is
// due. With members of 100, 200 and 50 bytes, a change to the second gives 100 to 300. Changes to
// the first and third give 0 to 350, so the unchanged middle one is copied too.
BUFFER_MANAGER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::ChooseRange(bool recreated, UINT& start, UINT& end,
                                              typename std::list<std::weak_ptr<ManagedBuffer>>::iterator& first)
{
    // A new buffer has no contents, and a dynamic one is locked with discard, which throws the old
    // contents away. Both need the whole pool written.
    if (recreated || (usage & D3DUSAGE_DYNAMIC))
    {
        start = 0;
        end = dataBytes;
        first = members.begin();
        return true;
    }
    bool found = false;
    UINT running = 0;
    for (auto it = members.begin(); it != members.end(); ++it)
    {
        const std::shared_ptr<ManagedBuffer> member = it->lock();
        if (!member)
        {
            // A gap opened: close it by uploading the whole pool again.
            start = 0;
            end = dataBytes;
            first = members.begin();
            return true;
        }
        // Members are appended in order of joining, so nothing behind this one has been uploaded
        // to the current buffer either, and the search can stop.
        if (member->m_deviceBuffer != deviceBuffer)
        {
            // Joined since the last upload: it and everything after it.
            if (!found)
            {
                start = running;
                first = it;
                found = true;
            }
            end = dataBytes;
            return true;
        }
        if (!member->m_uploaded)
        {
            if (!found)
            {
                start = running;
                first = it;
                found = true;
            }
            end = running + member->m_size;
        }
        running += member->m_size;
    }
    return found;
}

// Walks the members from first and packs them without gaps, giving each its new offset and device
// buffer. Expired entries are erased on the way, and the result tells the caller that the totals
// need counting again. With start 100 and end 300, a 200-byte member gets offset 100 and then ends
// the loop.
BUFFER_MANAGER_TEMPLATE
bool BUFFER_MANAGER::TBufferInfo::CopyMembers(BYTE* locked, UINT start, UINT end,
                                              typename std::list<std::weak_ptr<ManagedBuffer>>::iterator first)
{
    bool removed = false;
    UINT relative = 0;
    for (auto it = first; it != members.end() && start + relative < end;)
    {
        const std::shared_ptr<ManagedBuffer> member = it->lock();
        if (!member)
        {
            it = members.erase(it);
            removed = true;
            continue;
        }
        if (member->m_size > end - start - relative)
            break;  // never write past the locked range
        member->m_offset = start + relative;
        member->m_deviceBuffer = deviceBuffer;
        if (member->m_size)
            std::memcpy(locked + relative, member->m_shadow.get(), member->m_size);
        member->m_uploaded = true;
        relative += member->m_size;
        ++it;
    }
    return removed;
}

// Sums the living members afresh, since an expired one can no longer tell its size.
BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::RecountMembers()
{
    dataBytes = 0;
    elementCount = 0;
    for (const std::weak_ptr<ManagedBuffer>& weak : members)
    {
        if (const std::shared_ptr<ManagedBuffer> member = weak.lock())
        {
            dataBytes += member->m_size;
            elementCount += member->m_elementCount;
        }
    }
}

BUFFER_MANAGER_TEMPLATE
void BUFFER_MANAGER::TBufferInfo::UpdateManagedBuffers()
{
    if (members.empty())
    {
        ReleaseDeviceBuffer();
        dataBytes = 0;
        elementCount = 0;
        return;
    }
    bool recreated = false;
    // The buffer grows when the data no longer fits and is not shrunk when data leaves. Releasing
    // first marks every member as not uploaded, so if creation fails a later flush tries again.
    if (deviceBytes < dataBytes)
    {
        ReleaseDeviceBuffer();
        CreateDeviceBuffer();
        recreated = true;
    }
    if (!deviceBuffer)
        return;
    // Discard lets the driver hand out fresh memory instead of waiting for the GPU; it is valid
    // just for dynamic buffers.
    const DWORD lockFlags = (usage & D3DUSAGE_DYNAMIC) ? D3DLOCK_DISCARD : 0;
    UINT start = 0;
    UINT end = 0;
    auto first = members.begin();
    if (!ChooseRange(recreated, start, end, first))
        return;
    void* locked = nullptr;
    if (FAILED(deviceBuffer->Lock(start, end - start, &locked, lockFlags)) || !locked)
        return;  // the members stay not uploaded; the next flush tries again
    const bool removed = CopyMembers(static_cast<BYTE*>(locked), start, end, first);
    deviceBuffer->Unlock();
    // Done after the copy, because the range was worked out from the old totals.
    if (removed)
        RecountMembers();
}

// ---- CManagedBuffer ----------------------------------------------------------------

BUFFER_MANAGER_TEMPLATE
void MANAGED_BUFFER::AlignedFree::operator()(BYTE* bytes) const
{
    ::operator delete[](bytes, kShadowAlignment);
}

BUFFER_MANAGER_TEMPLATE
UINT MANAGED_BUFFER::ElementSizeOf(TFormat format)
{
    return BufferKind<TBuffer>::ElementSize(format);
}

// The shadow starts zeroed, so a buffer flushed before its first write uploads defined bytes. If
// memory runs out the size becomes 0, which keeps later copies from reading a null shadow; Lock
// then returns null.
BUFFER_MANAGER_TEMPLATE
MANAGED_BUFFER::CManagedBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool separate, const char* name)
    : m_separate(separate), m_format(format), m_usage(usage), m_poolType(pool), m_elementSize(ElementSizeOf(format)),
      m_size(size), m_name(name ? name : "")
{
    if (m_size)
    {
        m_shadow.reset(static_cast<BYTE*>(::operator new[](m_size, kShadowAlignment, std::nothrow)));
        if (m_shadow)
            std::memset(m_shadow.get(), 0, m_size);
        else
        {
            LogPrintf(GetMainLog(), "CManagedBuffer: no memory for %u bytes (%s)\n", m_size, m_name.c_str());
            m_size = 0;
        }
    }
    // A format without a size (an FVF of nothing) gives no elements rather than a division by zero.
    m_elementCount = m_elementSize ? m_size / m_elementSize : 0;
}

BUFFER_MANAGER_TEMPLATE
MANAGED_BUFFER::~CManagedBuffer() = default;

// Hands out the system-memory copy and never touches the device, so there is no matching unlock.
// Pass true before each round of writing: without the mark, Flush sees the buffer as uploaded and
// the changes stay off the device.
BUFFER_MANAGER_TEMPLATE
void* MANAGED_BUFFER::Lock(bool forWriting)
{
    if (forWriting)
        m_uploaded = false;
    return m_shadow.get();
}

// Returns at once for an uploaded buffer, so asking for buffer and offset in turn costs one upload
// at most when it succeeds. Otherwise the whole pool is brought up to date, not just this member.
BUFFER_MANAGER_TEMPLATE
void MANAGED_BUFFER::Flush()
{
    if (m_uploaded)
        return;
    std::shared_ptr<BufferInfo> pool = m_pool.lock();
    if (!pool)
    {
        // The manager that placed it is gone: join the current one.
        const std::shared_ptr<CManagedBuffer> self = this->weak_from_this().lock();
        if (!self)
            return;
        Manager::Instance()->Register(self);
        pool = m_pool.lock();
        if (!pool)
            return;
    }
    pool->UpdateManagedBuffers();
}

// Null when the device buffer could not be created or the pool holds no data, so callers must
// check before drawing.
BUFFER_MANAGER_TEMPLATE
TBuffer MANAGED_BUFFER::GetBuffer()
{
    Flush();
    return m_deviceBuffer;
}

BUFFER_MANAGER_TEMPLATE
UINT MANAGED_BUFFER::GetOffset()
    requires kIsVertexKind
{
    Flush();
    return m_offset;
}

// Turns the byte offset into an index count, as draw calls expect: 16-bit indices at byte 600
// start at index 300.
BUFFER_MANAGER_TEMPLATE
UINT MANAGED_BUFFER::GetStartIndex()
    requires(!kIsVertexKind)
{
    Flush();
    return m_elementSize ? m_offset / m_elementSize : 0;
}

// The member definitions live in this source file, so other sources can link just against the
// combinations instantiated here. The vertex limit is the largest 32-bit value, leaving the byte
// total as the practical bound, while index pools stop at 1000000 elements.
template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
