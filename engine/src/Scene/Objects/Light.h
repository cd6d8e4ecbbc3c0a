#pragma once

#include "Graphics/DeviceState/ShaderLights.h"
#include "Scene/Objects/Object.h"

#include <string>
#include <vector>

namespace ScenePack
{
class Light;
}

class CRenderStateManager;

// The scene node that carries one Direct3D fixed-function light. Its colours,
// range, attenuation and cone come from the pack; its position and direction
// follow the world matrix (it shines along its negative local z axis).
// Created disabled: the scene enables it when it adds it.
//
// Main thread only.
class Light : public Object
{
public:
    explicit Light(const ScenePack::Light& message);
    ~Light() override;

    ObjectType GetType() const override { return ObjectTypeLight; }
    // A disabled light is neither sampled nor moved.
    void UpdateWorldMatrix(const D3DXMATRIX& parentWorld) override;

    void Enable() { m_enabled = true; }
    void Disable() { m_enabled = false; }
    bool IsEnabled() const { return m_enabled; }
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    // The device slot the last LightList::Apply gave it (meaningful only
    // while it is among the active lights).
    int32_t GetDeviceSlot() const { return m_deviceSlot; }
    void SetDeviceSlot(int32_t slot) { m_deviceSlot = slot; }
    // Switches the light's device slot on or off for the object being drawn.
    void SetDeviceLightEnabled(bool on);

    // Exact, case-sensitive match against the excluded-object names.
    bool IsExcluded(const std::string& objectName) const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_excludedObjects; }

    const D3DLIGHT9& GetD3DLight() const { return m_light; }
    D3DLIGHT9& GetD3DLight() { return m_light; }
    void SetDiffuse(const D3DCOLORVALUE& colour) { m_light.Diffuse = colour; }
    void SetDiffuse(float r, float g, float b) { m_light.Diffuse = D3DCOLORVALUE{r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& colour) { m_light.Specular = colour; }
    void SetSpecular(float r, float g, float b) { m_light.Specular = D3DCOLORVALUE{r, g, b, 1.0f}; }
    void SetAttenuation(float a0, float a1, float a2);
    void SetRange(float range) { m_light.Range = range; }
    void SetShaderAttenuationSmooth(float smoothness) { m_shaderAttenuationSmooth = smoothness; }
    float GetShaderAttenuationSmooth() const { return m_shaderAttenuationSmooth; }
    void SetShaderRange(float range) { m_shaderRange = range; }
    float GetShaderRange() const { return m_shaderRange; }
    const D3DVECTOR& GetDirection() const { return m_light.Direction; }

private:
    D3DLIGHT9 m_light{};
    bool m_enabled = false;
    int32_t m_deviceSlot = 0;
    IDirect3DDevice9* m_device = nullptr;  // not owned
    std::vector<std::string> m_excludedObjects;
    CRenderStateManager* m_stateManager;  // not owned
    float m_shaderAttenuationSmooth = 0.0f;
    float m_shaderRange = 0.0f;
};

// The scene's lights. Each frame Apply gives the enabled ones the device's
// light slots in list order, at most eight, and hands itself to the state
// manager as the lights shader lighting reads.
//
// Main thread only.
class LightList final : public CActiveLights
{
public:
    static constexpr int32_t kDeviceSlots = 8;

    LightList();
    ~LightList();
    LightList(const LightList&) = delete;
    LightList& operator=(const LightList&) = delete;

    void AddLight(Light* light);
    void RemoveLight(Light* light);
    uint32_t GetLightCount() const { return static_cast<uint32_t>(m_lights.size()); }
    Light* GetLight(uint32_t index) const { return index < m_lights.size() ? m_lights[index] : nullptr; }
    const std::vector<Light*>& GetLights() const { return m_lights; }
    uint32_t GetActiveCount() const { return static_cast<uint32_t>(m_activeLights.size()); }
    const std::vector<Light*>& GetActiveLights() const { return m_activeLights; }
    // Numbers the enabled lights 0, 1, 2 ... in list order and gives every
    // disabled light -1, so slots read meaningfully before the first Apply.
    void RenumberSlots();

    // Switches every used device slot off, then hands the enabled lights
    // slots 0, 1, 2 ... in list order with their current position.
    void Apply();

    // ---- CActiveLights: the lights of the last Apply, in slot order ----------
    UINT GetActiveLightCount() const override { return static_cast<UINT>(m_activeLights.size()); }
    ShaderLight GetActiveShaderLight(UINT index) const override;

private:
    std::vector<Light*> m_lights;        // not owned
    std::vector<Light*> m_activeLights;  // not owned
    CRenderStateManager* m_stateManager;  // not owned
};
