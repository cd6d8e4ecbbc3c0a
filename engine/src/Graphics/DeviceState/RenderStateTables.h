#pragma once

#include <windows.h>

#include <cstddef>

// The named render, texture-stage and sampler states the render-state
// manager knows: their names, starting values and, for the self-test, the
// kind of value a state takes.
namespace RenderStateTables
{
enum class ValueKind
{
    Flag,   // 0 or 1
    Enum,   // minimum to maximum
    Float,  // bits of a float from 0 to 1
    Zero,   // colours, masks, references: the self-test uses 0
};

struct NamedState
{
    DWORD number;
    const char* name;
    DWORD startValue;
    ValueKind kind;
    DWORD minimum;
    DWORD maximum;
};

constexpr std::size_t kNamedRenderStateCount = 69;
constexpr std::size_t kNamedStageStateCount = 17;

// In name-table order.
extern const NamedState kNamedRenderStates[kNamedRenderStateCount];
// In name-table order; the starting values are those of stage 0 (see
// StageStartValue for the others).
extern const NamedState kNamedStageStates[kNamedStageStateCount];

// Starting value of a render-state cell.
DWORD RenderStartValue(DWORD state);
// Starting value of stage `stage`, state `type`.
DWORD StageStartValue(DWORD stage, DWORD type);
// Starting value of every sampler's state `type`.
DWORD SamplerStartValue(DWORD type);

// Named states whose starting value a new (or reset) Direct3D 9 device does
// not hold: SetDevice sends them so that cache and device agree.
extern const DWORD kRenderStatesNewDevicesLack[];
extern const std::size_t kRenderStatesNewDevicesLackCount;

// States whose value is never sent on a guess: SetDevice reads them from the
// device into the cache, and takes the value a new device holds when the
// device cannot be asked.
struct DeviceHeldState
{
    DWORD number;
    DWORD newDeviceValue;
};
extern const DeviceHeldState kRenderStatesHeldByDevice[];
extern const std::size_t kRenderStatesHeldByDeviceCount;
extern const DeviceHeldState kSamplerStatesHeldByDevice[];
extern const std::size_t kSamplerStatesHeldByDeviceCount;

// Name of a named state, or null.
const char* FindRenderStateName(DWORD state);
const char* FindStageStateName(DWORD type);
}  // namespace RenderStateTables
