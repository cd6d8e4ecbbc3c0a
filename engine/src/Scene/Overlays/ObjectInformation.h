#pragma once

#include "Graphics/Text/OverlayText.h"

class Camera;
class GeomObject;
class Mesh;

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An object that describes itself in the object-information overlay. Its
// constructor registers it with the overlay, its destructor removes it (and
// drops it from the selection, so the overlay never keeps a dead object).
class CObjectInformation
{
public:
    CObjectInformation();
    virtual ~CObjectInformation();
    CObjectInformation(const CObjectInformation&) = delete;
    CObjectInformation& operator=(const CObjectInformation&) = delete;

    virtual const std::string& GetName() = 0;
    virtual uint32_t GetVertexCount() = 0;
    virtual uint32_t GetFaceCount() = 0;
    virtual const D3DXVECTOR3* GetPosition() = 0;
    // Whether the ray through the screen point hits the object; the distance
    // along the ray is stored on a hit.
    virtual bool HitTest(uint32_t x, uint32_t y, float* distance) = 0;
    virtual bool IsVisible() = 0;

    // Only enabled objects are hit-tested.
    bool enabled = true;
};

// What the overlay shows of one mesh of a selected geometry object.
struct CMeshDescription
{
    static constexpr std::size_t kMapSlots = 11;

    uint32_t faces = 0;
    uint32_t vertices = 0;
    bool hasMaterial = false;
    std::string materialName;
    std::array<bool, kMapSlots> maps{};  // slots that hold a texture
    std::string effectName;
    DWORD fvf = 0;
    bool hasTangents = false;
    bool skinned = false;
    D3DXCOLOR diffuse{0, 0, 0, 0};
    D3DXCOLOR ambient{0, 0, 0, 0};
    D3DXCOLOR specular{0, 0, 0, 0};
    bool hasMetadata = false;
    std::string metadataJson;
};

// Lets a developer pick geometry objects with the mouse: repeated clicks at one
// point step through the objects hit there from near to far, a toggle event
// switches the selection's visibility, and DescribeSelection writes its
// description into the debug overlay's messages.
//
// Main thread only.
class CObjectInformationOverlay
{
public:
    static constexpr uint32_t kHighlightMask = 0x3F;
    enum MouseEvent
    {
        MouseClick = 0,
        MouseToggleVisibility = 1,
    };

    // The singleton, created on first use over the program's fonts.
    static CObjectInformationOverlay* Instance();
    // The singleton, or null without creating it.
    static CObjectInformationOverlay* ExistingInstance();
    // Replaces the singleton, destroying the previous one.
    static void SetInstance(std::unique_ptr<CObjectInformationOverlay> overlay);

    explicit CObjectInformationOverlay(std::unique_ptr<IOverlayTextFactory> fonts);
    ~CObjectInformationOverlay();
    CObjectInformationOverlay(const CObjectInformationOverlay&) = delete;
    CObjectInformationOverlay& operator=(const CObjectInformationOverlay&) = delete;

    void AddProvider(CObjectInformation* provider);
    // Also deselects the provider when it is selected.
    void RemoveProvider(CObjectInformation* provider);
    const std::vector<CObjectInformation*>& GetProviders() const { return m_providers; }

    // The camera distances are measured from; a null camera changes nothing.
    void SetCamera(Camera* camera);
    Camera* GetCamera() const { return m_camera; }
    // A camera going away is no longer measured from.
    void ForgetCamera(const Camera* camera);
    void OnMouse(int32_t event, int32_t x, int32_t y);

    GeomObject* GetSelected() const { return m_selected; }
    CObjectInformation* GetSelectedProvider() const { return m_selectedProvider; }
    void SetSelected(CObjectInformation* provider);
    int32_t GetCycleIndex() const { return m_cycleIndex; }

    void DescribeSelection();
    void ReloadFont();

    static std::string DescribeVertexFormat(DWORD fvf, bool hasTangents, bool skinned);
    // What the overlay shows of a mesh.
    static CMeshDescription MeshDescription(Mesh& mesh);

private:
    void Click(int32_t x, int32_t y);
    void ToggleVisibility();
    void Deselect();
    void DescribeMesh(uint32_t index, const CMeshDescription& mesh);

    std::unique_ptr<IOverlayTextFactory> m_fonts;
    std::unique_ptr<IOverlayText> m_text;
    Camera* m_camera = nullptr;
    std::vector<CObjectInformation*> m_providers;
    int32_t m_cycleIndex = -1;
    D3DXMATRIX m_view;
    D3DXMATRIX m_projection;
    int32_t m_lastClickX = 0;
    int32_t m_lastClickY = 0;
    CObjectInformation* m_selectedProvider = nullptr;
    GeomObject* m_selected = nullptr;
};
