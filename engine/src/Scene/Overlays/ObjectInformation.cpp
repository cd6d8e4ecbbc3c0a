/*
 * Lets a developer pick registered objects with the mouse and reports the selected one through
 * CDebugInfo messages. Providers join the list when constructed and leave it when destroyed; the
 * overlay holds plain pointers and owns none of them. A click collects the providers hit, sorts
 * them by distance and passes one to SetSelected, and DescribeSelection then writes out that
 * object and its meshes. m_selected and m_selectedProvider name the same object through two types
 * and are set or cleared together, so testing either one is enough.
 */
#include "Scene/Overlays/ObjectInformation.h"

#include "Effects/Materials/Material.h"
#include "Effects/Materials/MaterialEffect.h"
#include "Graphics/Overlays/DebugInfo.h"
#include "Graphics/Text/PackedFont.h"
#include "Scene/Objects/Camera.h"
#include "Scene/Objects/GeomObject.h"
#include "Utils/Log.h"

#include <algorithm>
#include <utility>

namespace
{
// The one holder behind Instance, ExistingInstance and SetInstance. It starts empty, and asking
// for it does not build an overlay.
std::unique_ptr<CObjectInformationOverlay>& InstanceSlot()
{
    static std::unique_ptr<CObjectInformationOverlay> instance;
    return instance;
}

// Indexed by material map slot, in step with CMeshDescription::maps. The first three slots share a
// letter, so textures in slots 0, 1 and 3 print as DDB.
constexpr const char* kMapLetters[CMeshDescription::kMapSlots] = {"D", "D", "D", "B", "E", "A",
                                                                 "L", "Da", "Ea", "P", "S"};

std::string ColourText(const D3DXCOLOR& c)
{
    return FormatString("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a);
}

const char* PositionText(DWORD fvf)
{
    // The position kind is a code within these bits, not a set of independent flags, so it is
    // compared as a whole: 0x112 leaves 0x2, a plain POSITION.
    switch (fvf & 0x400E)
    {
    case 0x2: return "POSITION ";
    case 0x4: return "POSITION_RHW ";
    case 0x6: return "POSITION_B1 ";
    case 0x8: return "POSITION_B2 ";
    case 0xA: return "POSITION_B3 ";
    case 0xC: return "POSITION_B4 ";
    case 0xE: return "POSITION_B5 ";
    case 0x4002: return "POSITION_W ";
    default: return "";
    }
}

// Changes only the six mask bits and keeps the other debug flags: 0x140 becomes 0x17F when on and
// 0x140 again when off.
void SetHighlight(GeomObject* object, bool on)
{
    const uint32_t flags = object->GetDebugFlags();
    object->SetDebugFlags(on ? flags | CObjectInformationOverlay::kHighlightMask
                             : flags & ~CObjectInformationOverlay::kHighlightMask);
}
}  // namespace

// ---------------------------------------------------------------- CObjectInformation

CObjectInformation::CObjectInformation()
{
    // The derived object is not built yet at this point. AddProvider only stores the pointer, and
    // must not call the virtual methods.
    CObjectInformationOverlay::Instance()->AddProvider(this);
}

CObjectInformation::~CObjectInformation()
{
    // At program exit the overlay may already be gone; never make a new one here.
    if (CObjectInformationOverlay* overlay = CObjectInformationOverlay::ExistingInstance())
        overlay->RemoveProvider(this);
}

// ---------------------------------------------------------------- singleton

CObjectInformationOverlay* CObjectInformationOverlay::Instance()
{
    std::unique_ptr<CObjectInformationOverlay>& slot = InstanceSlot();
    if (!slot)
        slot = std::make_unique<CObjectInformationOverlay>(CreatePackedTextFactory());
    return slot.get();
}

CObjectInformationOverlay* CObjectInformationOverlay::ExistingInstance()
{
    return InstanceSlot().get();
}

// Registrations are not carried over: the new overlay knows only the providers added to it
// afterwards.
void CObjectInformationOverlay::SetInstance(std::unique_ptr<CObjectInformationOverlay> overlay)
{
    InstanceSlot() = std::move(overlay);
}

CObjectInformationOverlay::CObjectInformationOverlay(std::unique_ptr<IOverlayTextFactory> fonts)
    : m_fonts(std::move(fonts))
{
    // D3DXMATRIX's default constructor leaves the elements unset, so both start as identity until
    // SetCamera fills them.
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_projection);
    ReloadFont();
}

CObjectInformationOverlay::~CObjectInformationOverlay() = default;

void CObjectInformationOverlay::ReloadFont()
{
    // A font file in the working folder comes first, then the font among the
    // program's resources; without either the batch stays empty, with
    // nothing to report.
    if (!m_fonts->LoadFont("NewFont.fnt"))
        m_fonts->LoadFontResource(CPackedFont::kShippedResource);
    // The batch is replaced on each reload, so text held by the previous one is dropped with it.
    m_text = m_fonts->CreateBatch(false);
}

// ---------------------------------------------------------------- providers

void CObjectInformationOverlay::AddProvider(CObjectInformation* provider)
{
    // Appending leaves earlier positions unchanged, so m_cycleIndex stays valid without adjustment
    // here.
    m_providers.push_back(provider);
}

void CObjectInformationOverlay::RemoveProvider(CObjectInformation* provider)
{
    const auto found = std::find(m_providers.begin(), m_providers.end(), provider);
    // A provider this overlay does not hold, such as one registered with an instance since
    // replaced, is ignored.
    if (found == m_providers.end())
        return;
    // With the cycle at 4, removing entry 2 moves it to 3, and removing entry 4 itself resets it
    // to -1.
    const int32_t index = static_cast<int32_t>(found - m_providers.begin());
    m_providers.erase(found);
    // The cycle index names a list position: keep it on the same provider.
    if (m_cycleIndex == index)
        m_cycleIndex = -1;
    else if (m_cycleIndex > index)
        --m_cycleIndex;
    // The object is being destroyed: forget it without calling into it.
    if (m_selectedProvider == provider)
    {
        m_selectedProvider = nullptr;
        m_selected = nullptr;
    }
}

void CObjectInformationOverlay::SetCamera(Camera* camera)
{
    if (!camera)
        return;
    m_camera = camera;
    // Both matrices are copies from the time of this call, while DescribeSelection reads the
    // camera's world matrix afresh.
    m_view = camera->GetViewMatrix();
    m_projection = camera->GetProjectionMatrix();
}

void CObjectInformationOverlay::ForgetCamera(const Camera* camera)
{
    // Only the camera in use is dropped; another one going away must not disturb the distance
    // readout.
    if (m_camera == camera)
        m_camera = nullptr;
}

// ---------------------------------------------------------------- selection

void CObjectInformationOverlay::Deselect()
{
    // The highlight has to come off while the pointer is still held. The cycle index is left
    // alone, so clicking on at the same point continues from there.
    if (m_selected)
        SetHighlight(m_selected, false);
    m_selected = nullptr;
    m_selectedProvider = nullptr;
}

void CObjectInformationOverlay::SetSelected(CObjectInformation* provider)
{
    Deselect();
    m_selectedProvider = provider;
    // The cast gives null for a null provider and for one that is not a GeomObject. Both pointers
    // then end up null, so passing null simply clears the selection.
    m_selected = dynamic_cast<GeomObject*>(provider);
    if (!m_selected)
        m_selectedProvider = nullptr;
    else
        SetHighlight(m_selected, true);
}

void CObjectInformationOverlay::OnMouse(int32_t event, int32_t x, int32_t y)
{
    if (event == MouseClick)
        Click(x, y);
    else if (event == MouseToggleVisibility)
        ToggleVisibility();
}

// Selects the next provider under the point, going from near to far and wrapping round to the
// nearest.
void CObjectInformationOverlay::Click(int32_t x, int32_t y)
{
    // A different point starts a new cycle, so its nearest hit is chosen first.
    if (x != m_lastClickX || y != m_lastClickY)
        m_cycleIndex = -1;

    // Each hit pairs the distance with the provider's position in m_providers, the same numbering
    // m_cycleIndex uses.
    std::vector<std::pair<float, int32_t>> hits;
    for (std::size_t i = 0; i < m_providers.size(); ++i)
    {
        CObjectInformation* provider = m_providers[i];
        float distance = 0.0f;
        if (provider->enabled &&
            provider->HitTest(static_cast<uint32_t>(x), static_cast<uint32_t>(y), &distance) && distance > 0.0f)
            hits.emplace_back(distance, static_cast<int32_t>(i));
    }
    // A click that hits nothing keeps the current selection.
    if (hits.empty())
        return;
    // Hits at equal distance stay in registration order, so repeated clicks step through them in a
    // repeatable sequence.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const auto current =
        std::find_if(hits.begin(), hits.end(), [this](const auto& hit) { return hit.second == m_cycleIndex; });
    // If the sorted hits are providers 5, 2 and 7, a cycle index of 2 leads to 7, while 7 or -1
    // leads to 5.
    const auto chosen = (current == hits.end() || current + 1 == hits.end()) ? hits.begin() : current + 1;
    m_cycleIndex = chosen->second;

    CObjectInformation* provider = m_providers[static_cast<std::size_t>(m_cycleIndex)];
    // Landing on the provider already selected turns it off, so with one geometry object under the
    // point, clicks select and deselect it in turn.
    if (provider == m_selectedProvider)
    {
        Deselect();
        return;
    }
    SetSelected(provider);
    m_lastClickX = x;
    m_lastClickY = y;
}

void CObjectInformationOverlay::ToggleVisibility()
{
    if (!m_selected)
        return;
    // The selection and, through its geometry children, its whole subtree.
    m_selected->SetVisible(!m_selected->GetVisibleFlag(), true);
}

// ---------------------------------------------------------------- description

std::string CObjectInformationOverlay::DescribeVertexFormat(DWORD fvf, bool hasTangents, bool skinned)
{
    // Ordered by the two-bit size code of the vertex format, where 0 means two floats, 1 three, 2
    // four and 3 one.
    static const char* const kCoordinateFormats[4] = {"TEXCOORD%i(2) ", "TEXCOORD%i(3) ", "TEXCOORD%i(4) ",
                                                      "TEXCOORD%i(1) "};
    std::string text = "S: ";
    text += PositionText(fvf);
    if (fvf & D3DFVF_NORMAL)
        text += "NORMAL ";
    if (fvf & D3DFVF_DIFFUSE)
        text += "COLOR0 ";
    if (fvf & D3DFVF_SPECULAR)
        text += "COLOR1 ";
    // Bits 8 to 11 hold the number of coordinate sets, and from bit 16 up each set has two bits
    // for its size. 0x10212 has two sets with codes 1 and 0, giving TEXCOORD0(3) TEXCOORD1(2).
    const int sets = static_cast<int>((fvf >> 8) & 0xF);
    for (int i = 0; i < sets; ++i)
        text += FormatString(kCoordinateFormats[(fvf >> 16 >> (2 * i)) & 3], i);
    if (hasTangents)
        text += " S: TANGENT BINORMAL ";
    if (skinned)
        text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

CMeshDescription CObjectInformationOverlay::MeshDescription(Mesh& mesh)
{
    CMeshDescription description;
    description.faces = mesh.GetFaceCount();
    description.vertices = mesh.GetVertexCount();
    description.fvf = mesh.GetVertexFormat();
    description.hasTangents = mesh.HasTangentFrames();
    description.skinned = !mesh.GetSkinData().empty();
    Material* material = mesh.GetMaterial();
    description.hasMaterial = material != nullptr;
    // The material fields keep their defaults here, and hasMaterial tells DescribeMesh to leave
    // those lines out.
    if (!material)
        return description;
    description.materialName = material->GetName();
    for (std::size_t slot = 0; slot < CMeshDescription::kMapSlots; ++slot)
        description.maps[slot] = material->IsMapPresent(static_cast<int>(slot));
    description.effectName = material->GetEffectBinding().GetName();
    const D3DMATERIAL9& colours = material->GetColors();
    description.diffuse = D3DXCOLOR(colours.Diffuse.r, colours.Diffuse.g, colours.Diffuse.b, colours.Diffuse.a);
    description.ambient = D3DXCOLOR(colours.Ambient.r, colours.Ambient.g, colours.Ambient.b, colours.Ambient.a);
    description.specular = D3DXCOLOR(colours.Specular.r, colours.Specular.g, colours.Specular.b, colours.Specular.a);
    description.hasMetadata = !material->GetSettings().is_null();
    if (description.hasMetadata)
        description.metadataJson = material->GetSettings().dump();
    return description;
}

// Spreads one mesh over several messages; the bracket opened in the first is closed in the last.
void CObjectInformationOverlay::DescribeMesh(uint32_t index, const CMeshDescription& mesh)
{
    CDebugInfo& info = *CDebugInfo::Instance();
    std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", index, mesh.faces, mesh.vertices);
    if (mesh.hasMaterial)
    {
        line += FormatString("   material: %s", mesh.materialName.c_str());
        line += "   maps: ";
        for (std::size_t slot = 0; slot < CMeshDescription::kMapSlots; ++slot)
        {
            if (mesh.maps[slot])
                line += kMapLetters[slot];
        }
        // Passed as an argument because a name may contain percent signs, which AddMessage would
        // take for format specifiers.
        info.AddMessage("%s", line.c_str());
        line = FormatString("   effect: %s", mesh.effectName.c_str());
    }
    // This sends the effect line when there is a material, otherwise the opening mesh line itself.
    info.AddMessage("%s", line.c_str());
    info.AddMessage("   format: %s\n", DescribeVertexFormat(mesh.fvf, mesh.hasTangents, mesh.skinned).c_str());
    // Without metadata the last message is just the closing bracket.
    line.clear();
    if (mesh.hasMaterial)
    {
        info.AddMessage("   material props: (D %s, A %s, S %s)", ColourText(mesh.diffuse).c_str(),
                        ColourText(mesh.ambient).c_str(), ColourText(mesh.specular).c_str());
        if (mesh.hasMetadata)
            line = "   metadata: " + mesh.metadataJson;
    }
    line += "]";
    info.AddMessage("%s", line.c_str());
}

void CObjectInformationOverlay::DescribeSelection()
{
    if (!m_selectedProvider)
        return;
    m_text->Clear();
    const std::string name = m_selectedProvider->GetName();
    CDebugInfo& info = *CDebugInfo::Instance();
    const D3DXVECTOR3 position = *m_selectedProvider->GetPosition();
    info.AddMessage("Object: %s", name.c_str());
    info.AddMessage("Position: %f, %f, %f", position.x, position.y, position.z);
    info.AddMessage("Animation time: %f", m_selected->GetAnimationTime());
    if (m_camera)
    {
        // Direct3D matrices keep the translation in the fourth row, so these three elements are
        // the camera's world position.
        const D3DXMATRIX& eye = m_camera->GetWorldMatrix();
        const D3DXVECTOR3 offset = position - D3DXVECTOR3(eye._41, eye._42, eye._43);
        info.AddMessage("Distance from camera: %f", D3DXVec3Length(&offset));
    }
    if (const Object* parent = m_selected->GetParent())
        info.AddMessage("Parent: %s", parent->GetName().c_str());
    info.AddMessage("Visible: %s", m_selectedProvider->IsVisible() ? "true" : "false");
    for (uint32_t i = 0; i < m_selected->GetMeshCount(); ++i)
        DescribeMesh(i, MeshDescription(*m_selected->GetMesh(i)));
}
