/*
 * Filters state changes through cached copies of the device's render, texture-stage and sampler
 * states. A setter drops a value equal to the cached one; otherwise it records the old value in
 * the current level's undo list, sends the new one and updates the cache. PushStates opens an
 * empty level, and PopStates replays that level's records into device and cache. SetDevice has to
 * come first, since changes are refused without a device, and a state set on the device directly
 * would leave the cache wrong.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Graphics/DeviceState/RenderStateTables.h"
#include "Utils/Log.h"


namespace
{
void LogUndoListFull(const char* family)
{
    LogPrintf(GetMainLog(), "Error: CRenderStateManager: %s undo list of the current level is full\n", family);
}
}  // namespace

CRenderStateManager* CRenderStateManager::Instance()
{
    // Lives to the end of the process: device objects destroyed during exit
    // still unregister from it.
    static CRenderStateManager* const instance = new CRenderStateManager();
    return instance;
}

CRenderStateManager::CRenderStateManager()
    : m_levels(std::make_unique<std::array<StateLevel, kLevelCount>>())
{
    for (D3DMATRIX& slot : m_transforms)
        D3DXMatrixIdentity(reinterpret_cast<D3DXMATRIX*>(&slot));
    // Only avoids early reallocations; the list can still grow past 64.
    m_deviceObjects.reserve(64);
}

CRenderStateManager::~CRenderStateManager() = default;

void CRenderStateManager::SetDevice(IDirect3DDevice9* device)
{
    // No reference is added, so the caller must keep the device alive while it is set here.
    m_device = device;
    // A new or reset device holds none of what was bound before.
    m_bindings = DeviceBindings{};
    // Must precede the sending below, which reads its values from the freshly filled render-state
    // cache.
    WriteStartingValues();
    if (m_device)
        SendStatesNewDevicesLack();
}

void CRenderStateManager::WriteStartingValues()
{
    using namespace RenderStateTables;
    for (DWORD state = 0; state < kRenderStateCount; ++state)
        m_renderStates[state] = RenderStartValue(state);
    // Both per-unit caches are flat arrays with one row per stage or sampler: stage 2, type 5 is
    // cell 2 * 33 + 5 = 71.
    for (DWORD stage = 0; stage < kStageCount; ++stage)
        for (DWORD type = 0; type < kStageStateCount; ++type)
            m_stageStates[stage * kStageStateCount + type] = StageStartValue(stage, type);
    for (DWORD sampler = 0; sampler < kSamplerCount; ++sampler)
        for (DWORD type = 0; type < kSamplerStateCount; ++type)
            m_samplerStates[sampler * kSamplerStateCount + type] = SamplerStartValue(type);
}

// A new or reset device does not hold a few of the starting values; without
// these calls a later set to the cached value would never reach it. A few
// others are taken from the device instead, because no guessed value is safe
// to send.
void CRenderStateManager::SendStatesNewDevicesLack()
{
    using namespace RenderStateTables;
    for (std::size_t i = 0; i < kRenderStatesNewDevicesLackCount; ++i)
    {
        const DWORD state = kRenderStatesNewDevicesLack[i];
        // Calls the device directly: SetRenderState would find the value equal to the cached one
        // and send nothing.
        m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), m_renderStates[state]);
    }
    for (std::size_t i = 0; i < kRenderStatesHeldByDeviceCount; ++i)
    {
        const DeviceHeldState& held = kRenderStatesHeldByDevice[i];
        DWORD value = 0;
        const bool read = SUCCEEDED(m_device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(held.number), &value));
        // A failed read, as on a pure device, which does not answer state queries, falls back to
        // the table's value for a new device.
        m_renderStates[held.number] = read ? value : held.newDeviceValue;
    }
    for (DWORD sampler = 0; sampler < kSamplerCount; ++sampler)
        for (std::size_t i = 0; i < kSamplerStatesHeldByDeviceCount; ++i)
        {
            const DeviceHeldState& held = kSamplerStatesHeldByDevice[i];
            DWORD value = 0;
            const bool read =
                SUCCEEDED(m_device->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(held.number), &value));
            m_samplerStates[sampler * kSamplerStateCount + held.number] = read ? value : held.newDeviceValue;
        }
}

// The setters call this only after finding a changed value, so a redundant set without a device
// returns silently instead of being logged.
bool CRenderStateManager::CanSet(const char* operation) const
{
    if (m_device)
        return true;
    LogPrintf(GetMainLog(), "Error: CRenderStateManager::%s called without a device\n", operation);
    return false;
}

void CRenderStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<DWORD>(state) >= kRenderStateCount)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::SetRenderState: state %u out of range\n",
                  static_cast<unsigned>(state));
        return;
    }
    DWORD& cached = m_renderStates[state];
    if (value == cached || !CanSet("SetRenderState"))
        return;
    StateLevel& level = (*m_levels)[m_level];
    // Only the first change at a level is recorded. If a state goes 1, 2, 3 after a push, the
    // record keeps 1 and the pop goes straight back to it.
    if (!level.renderChanged[state])
    {
        // The flag is set only once the record is stored. If the list is full, the new value is
        // still sent, but this level's pop will not undo it.
        if (level.renderUndo.Append({static_cast<DWORD>(state), cached}))
            level.renderChanged[state] = 1;
        else
            LogUndoListFull("render-state");
    }
    m_device->SetRenderState(state, value);
    // Has to follow the recording above, because `cached` refers to the cache entry and still held
    // the old value there.
    cached = value;
}

void CRenderStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    // Both numbers need checking: type 33 of stage 0 would otherwise land on type 0 of stage 1.
    if (stage >= kStageCount || static_cast<DWORD>(type) >= kStageStateCount)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::SetTextureStageState: stage %u, state %u out of range\n",
                  static_cast<unsigned>(stage), static_cast<unsigned>(type));
        return;
    }
    const DWORD cell = stage * kStageStateCount + type;
    DWORD& cached = m_stageStates[cell];
    if (value == cached || !CanSet("SetTextureStageState"))
        return;
    StateLevel& level = (*m_levels)[m_level];
    if (!level.stageChanged[cell])
    {
        // The record keeps stage and type apart, since the pop needs both for the device call.
        if (level.stageUndo.Append({stage, static_cast<DWORD>(type), cached}))
            level.stageChanged[cell] = 1;
        else
            LogUndoListFull("texture-stage");
    }
    m_device->SetTextureStageState(stage, type, value);
    cached = value;
}

void CRenderStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kSamplerCount || static_cast<DWORD>(type) >= kSamplerStateCount)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::SetSamplerState: sampler %u, state %u out of range\n",
                  static_cast<unsigned>(sampler), static_cast<unsigned>(type));
        return;
    }
    // Rows are 14 wide here, so sampler 2, type 5 is cell 33.
    const DWORD cell = sampler * kSamplerStateCount + type;
    DWORD& cached = m_samplerStates[cell];
    if (value == cached || !CanSet("SetSamplerState"))
        return;
    StateLevel& level = (*m_levels)[m_level];
    if (!level.samplerChanged[cell])
    {
        if (level.samplerUndo.Append({sampler, static_cast<DWORD>(type), cached}))
            level.samplerChanged[cell] = 1;
        else
            LogUndoListFull("sampler");
    }
    m_device->SetSamplerState(sampler, type, value);
    cached = value;
}

DWORD CRenderStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    // A 0 for an out-of-range number looks the same as a cached 0, and nothing is logged.
    return static_cast<DWORD>(state) < kRenderStateCount ? m_renderStates[state] : 0;
}

DWORD CRenderStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= kStageCount || static_cast<DWORD>(type) >= kStageStateCount)
        return 0;
    return m_stageStates[stage * kStageStateCount + type];
}

DWORD CRenderStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler >= kSamplerCount || static_cast<DWORD>(type) >= kSamplerStateCount)
        return 0;
    return m_samplerStates[sampler * kSamplerStateCount + type];
}

bool CRenderStateManager::PushStates()
{
    // Level 10 is the last, so the eleventh nested push is the first one refused.
    if (m_refusedPushes > 0 || m_level + 1 >= kLevelCount)
    {
        ++m_refusedPushes;
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::PushStates: all %u state levels are in use\n",
                  static_cast<unsigned>(kLevelCount));
        return false;
    }
    ++m_level;
    StateLevel& level = (*m_levels)[m_level];
    // Popping leaves flags and records behind, so they are cleared here. A stale flag would keep
    // the first change at the new level from being recorded.
    level.renderChanged.fill(0);
    level.renderUndo.Reset();
    level.stageChanged.fill(0);
    level.stageUndo.Reset();
    level.samplerChanged.fill(0);
    level.samplerUndo.Reset();
    return true;
}

bool CRenderStateManager::PopStates()
{
    // Refused pushes are the innermost ones, so their pops come first. After twelve pushes, two
    // pops only count down and the third restores level 10.
    if (m_refusedPushes > 0)
    {
        // Pairs with a refused push: its changes stay recorded at the level
        // in force and go back when that level is popped.
        --m_refusedPushes;
        return false;
    }
    // Level 0 has no push to pair with, so changes made there are never rolled back here.
    if (m_level == 0)
    {
        LogPrintf(GetMainLog(), "Error: CRenderStateManager::PopStates: no state level is open\n");
        return false;
    }
    StateLevel& level = (*m_levels)[m_level];
    PopRenderStates(level);
    PopStageStates(level);
    PopSamplerStates(level);
    --m_level;
    return true;
}

// Writes to device and cache directly instead of through SetRenderState, so restoring records
// nothing. The enclosing level's records stay right because each state returns to its value at the
// push.
void CRenderStateManager::PopRenderStates(StateLevel& level)
{
    for (const RenderRecord& record : level.renderUndo)
    {
        DWORD& cached = m_renderStates[record.state];
        // The state was already set back by hand, so the device needs no call.
        if (record.oldValue == cached)
            continue;
        // Without a device the cache is still restored.
        if (m_device)
            m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(record.state), record.oldValue);
        cached = record.oldValue;
    }
}

void CRenderStateManager::PopStageStates(StateLevel& level)
{
    for (const UnitRecord& record : level.stageUndo)
    {
        // Rebuilds the cell index that SetTextureStageState used for this record.
        DWORD& cached = m_stageStates[record.unit * kStageStateCount + record.type];
        if (record.oldValue == cached)
            continue;
        if (m_device)
            m_device->SetTextureStageState(record.unit, static_cast<D3DTEXTURESTAGESTATETYPE>(record.type),
                                           record.oldValue);
        cached = record.oldValue;
    }
}

void CRenderStateManager::PopSamplerStates(StateLevel& level)
{
    // Record order does not matter, as the changed flags allow one record per sampler and type.
    for (const UnitRecord& record : level.samplerUndo)
    {
        DWORD& cached = m_samplerStates[record.unit * kSamplerStateCount + record.type];
        if (record.oldValue == cached)
            continue;
        if (m_device)
            m_device->SetSamplerState(record.unit, static_cast<D3DSAMPLERSTATETYPE>(record.type), record.oldValue);
        cached = record.oldValue;
    }
}

std::string CRenderStateManager::GetRenderStateName(DWORD state)
{
    const char* name = RenderStateTables::FindRenderStateName(state);
    // Building a std::string from a null pointer is undefined, so a missing name becomes an empty
    // string.
    return name ? name : "";
}

std::string CRenderStateManager::GetStageStateName(DWORD type)
{
    const char* name = RenderStateTables::FindStageStateName(type);
    return name ? name : "";
}
