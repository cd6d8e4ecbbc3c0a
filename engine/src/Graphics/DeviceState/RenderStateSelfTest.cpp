/*
 * Checks the manager's cached states against the real device by random trial. Changes go through
 * the manager's own setters, then the device and the cache are read back and compared, with
 * differences logged and counted. Between passes it sometimes pushes or pops saved states, so that
 * later changes run at varying depths. The states and their value ranges come from
 * RenderStateTables.
 */
#include "Graphics/DeviceState/RenderStateManager.h"

#include "Graphics/DeviceState/RenderStateTables.h"
#include "Utils/Log.h"

#include <cstring>
#include <random>

namespace
{
using RenderStateTables::NamedState;
using RenderStateTables::ValueKind;

constexpr UINT kSelfTestStages = 4;
constexpr DWORD kSelfTestMaxOpenLevels = 9;

// Draws a value the state's kind allows, with both ends of an Enum range included. Zero, and a
// kind not handled here, gives 0.
DWORD DrawValue(const NamedState& state, std::mt19937& random)
{
    switch (state.kind)
    {
    case ValueKind::Flag:
        return std::uniform_int_distribution<DWORD>(0, 1)(random);
    case ValueKind::Enum:
        return std::uniform_int_distribution<DWORD>(state.minimum, state.maximum)(random);
    case ValueKind::Float:
    {
        const float value = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        DWORD bits;
        // Direct3D 9 takes float states as raw bits in a DWORD, so 0.5 has to become 0x3F000000; a
        // plain conversion would give 0.
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    case ValueKind::Zero:
        break;
    }
    return 0;
}

template <typename Table>
const NamedState& Pick(const Table& table, std::mt19937& random)
{
    // The table must not be empty, as count - 1 would wrap round to a huge index.
    const std::size_t count = std::size(table);
    return table[std::uniform_int_distribution<std::size_t>(0, count - 1)(random)];
}
}  // namespace

UINT CRenderStateManager::SelfTest(UINT passes, UINT changesPerPass, unsigned seed)
{
    // A result of 0 can therefore also mean that the test did not run.
    if (!CanSet("SelfTest"))
        return 0;
    // The seed fixes the sequence, so a run with differences can be repeated with the same
    // arguments.
    std::mt19937 random(seed);
    UINT differences = 0;
    DWORD openLevels = 0;
    for (UINT pass = 0; pass < passes; ++pass)
    {
        for (UINT change = 0; change < changesPerPass; ++change)
        {
            if (std::uniform_int_distribution<int>(0, 1)(random) == 0)
            {
                const DWORD stage = std::uniform_int_distribution<DWORD>(0, kSelfTestStages - 1)(random);
                const NamedState& state = Pick(RenderStateTables::kNamedStageStates, random);
                const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(state.number);
                SetTextureStageState(stage, type, DrawValue(state, random));
                // Starts at 0, so if the read fails and leaves it alone, a non-zero cached value
                // is reported as a difference.
                DWORD deviceValue = 0;
                m_device->GetTextureStageState(stage, type, &deviceValue);
                const DWORD cached = GetTextureStageState(stage, type);
                if (deviceValue != cached)
                {
                    ++differences;
                    LogPrintf(GetMainLog(),
                              "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %i; "
                              "DeviceValue: %i)\n",
                              static_cast<unsigned>(stage), state.name, static_cast<int>(cached),
                              static_cast<int>(deviceValue));
                }
            }
            else
            {
                const NamedState& state = Pick(RenderStateTables::kNamedRenderStates, random);
                const auto type = static_cast<D3DRENDERSTATETYPE>(state.number);
                SetRenderState(type, DrawValue(state, random));
                DWORD deviceValue = 0;
                m_device->GetRenderState(type, &deviceValue);
                const DWORD cached = GetRenderState(type);
                if (deviceValue != cached)
                {
                    ++differences;
                    LogPrintf(GetMainLog(),
                              "Error: RenderState values not equal(State: %s; ManagerValue: %i; DeviceValue: %i)\n",
                              state.name, static_cast<int>(cached), static_cast<int>(deviceValue));
                }
            }
        }
        // Roughly one pass in ten goes on to push or pop.
        if (std::uniform_int_distribution<int>(0, 9)(random) != 0)
            continue;
        const bool push = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        // The limit is tested before PushStates, so no level is opened beyond it, and the count
        // moves only when the call succeeds. That keeps openLevels to levels opened here, and the
        // caller's own are not popped.
        if (push && openLevels < kSelfTestMaxOpenLevels && PushStates())
            ++openLevels;
        else if (!push && openLevels > 0 && PopStates())
            --openLevels;
    }
    // Leave the nesting as it was found.
    for (; openLevels > 0; --openLevels)
        PopStates();
    return differences;
}
