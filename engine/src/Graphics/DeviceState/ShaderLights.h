#pragma once

// What shader lighting reads of the lights that got a device slot in the last
// light-list apply, in slot order. The scene's light list implements it and
// hands itself to the state manager (CRenderStateManager::SetActiveLights)
// whenever it applies; the effect parameters read it from there.
//
// Main thread only.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

struct ShaderLight
{
    D3DLIGHT9 light{};           // as given to the device
    D3DXVECTOR4 worldPosition;   // the fourth row of the light's world matrix
    float range = 0.0f;          // the shader range
    float attenuationSmooth = 0.0f;
};

class CActiveLights
{
public:
    virtual UINT GetActiveLightCount() const = 0;
    // index < GetActiveLightCount().
    virtual ShaderLight GetActiveShaderLight(UINT index) const = 0;

protected:
    ~CActiveLights() = default;
};
