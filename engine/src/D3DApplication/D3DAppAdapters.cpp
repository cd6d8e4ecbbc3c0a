// Adapters with their devices and display modes, and the formats each can
// render in; the rest of the set-up is in D3DAppDevice.cpp.
#include "D3DApplication/d3dapp.h"

#include <algorithm>
#include <vector>

#include "Utils/Log.h"

namespace
{
// The refresh rate does not count: 1920x1080 at 60 Hz and at 75 Hz in one format are the same mode
// here.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format;
}

// Packs major and minor into one decimal number, so 2.0 becomes 20 and 3.0 becomes 30.
// m_dwMinPixelShaderVersion is compared with the result and must use the same scale.
UINT PixelShaderVersion(const D3DCAPS9& caps)
{
    return D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 + D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion);
}

// Depth formats in the order they are tried, with the most depth and stencil
// bits each can serve.
struct DepthCandidate
{
    D3DFORMAT format;
    DWORD maxDepthBits;
    DWORD maxStencilBits;
};
// The first entry that passes is taken, so the order is the preference. With at least 16 depth and
// 4 stencil bits wanted, D32 and D24X8 drop out for lack of stencil, D24S8 is the first one put to
// the adapter and D24X4S4 the next.
constexpr DepthCandidate kDepthCandidates[] = {
    {D3DFMT_D32, 32, 0},   {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
    {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
};
}  // namespace

// Working state of one pixel format while an adapter is enumerated. The format is set first and
// ConfirmCandidateFormats fills in the rest; behavior and depth count only once confirmed is true.
struct CD3DApplication::CandidateFormat
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD behavior = 0;
    D3DFORMAT depth = D3DFMT_UNKNOWN;
    bool confirmed = false;
};

// Works in three steps for each adapter: collect the distinct modes and their formats, let
// ConfirmCandidateFormats test the formats, then store a record for each mode whose format passed.
// A slot in m_Adapters is kept only if its device ended up with a mode; otherwise m_dwNumAdapters
// stays put and the next adapter overwrites the slot.
HRESULT CD3DApplication::EnumerateAdapters()
{
    static constexpr D3DFORMAT kModeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
    m_dwNumAdapters = 0;
    const UINT adapterCount = m_pD3D->GetAdapterCount();
    for (UINT a = 0; a < adapterCount; ++a)
    {
        if (m_dwNumAdapters >= kMaxAdapterRecords)
        {
            LogPrintf(GetMainLog(), "Adapter %u and later are not listed: room for %u adapters\n", a,
                      kMaxAdapterRecords);
            break;
        }
        AdapterRecord& record = m_Adapters[m_dwNumAdapters];
        record = AdapterRecord{};
        m_pD3D->GetAdapterIdentifier(a, 0, &record.identifier);
        m_pD3D->GetAdapterDisplayMode(a, &record.desktopMode);

        // The desktop format goes in first and stays at index 0; the windowed check further down
        // relies on that place.
        std::vector<CandidateFormat> candidates{CandidateFormat{record.desktopMode.Format}};
        std::vector<D3DDISPLAYMODE> modes;
        bool modeOverflowLogged = false;
        for (D3DFORMAT format : kModeFormats)
        {
            const UINT modeCount = m_pD3D->GetAdapterModeCount(a, format);
            for (UINT m = 0; m < modeCount; ++m)
            {
                D3DDISPLAYMODE mode{};
                if (FAILED(m_pD3D->EnumAdapterModes(a, format, m, &mode)))
                    continue;
                // Both sides must reach the minimum: 800x450 is dropped for its height.
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                if (std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& k) { return SameMode(k, mode); }))
                    continue;
                if (modes.size() >= kMaxCollectedModes)
                {
                    if (!modeOverflowLogged)
                        LogPrintf(GetMainLog(), "Adapter %u: modes beyond %u are not listed\n", a, kMaxCollectedModes);
                    modeOverflowLogged = true;
                    continue;
                }
                mode.RefreshRate = 0;
                modes.push_back(mode);
                if (std::none_of(candidates.begin(), candidates.end(),
                                 [&](const CandidateFormat& c) { return c.format == mode.Format; }))
                    candidates.push_back(CandidateFormat{mode.Format});
            }
        }
        // Ascending by width, then by height. On equal size the higher format number goes first:
        // D3DFMT_R5G6B5 is 23 and D3DFMT_X8R8G8B8 is 22, so the 16-bit mode comes before the
        // 32-bit one. This order fixes the mode indices that currentMode refers to.
        std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
            if (x.Width != y.Width)
                return x.Width < y.Width;
            if (x.Height != y.Height)
                return x.Height < y.Height;
            return x.Format > y.Format;
        });

        // The record is filled in place while deviceCount is still 0, and is counted below only if
        // it received at least one mode.
        DeviceRecord& device = record.devices[record.deviceCount];
        device.deviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.caps);
        device.description = "HAL";
        if (m_dwMinPixelShaderVersion <= PixelShaderVersion(device.caps))
        {
            ConfirmCandidateFormats(a, device, candidates);
            bool modeRecordOverflowLogged = false;
            for (const D3DDISPLAYMODE& mode : modes)
            {
                for (const CandidateFormat& candidate : candidates)
                {
                    if (!candidate.confirmed || candidate.format != mode.Format)
                        continue;
                    if (device.modeCount >= kMaxDisplayModes)
                    {
                        if (!modeRecordOverflowLogged)
                            LogPrintf(GetMainLog(), "Adapter %u: mode records beyond %u are not kept\n", a,
                                      kMaxDisplayModes);
                        modeRecordOverflowLogged = true;
                        continue;
                    }
                    device.modes[device.modeCount++] = {mode.Width, mode.Height, mode.Format, candidate.behavior,
                                                        candidate.depth};
                }
            }
            // A window uses the desktop's format, so windowed running depends on that one
            // candidate alone.
            if (candidates[0].confirmed)
            {
                device.canDoWindowed = true;
                device.windowed = true;
            }
        }
        if (device.modeCount > 0)
            ++record.deviceCount;
        if (record.deviceCount > 0)
            ++m_dwNumAdapters;
    }
    if (m_dwNumAdapters == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    m_bWindowed = true;
    m_Adapters[0].currentDevice = 0;
    DeviceRecord& first = m_Adapters[0].devices[0];
    const UINT current = FindDisplayModeIndex(0, m_Adapters[0].desktopMode);
    first.currentMode = current > first.modeCount ? 0 : current;
    return S_OK;
}

// A format is confirmed only after three gates: the device type supports it, a vertex processing
// mode is accepted, and a fitting depth format exists if a depth buffer is wanted. Hardware vertex
// processing is tried before software, so behavior holds the hardware flag where both would do.
void CD3DApplication::ConfirmCandidateFormats(UINT adapter, const DeviceRecord& device,
                                              std::vector<CandidateFormat>& candidates)
{
    const D3DCAPS9& caps = device.caps;
    const bool hardwareTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const bool vertexShaderOk = !m_bHardwareNeedsVertexShader || D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) > 0;
    for (CandidateFormat& candidate : candidates)
    {
        candidate.confirmed = false;
        const D3DFORMAT format = candidate.format;
        // FALSE asks about full-screen use, with one format for both the display and the back
        // buffer.
        if (FAILED(m_pD3D->CheckDeviceType(adapter, device.deviceType, format, format, FALSE)))
            continue;
        bool accepted = false;
        if (hardwareTnL && vertexShaderOk &&
            SUCCEEDED(CheckDeviceCaps(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
        {
            candidate.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            accepted = true;
        }
        if (!accepted && SUCCEEDED(CheckDeviceCaps(&caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
        {
            candidate.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            accepted = true;
        }
        if (!accepted)
            continue;
        // Without a depth buffer the search is skipped and depth keeps D3DFMT_UNKNOWN.
        if (m_bUseDepthBuffer && !FindDepthStencilFormat(adapter, device.deviceType, format, &candidate.depth))
            continue;
        candidate.confirmed = true;
    }
}

bool CD3DApplication::FindDepthStencilFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT* format)
{
    for (const DepthCandidate& candidate : kDepthCandidates)
    {
        if (m_dwMinDepthBits > candidate.maxDepthBits || m_dwMinStencilBits > candidate.maxStencilBits)
            continue;
        if (FAILED(m_pD3D->CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             candidate.format)))
            continue;
        // Being usable as a depth surface is not enough: the format must also work together with a
        // render target of adapterFormat.
        if (FAILED(m_pD3D->CheckDepthStencilMatch(adapter, type, adapterFormat, adapterFormat, candidate.format)))
            continue;
        *format = candidate.format;
        return true;
    }
    return false;
}

// The index counts within one device's mode list. Size and format must match exactly, while the
// refresh rate in mode is ignored. An adapter outside the table and a mode that is not listed both
// give nullopt.
std::optional<UINT> CD3DApplication::LookUpDisplayMode(UINT adapter, const D3DDISPLAYMODE& mode) const
{
    if (adapter >= m_dwNumAdapters)
        return std::nullopt;
    const AdapterRecord& record = m_Adapters[adapter];
    for (UINT d = 0; d < record.deviceCount; ++d)
    {
        const DeviceRecord& device = record.devices[d];
        for (UINT m = 0; m < device.modeCount; ++m)
        {
            const DisplayModeRecord& candidate = device.modes[m];
            if (candidate.width == mode.Width && candidate.height == mode.Height && candidate.format == mode.Format)
                return m;
        }
    }
    return std::nullopt;
}

// Turns a miss into 0, which is also the index of the first mode. A caller that must tell the two
// apart needs LookUpDisplayMode.
UINT CD3DApplication::FindDisplayModeIndex(UINT adapter, const D3DDISPLAYMODE& mode)
{
    return LookUpDisplayMode(adapter, mode).value_or(0);
}

UINT CD3DApplication::FindLargestDisplayMode(UINT adapter)
{
    // An adapter outside the table gives 0, the same value as its first mode would.
    if (adapter >= m_dwNumAdapters)
        return 0;
    const AdapterRecord& record = m_Adapters[adapter];
    UINT best = 0;
    UINT width = 0;
    UINT height = 0;
    for (UINT d = 0; d < record.deviceCount; ++d)
    {
        const DeviceRecord& device = record.devices[d];
        for (UINT m = 0; m < device.modeCount; ++m)
        {
            if (device.modes[m].width > width && device.modes[m].height > height)
            {
                width = device.modes[m].width;
                height = device.modes[m].height;
                best = m;
            }
        }
    }
    return best;
}
