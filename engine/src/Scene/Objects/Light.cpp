/*
 * Turns light records from the pack into Direct3D light structures and shares the device's light
 * slots among the enabled lights. Light::UpdateWorldMatrix derives position and direction from the
 * node's matrix, and LightList::Apply then numbers the lights, sends their records and registers
 * the list with the state manager. During a draw, SetDeviceLightEnabled switches single slots
 * using the number Apply stored in the light. World matrices therefore have to be updated before
 * Apply, and Apply has to run before objects are drawn.
 */
#include "Scene/Objects/Light.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Scene/Objects/SceneMath.h"
#include "Scene/Scene.pb.h"

#include <algorithm>

// ---------------------------------------------------------------- Light

Light::Light(const ScenePack::Light& message)
    : Object(message.object()), m_stateManager(CRenderStateManager::Instance())
{
    m_light.Ambient = ColorFromPack(message.ambient());
    m_light.Diffuse = ColorFromPack(message.diffuse());
    m_light.Specular = ColorFromPack(message.specular());
    switch (message.type())
    {
    case ScenePack::Light::SPOT:
        m_light.Falloff = message.falloff();
        m_light.Theta = message.theta();
        m_light.Phi = message.phi();
        [[fallthrough]];
    case ScenePack::Light::POINT:
        // Spot and point lights both arrive here, so the type is asked for again. A directional
        // light skips this branch and keeps zero range and attenuation from the initial value of
        // m_light.
        m_light.Type = message.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        m_light.Attenuation0 = message.attenconst();
        m_light.Attenuation1 = message.attenlinear();
        m_light.Attenuation2 = message.attenquad();
        m_light.Range = message.range();
        m_shaderRange = message.range();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    }
    for (const std::string& name : message.excludedobject())
        m_excludedObjects.push_back(name);
}

Light::~Light() = default;

void Light::UpdateWorldMatrix(const D3DXMATRIX& parentWorld)
{
    // A disabled light keeps its last matrix, position and direction until it is enabled and
    // updated again.
    if (!m_enabled)
        return;
    Object::UpdateWorldMatrix(parentWorld);
    // Direct3D matrices keep the translation in the fourth row and the local z axis in the third.
    // With an identity matrix the light sits at the origin and shines along (0, 0, -1).
    m_light.Position = D3DVECTOR{m_worldMatrix._41, m_worldMatrix._42, m_worldMatrix._43};
    m_light.Direction = D3DVECTOR{-m_worldMatrix._31, -m_worldMatrix._32, -m_worldMatrix._33};
}

void Light::SetDeviceLightEnabled(bool on)
{
    // A disabled light must not touch its old slot, which a later Apply may have given to another
    // light. The range check also filters out the -1 set by RenumberSlots.
    if (m_enabled && m_deviceSlot >= 0 && m_deviceSlot < LightList::kDeviceSlots)
        m_stateManager->LightEnable(static_cast<DWORD>(m_deviceSlot), on ? TRUE : FALSE);
}

bool Light::IsExcluded(const std::string& objectName) const
{
    return std::find(m_excludedObjects.begin(), m_excludedObjects.end(), objectName) != m_excludedObjects.end();
}

void Light::SetAttenuation(float a0, float a1, float a2)
{
    m_light.Attenuation0 = a0;
    m_light.Attenuation1 = a1;
    m_light.Attenuation2 = a2;
}

// ---------------------------------------------------------------- LightList

LightList::LightList() : m_stateManager(CRenderStateManager::Instance()) {}

LightList::~LightList()
{
    // The state manager must not keep reading a list that is gone.
    if (m_stateManager->GetLightList() == this)
        m_stateManager->SetLightList(nullptr);
    if (m_stateManager->GetActiveLights() == this)
        m_stateManager->SetActiveLights(nullptr);
}

void LightList::AddLight(Light* light)
{
    m_lights.push_back(light);
}

void LightList::RemoveLight(Light* light)
{
    // Both lists hold raw pointers, so the light has to leave both before it is destroyed. The
    // slots of the remaining lights stay as they are until the next Apply.
    m_lights.erase(std::remove(m_lights.begin(), m_lights.end(), light), m_lights.end());
    m_activeLights.erase(std::remove(m_activeLights.begin(), m_activeLights.end(), light), m_activeLights.end());
}

void LightList::RenumberSlots()
{
    int32_t slot = 0;
    // Enabled, disabled, enabled gives 0, -1, 1. The numbering does not stop at kDeviceSlots;
    // SetDeviceLightEnabled ignores higher slots.
    for (Light* light : m_lights)
        light->SetDeviceSlot(light->IsEnabled() ? slot++ : -1);
}

void LightList::Apply()
{
    m_stateManager->SetLightList(this);
    // The manager's records say which slots are on; switching off only
    // those keeps device calls to what changes.
    for (DWORD slot = 0; slot < static_cast<DWORD>(kDeviceSlots); ++slot)
    {
        if (m_stateManager->IsLightEnabled(slot))
            m_stateManager->LightEnable(slot, FALSE);
    }
    m_activeLights.clear();
    int32_t slot = 0;
    for (Light* light : m_lights)
    {
        if (!light->IsEnabled())
            continue;
        light->SetDeviceSlot(slot);
        D3DLIGHT9& record = light->GetD3DLight();
        const D3DXVECTOR3 position = *light->GetPosition();
        record.Position = D3DVECTOR{position.x, position.y, position.z};
        // The record goes in before the slot is enabled, so the slot does not light with the
        // record it held before.
        m_stateManager->SetLight(static_cast<DWORD>(slot), &record);
        m_stateManager->LightEnable(static_cast<DWORD>(slot), TRUE);
        m_activeLights.push_back(light);
        // Only enabled lights use up a slot; once the eighth is placed, the rest of the list is
        // left out.
        if (++slot == kDeviceSlots)
            break;
    }
    m_stateManager->SetActiveLights(this);
}

ShaderLight LightList::GetActiveShaderLight(UINT index) const
{
    ShaderLight shaderLight;
    // An index past the active lights yields a default-constructed ShaderLight instead of an
    // error.
    if (index >= m_activeLights.size())
        return shaderLight;
    const Light* light = m_activeLights[index];
    shaderLight.light = light->GetD3DLight();
    const D3DXMATRIX& world = light->GetWorldMatrix();
    shaderLight.worldPosition = D3DXVECTOR4(world._41, world._42, world._43, world._44);
    shaderLight.range = light->GetShaderRange();
    shaderLight.attenuationSmooth = light->GetShaderAttenuationSmooth();
    return shaderLight;
}
