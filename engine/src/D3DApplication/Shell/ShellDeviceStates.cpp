// The device's base state after creation and after every reset (texture
// filtering by the device's capabilities, the render states every drawing
// pass assumes, mipmap levels), and the font of the on-screen texts.
#include "D3DApplication/Shell/ScreensaverApp.h"

#include <algorithm>

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/Text/OverlayText.h"

namespace
{
// Adapters that draw a linear mip filter wrongly get the point filter.
constexpr DWORD kNoLinearMipFilterDevices[] = {0x0020, 0x0028, 0x0029, 0x002C, 0x002D, 0x00A0};

// The best filter the caps offer, or 0 (leave the sampler alone).
DWORD ChooseFilter(DWORD caps, bool anisotropyAllowed, DWORD anisotropic, DWORD linear, DWORD point)
{
    // Tries the filters from best to plainest. The masks are parameters because the caps use
    // separate bits for magnification and minification, so one function serves both.
    if (anisotropyAllowed && (caps & anisotropic))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    if (caps & point)
        return D3DTEXF_POINT;
    return 0;
}

struct DefaultRenderState
{
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Applied from top to bottom by SetDefaultStates. Blending is by source alpha, and the alpha test
// with GREATER and reference 0 drops fully transparent pixels before they can write depth.
constexpr DefaultRenderState kDefaultRenderStates[] = {
    {D3DRS_NORMALIZENORMALS, TRUE},        {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},         {D3DRS_ZENABLE, D3DZB_TRUE},
    {D3DRS_LIGHTING, TRUE},                {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ALPHABLENDENABLE, TRUE},        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_FOGENABLE, FALSE},
    {D3DRS_CLIPPING, TRUE},                {D3DRS_RANGEFOGENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, TRUE},         {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    {D3DRS_ALPHAREF, 0},
};
}  // namespace

// Picks the width correction by back buffer width. Each limit is inclusive: 800 takes the second
// factor, 801 the third, and anything above 1280 is left unscaled.
float TextWidthFactor(UINT backBufferWidth, const std::array<float, 4>& factors)
{
    if (backBufferWidth <= 640)
        return factors[0];
    if (backBufferWidth <= 800)
        return factors[1];
    if (backBufferWidth <= 1024)
        return factors[2];
    if (backBufferWidth <= 1280)
        return factors[3];
    return 1.0f;
}

// Runs at set-up and again after each reset, so it relies only on caps, settings and tuning values
// that outlive the device's states.
void CScreensaverApp::SetDefaultStates()
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    // Covers the eight texture stages of the fixed-function pipeline. Magnification and
    // minification are chosen apart, since a device may offer anisotropy for only one of them.
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        const bool magAnisotropy = IntegerSetting("DisableAnisotropicFiltering") == 0;
        if (const DWORD filter = ChooseFilter(filterCaps, magAnisotropy, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                                              D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT))
            states->SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
        const bool minAnisotropy = IntegerSetting("DisableAnisotropicFiltering") == 0;
        if (const DWORD filter = ChooseFilter(filterCaps, minAnisotropy, D3DPTFILTERCAPS_MINFANISOTROPIC,
                                              D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT))
            states->SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
    }

    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        const DWORD deviceId = m_Adapters[0].identifier.DeviceId;
        // A listed device is denied the linear filter even when its caps claim it, and falls to
        // the point filter if that is offered.
        const bool linearMipAllowed = std::find(std::begin(kNoLinearMipFilterDevices),
                                                std::end(kNoLinearMipFilterDevices),
                                                deviceId) == std::end(kNoLinearMipFilterDevices);
        DWORD mipFilter = 0;
        if (linearMipAllowed && (filterCaps & D3DPTFILTERCAPS_MIPFLINEAR))
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        // 0 is also the value of D3DTEXF_NONE, which would switch mipmapping off; here it means
        // that nothing suitable was found, and the samplers stay as they are.
        if (mipFilter)
            for (DWORD sampler = 0; sampler < 8; ++sampler)
                states->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
    }

    for (const DefaultRenderState& entry : kDefaultRenderStates)
        states->SetRenderState(entry.state, entry.value);

    const float mipLevels = *m_Tuning.FindOrCreateNode("MipMapNumber").UseFirstValue();
    // Converting a negative float to an unsigned type is undefined, so zero and below become 0.
    // Fractions are cut: 4.7 gives 4 levels.
    const UINT levels = mipLevels > 0.0f ? static_cast<UINT>(mipLevels) : 0;
    Map::SetMipLevels(levels, levels, levels, levels);
}

void CScreensaverApp::SetUpOverlayFont()
{
    // Russian uses its own embedded font. Other languages try the font file first, so a file on
    // disk takes precedence over the embedded font.
    if (GetLanguage() == "ru")
    {
        m_OverlayFont.LoadFromResource("rusfont.fnt");
    }
    else if (!m_OverlayFont.LoadFromFile("newfont.fnt"))
    {
        m_OverlayFont.LoadFromResource(CPackedFont::kShippedResource);
    }
    // A font that did not load has no line height: the texts then keep the
    // height a 15-pixel font would give instead of dividing by zero.
    const int32_t lineHeight = m_OverlayFont.GetLineHeight();
    const float fontHeight = lineHeight > 0 ? static_cast<float>(lineHeight) : 15.0f;
    // Brings any font to the size of a 15-pixel one: with a height scale of 1 and a 1920-wide back
    // buffer, a 30-pixel font gets 1 * 15 / 30 * 1 = 0.5.
    m_fTextScale = m_fHeightScale * 15.0f / fontHeight * TextWidthFactor(m_d3dpp.BackBufferWidth, m_TextFactors);
    const float grey = 110.0f / 255.0f;
    m_TextColour = D3DXCOLOR(grey, grey, grey, 1.0f);
    // Created once and kept. It holds the address of m_OverlayFont, so that member must outlive
    // it; ReleaseManagers resets the text first.
    if (!m_pText)
        m_pText = CreateCachedOverlayText(&m_OverlayFont, false);
}
