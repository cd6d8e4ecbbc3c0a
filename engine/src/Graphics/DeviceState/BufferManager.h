#pragma once

#include <windows.h>

#include <d3d9.h>

#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Graphics/DeviceState/DeviceObject.h"

class CRenderStateManager;

// Supplies the process-wide instance of T. The instance is held by a shared
// pointer: DestroyInstance drops the process-wide reference and the next
// Instance call makes a fresh one, while anyone still holding the old one
// keeps it alive until they let it go, so no pointer to it can dangle.
template <class T>
class singleton
{
public:
    static std::shared_ptr<T> Instance()
    {
        std::shared_ptr<T>& slot = Slot();
        if (!slot)
            slot = std::shared_ptr<T>(new T());
        return slot;
    }
    // The instance if there is one, without creating it.
    static std::shared_ptr<T> ExistingInstance() { return Slot(); }
    static void DestroyInstance() { Slot().reset(); }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static std::shared_ptr<T>& Slot()
    {
        static std::shared_ptr<T> instance;
        return instance;
    }
};

template <class TBuffer, class TFormat, unsigned long MaxSharedElements, unsigned long GrowthElements>
class CManagedBuffer;

// Pools the vertex or index buffers of one kind: buffers of the same format,
// usage and pool type share one Direct3D buffer, laid end to end, unless a
// buffer asks for one of its own. The Direct3D buffers are made, grown and
// filled lazily when an owner flushes a buffer to draw it, and given back on
// device loss.
//
// Ownership: the manager owns its pools, each pool owns its Direct3D buffer.
// Owners hold their CManagedBuffers through shared pointers; pools know them
// only weakly, and a buffer knows its manager and pool only weakly too. A
// buffer therefore outlives a destroyed manager safely: it loses its device
// buffer and, at its next flush, joins a pool of the current instance.
//
// Main thread only.
template <class TBuffer, class TFormat, unsigned long MaxSharedElements, unsigned long GrowthElements>
class CBufferManager
    : public CDeviceObject,
      public singleton<CBufferManager<TBuffer, TFormat, MaxSharedElements, GrowthElements>>,
      public std::enable_shared_from_this<CBufferManager<TBuffer, TFormat, MaxSharedElements, GrowthElements>>
{
public:
    using ManagedBuffer = CManagedBuffer<TBuffer, TFormat, MaxSharedElements, GrowthElements>;

    // One Direct3D buffer and the managed buffers laid out in it.
    struct TBufferInfo
    {
        TBufferInfo() = default;
        ~TBufferInfo();
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;

        // Brings the Direct3D buffer up to date with the members' copies.
        void UpdateManagedBuffers();
        // Releases the Direct3D buffer (counting it out) and detaches every
        // live member from it.
        void ReleaseDeviceBuffer();
        // Forgets members that are gone; the survivors are uploaded again
        // from the start so that they close the gaps.
        void DropExpiredMembers();

        UINT dataBytes = 0;
        UINT deviceBytes = 0;
        DWORD usage = 0;
        D3DPOOL pool = D3DPOOL_DEFAULT;
        TFormat format{};
        bool separate = false;
        TBuffer deviceBuffer = nullptr;
        UINT elementSize = 0;
        UINT elementCount = 0;
        std::list<std::weak_ptr<ManagedBuffer>> members;

    private:
        bool CreateDeviceBuffer();
        bool ChooseRange(bool recreated, UINT& start, UINT& end,
                         typename std::list<std::weak_ptr<ManagedBuffer>>::iterator& first);
        bool CopyMembers(BYTE* locked, UINT start, UINT end,
                         typename std::list<std::weak_ptr<ManagedBuffer>>::iterator first);
        void RecountMembers();
    };

    ~CBufferManager() override;

    // A new buffer of `size` bytes, already a member of a pool; never fails:
    // nothing reaches the device before the first flush.
    std::shared_ptr<ManagedBuffer> CreateBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool,
                                                bool separate, const char* name);

    void OnLostDevice() override;

    // For diagnostics and tests.
    const std::vector<std::shared_ptr<TBufferInfo>>& GetPools() const { return m_pools; }

    // Name of the update operation in log lines.
    static std::string UpdateOperationName();

private:
    friend class singleton<CBufferManager>;
    friend class CManagedBuffer<TBuffer, TFormat, MaxSharedElements, GrowthElements>;

    CBufferManager() = default;
    void Register(const std::shared_ptr<ManagedBuffer>& buffer);

    std::vector<std::shared_ptr<TBufferInfo>> m_pools;
};

// One vertex or index buffer: a zero-filled, 16-byte aligned copy in memory
// that its owner writes whenever it likes (the address never changes), and a
// place in a pool's Direct3D buffer that the next flush fills.
template <class TBuffer, class TFormat, unsigned long MaxSharedElements, unsigned long GrowthElements>
class CManagedBuffer
    : public std::enable_shared_from_this<CManagedBuffer<TBuffer, TFormat, MaxSharedElements, GrowthElements>>
{
public:
    using Manager = CBufferManager<TBuffer, TFormat, MaxSharedElements, GrowthElements>;
    using BufferInfo = typename Manager::TBufferInfo;
    static constexpr bool kIsVertexKind = std::is_same_v<TBuffer, IDirect3DVertexBuffer9*>;

    // Use CBufferManager::CreateBuffer.
    CManagedBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool separate, const char* name);
    ~CManagedBuffer();
    CManagedBuffer(const CManagedBuffer&) = delete;
    CManagedBuffer& operator=(const CManagedBuffer&) = delete;

    // The memory copy; for writing it also marks the buffer as changed.
    void* Lock(bool forWriting);
    // Uploads the pool's changes when this buffer changed.
    void Flush();
    // Flush, then the Direct3D buffer (null while the pool has none).
    TBuffer GetBuffer();
    // Flush, then the byte offset in the Direct3D buffer, for SetStreamSource.
    UINT GetOffset()
        requires kIsVertexKind;
    // Flush, then the first index for DrawIndexedPrimitive.
    UINT GetStartIndex()
        requires(!kIsVertexKind);

    UINT GetSize() const { return m_size; }
    UINT GetElementCount() const { return m_elementCount; }
    UINT GetElementSize() const { return m_elementSize; }
    TFormat GetFormat() const { return m_format; }
    DWORD GetUsage() const { return m_usage; }
    D3DPOOL GetPool() const { return m_poolType; }
    bool IsSeparate() const { return m_separate; }
    const std::string& GetName() const { return m_name; }
    bool IsUploaded() const { return m_uploaded; }
    void Invalidate() { m_uploaded = false; }
    void SetBuffer(TBuffer buffer) { m_deviceBuffer = buffer; }

    // Bytes per element: the FVF's vertex size, or 2 / 4 for 16 / 32-bit indices.
    static UINT ElementSizeOf(TFormat format);

private:
    friend Manager;
    friend BufferInfo;

    struct AlignedFree
    {
        void operator()(BYTE* bytes) const;
    };

    std::unique_ptr<BYTE, AlignedFree> m_shadow;
    std::weak_ptr<Manager> m_manager;
    std::weak_ptr<BufferInfo> m_pool;
    TBuffer m_deviceBuffer = nullptr;  // the pool's, not owned; cleared whenever the pool lets it go
    UINT m_offset = 0;
    bool m_uploaded = false;
    bool m_separate;
    TFormat m_format;
    DWORD m_usage;
    D3DPOOL m_poolType;
    UINT m_elementSize;
    UINT m_elementCount;
    UINT m_size;
    std::string m_name;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
using CManagedVertexBuffer = CVertexBufferManager::ManagedBuffer;
using CManagedIndexBuffer = CIndexBufferManager::ManagedBuffer;

extern template class CBufferManager<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
extern template class CManagedBuffer<IDirect3DVertexBuffer9*, unsigned long, 4294967295, 5000>;
extern template class CManagedBuffer<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000, 40000>;
