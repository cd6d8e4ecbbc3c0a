/*
 * Keeps a material's colours, map slots, alpha reference and pass settings in plain members that
 * setters fill and getters read back. Each Material holds a fixed array of Map objects with a
 * parallel array of presence flags, so a Map can be reached even when its slot is marked absent.
 * BeginPass is the only method that reaches the device: it sends the colours and two render states
 * and records the call in counters that can be queried later.
 */
#pragma once

// TEMPORARY STAND-IN for the material (Effects/Material.h), which is being
// built alongside the scene objects. It offers exactly the operations the
// meshes and geometry objects call, with the same names, so the objects
// build and can be tested; a stand-in material draws one fixed-function pass
// with its colours. Delete this file when the real material lands and
// include "Effects/Material.h" instead.

#include "Effects/Technique.h"
#include "Graphics/DeviceState/RenderStateManager.h"

#include <windows.h>

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <string>

class Map
{
public:
    void ResetTexCoordIndex()
    {
        // Besides selecting set 0 this raises the changed flag, which SetChannel does not do.
        m_channel = 0;
        m_changed = true;
    }
    uint16_t GetTexCoordIndex() const { return m_channel; }
    bool IsChanged() const { return m_changed; }
    void SetChannel(uint16_t channel) { m_channel = channel; }
    void SetFrameRate(float rate) { m_frameRate = rate; }
    float GetFrameRate() const { return m_frameRate; }

private:
    // A new map starts on set 1, so ResetTexCoordIndex makes a difference even on an untouched
    // one.
    uint16_t m_channel = 1;
    bool m_changed = false;
    float m_frameRate = 0.0f;
};

class Material
{
public:
    static constexpr int kSlotCount = 11;
    static constexpr int kAlphaSlot = 5;
    static constexpr int kLightSlot = 6;
    static constexpr int kDiffuseAlphaSlot = 7;

    Material()
    {
        // Only diffuse and ambient become white; specular, emissive and power stay zero.
        m_colours.Diffuse = m_colours.Ambient = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
    }
    // Copies everything, including the call counters and the technique pointer, and then replaces
    // the name.
    Material(const Material& source, const std::string& name) : Material(source) { m_name = name; }

    std::string GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    // Any slot number may be asked about here, and one out of range counts as absent. The setters
    // and GetMap index directly, so they need a slot from 0 to 10.
    bool IsMapPresent(int slot) const { return slot >= 0 && slot < kSlotCount && m_present[slot]; }
    void SetMapPresent(int slot, bool present) { m_present[static_cast<std::size_t>(slot)] = present; }
    bool HasAlphaMap() const { return IsMapPresent(kAlphaSlot) || IsMapPresent(kDiffuseAlphaSlot); }
    Map* GetLightMap() { return &m_maps[kLightSlot]; }
    Map* GetMap(int slot) { return &m_maps[static_cast<std::size_t>(slot)]; }
    void SetMapFrameRate(unsigned rate, int slot) { m_maps[static_cast<std::size_t>(slot)].SetFrameRate(static_cast<float>(rate)); }
    void SetAlphaRef(uint32_t value) { m_alphaRef = value; }
    uint32_t GetAlphaRef() const { return m_alphaRef; }
    D3DMATERIAL9& GetColours() { return m_colours; }

    int GetPassCount() { return m_passCount; }
    void SetPassCount(int count) { m_passCount = count; }
    Technique* GetTechnique() { return m_technique; }
    void SetTechnique(Technique* technique) { m_technique = technique; }
    Technique* GetAmbientTechnique() { return nullptr; }
    bool IsAdvancedLighting() const { return m_advancedLighting; }
    void SetAdvancedLighting(bool on) { m_advancedLighting = on; }
    bool NeedsTangentStream() const { return false; }
    std::string GetEffectName() const { return "StandIn"; }

    HRESULT BeginPass(IDirect3DDevice9* device, int pass)
    {
        // The pass number is only recorded; each pass sends the same colours and states.
        ++m_beginPassCalls;
        m_lastPass = pass;
        device->SetMaterial(&m_colours);
        CRenderStateManager* manager = CRenderStateManager::Instance();
        manager->SetRenderState(D3DRS_ALPHAREF, m_alphaRef);
        manager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return S_OK;
    }
    int GetBeginPassCalls() const { return m_beginPassCalls; }
    int GetLastPass() const { return m_lastPass; }

private:
    D3DMATERIAL9 m_colours{};
    std::string m_name;
    std::array<bool, kSlotCount> m_present{};
    std::array<Map, kSlotCount> m_maps{};
    uint32_t m_alphaRef = 0;
    int m_passCount = 1;
    Technique* m_technique = nullptr;
    bool m_advancedLighting = false;
    int m_beginPassCalls = 0;
    // -1 means that no pass has begun yet.
    int m_lastPass = -1;
};
