// The states a fake device keeps: the values a new device starts from, and
// the Set and Get calls that store them and hand them back.
//
// Index of this file:
//   helpers
//   starting values
//   transforms, lights and render states
//   textures and samplers
//   palettes, scissor and vertex processing
//   declarations, shaders and streams
#include "Devices/FakeDevice.h"

#include <algorithm>
#include <cstring>

namespace TestSupport
{
// ---------------------------------------------------------------- helpers

namespace
{
// Render states are DWORDs even where the value is a float, so the float's bytes are copied
// unchanged instead of being converted: 1.0f becomes 0x3F800000, not 1. A memcpy is used because
// reading the float through a DWORD pointer would break the aliasing rules.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Returns a times b with rows of a against columns of b. The result is a separate zeroed matrix,
// which the summing loop needs as its start, and neither input changes while it is still being
// read.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Index into the texture slots: 16 pixel samplers, then the 4 vertex samplers.
int TextureSlot(DWORD stage)
{
    if (stage < 16)
        return static_cast<int>(stage);
    // The vertex samplers have the numbers 257 to 260, far from the pixel samplers, so they are
    // moved down to follow them: 257 gives slot 16 and 260 gives slot 19.
    if (stage >= D3DVERTEXTEXTURESAMPLER0 && stage <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(16 + stage - D3DVERTEXTEXTURESAMPLER0);
    // Any other number has no slot, D3DDMAPSAMPLER (256) included. Callers must test for a
    // negative result before they index m_textures with it.
    return -1;
}

// Here start and count are in registers and width is the number of elements per register, 4 for
// float and int constants and 1 for booleans. The whole range is checked before anything is
// copied, so a refused call changes no constant.
template <class T>
HRESULT SetConstants(std::vector<T>& store, UINT start, const T* data, UINT count, UINT width)
{
    // A null pointer is refused only when there is something to copy. With a count of 0 it passes
    // and the copy below does nothing.
    if (!data && count)
        return D3DERR_INVALIDCALL;
    // The first test keeps the subtraction in the second from wrapping, and subtracting avoids a
    // start + count that could overflow. With 1024 floats of width 4 there are 256 registers:
    // start 250 takes a count of 6, while 7 is more than 256 - 250 and is refused.
    if (start > store.size() / width || count > store.size() / width - start)
        return D3DERR_INVALIDCALL;
    std::copy(data, data + count * width, store.begin() + start * width);
    return D3D_OK;
}

// Mirror of SetConstants with the same units and limits. The caller's buffer must have room for
// count * width elements.
template <class T>
HRESULT GetConstants(const std::vector<T>& store, UINT start, T* data, UINT count, UINT width)
{
    if (!data && count)
        return D3DERR_INVALIDCALL;
    if (start > store.size() / width || count > store.size() / width - start)
        return D3DERR_INVALIDCALL;
    std::copy(store.begin() + start * width, store.begin() + (start + count) * width, data);
    return D3D_OK;
}
}  // namespace

// ---------------------------------------------------------------- starting values

DWORD DefaultRenderState(D3DRENDERSTATETYPE state, bool autoDepthStencil)
{
    // Only states whose starting value is not zero need a case here. Float states must go through
    // FloatBits, since GetRenderState hands back the raw DWORD.
    switch (state)
    {
    case D3DRS_ZENABLE:
        // The one default that depends on how the device was made: depth testing starts on only
        // when the device has an automatic depth buffer.
        return autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    case D3DRS_FILLMODE:
        return D3DFILL_SOLID;
    case D3DRS_SHADEMODE:
        return D3DSHADE_GOURAUD;
    case D3DRS_ZWRITEENABLE:
    case D3DRS_LASTPIXEL:
    case D3DRS_CLIPPING:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_MULTISAMPLEANTIALIAS:
        return TRUE;
    case D3DRS_SRCBLEND:
    case D3DRS_SRCBLENDALPHA:
        return D3DBLEND_ONE;
    case D3DRS_DESTBLEND:
    case D3DRS_DESTBLENDALPHA:
        return D3DBLEND_ZERO;
    case D3DRS_CULLMODE:
        return D3DCULL_CCW;
    case D3DRS_ZFUNC:
        return D3DCMP_LESSEQUAL;
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
    case D3DRS_CCW_STENCILFUNC:
        return D3DCMP_ALWAYS;
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_MINTESSELLATIONLEVEL:
    case D3DRS_MAXTESSELLATIONLEVEL:
    case D3DRS_ADAPTIVETESS_Z:
        return FloatBits(1.0f);
    case D3DRS_POINTSIZE_MAX:
        return FloatBits(64.0f);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
        return D3DSTENCILOP_KEEP;
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_MULTISAMPLEMASK:
    case D3DRS_BLENDFACTOR:
        // All bits set means that no stencil bit or sample is masked out, and for the two colour
        // values it means opaque white.
        return 0xFFFFFFFF;
    case D3DRS_DIFFUSEMATERIALSOURCE:
        return D3DMCS_COLOR1;
    case D3DRS_SPECULARMATERIALSOURCE:
        return D3DMCS_COLOR2;
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3:
        // One bit each for red, green, blue and alpha, so all four channels are written.
        return 0x0000000F;
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA:
        return D3DBLENDOP_ADD;
    case D3DRS_POSITIONDEGREE:
        return D3DDEGREE_CUBIC;
    case D3DRS_NORMALDEGREE:
        return D3DDEGREE_LINEAR;
    default:
        return 0;  // FALSE, 0.0f, D3DFOG_NONE, D3DMCS_MATERIAL, ...
    }
}

// Only stage 0 starts active. The later stages start with D3DTOP_DISABLE, which ends the cascade
// at stage 1 until a caller turns more stages on.
DWORD DefaultTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    switch (type)
    {
    case D3DTSS_COLOROP:
        return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
        return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
        // Each stage reads the texture coordinate set of its own number, so stage 3 starts with
        // set 3.
        return stage;
    default:
        return 0;
    }
}

// The same for every sampler. The mip filter falls to the default branch, and 0 is D3DTEXF_NONE,
// so mipmapping starts off.
DWORD DefaultSamplerState(D3DSAMPLERSTATETYPE type)
{
    switch (type)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
        return D3DTEXF_POINT;
    case D3DSAMP_MAXANISOTROPY:
        return 1;
    default:
        return 0;
    }
}

// Gives a reference to the stored value, which lets the getter read and the setter write through
// one path. A stage gets its defaults the first time it is touched, even by a read. The type is
// used as an index without a check, so callers must test the stage and the type first.
DWORD& CFakeDevice::StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    auto it = m_states.stage.find(stage);
    if (it == m_states.stage.end())
    {
        // The enum value is the index, so the array needs one more element than the largest type.
        // Numbers in between that name no state just hold 0.
        std::array<DWORD, D3DTSS_CONSTANT + 1> values{};
        for (DWORD t = 0; t < values.size(); ++t)
            values[t] = DefaultTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t));
        it = m_states.stage.emplace(stage, values).first;
    }
    return it->second[type];
}

// Works as StageState does, with the range checks again left to the callers. The key is the
// sampler number as passed and not a TextureSlot index, which gives D3DDMAPSAMPLER an entry of its
// own.
DWORD& CFakeDevice::SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type)
{
    auto it = m_states.sampler.find(sampler);
    if (it == m_states.sampler.end())
    {
        std::array<DWORD, D3DSAMP_DMAPOFFSET + 1> values{};
        for (DWORD t = 0; t < values.size(); ++t)
            values[t] = DefaultSamplerState(static_cast<D3DSAMPLERSTATETYPE>(t));
        it = m_states.sampler.emplace(sampler, values).first;
    }
    return it->second[type];
}

// ---------------------------------------------------------------- transforms, lights and render states

HRESULT WINAPI CFakeDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    m_states.transforms[state] = *matrix;
    return D3D_OK;
}

// A transform that was never set reads as identity. The lookup uses find so that reading adds no
// entry.
HRESULT WINAPI CFakeDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    const auto it = m_states.transforms.find(state);
    *matrix = it == m_states.transforms.end() ? Identity() : it->second;
    return D3D_OK;
}

// The new matrix goes on the left: the result is matrix * current. With Direct3D's row vectors the
// passed matrix therefore acts first and the transform already stored acts after it.
HRESULT WINAPI CFakeDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    D3DMATRIX current;
    // Reading through GetTransform supplies identity for a state never set, so the first multiply
    // just stores the passed matrix. Using operator[] here would start from a new map entry
    // instead of identity.
    GetTransform(state, &current);
    m_states.transforms[state] = Multiply(*matrix, current);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    // The viewport must lie inside the current render target. On a 640 pixel wide target, X 600
    // with Width 40 is accepted and Width 41 is refused. With no target there is nothing to
    // measure against and the viewport is stored as given.
    if (CFakeSurface* target = CurrentRenderTarget())
    {
        const D3DSURFACE_DESC& desc = target->Description();
        if (viewport->X + viewport->Width > desc.Width || viewport->Y + viewport->Height > desc.Height)
            return D3DERR_INVALIDCALL;
    }
    m_states.viewport = *viewport;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_states.viewport;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    m_states.material = *material;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_states.material;
    return D3D_OK;
}

// The type must be point, spot or directional, which are consecutive enum values, so a zeroed
// D3DLIGHT9 is refused.
HRESULT WINAPI CFakeDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // Only the light's description is replaced. A light that is already enabled stays enabled when
    // it is set again.
    Light& slot = m_states.lights[index];
    slot.light = *light;
    return D3D_OK;
}

// Fails for an index that neither SetLight nor LightEnable has touched, as there is no light to
// report.
HRESULT WINAPI CFakeDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    const auto it = m_states.lights.find(index);
    if (!light || it == m_states.lights.end())
        return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::LightEnable(DWORD index, WINBOOL enable)
{
    // The entry is made even when the call disables the light: LightEnable(3, FALSE) on an unknown
    // index lets GetLight and GetLightEnable succeed for 3 from then on.
    auto it = m_states.lights.find(index);
    if (it == m_states.lights.end())
    {
        // Enabling a light never set gives the default white directional light.
        Light light{};
        light.light.Type = D3DLIGHT_DIRECTIONAL;
        light.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.light.Direction = {0.0f, 0.0f, 1.0f};
        it = m_states.lights.emplace(index, light).first;
    }
    // Any nonzero argument is stored as TRUE, so GetLightEnable gives back TRUE or FALSE and not
    // the caller's own number.
    it->second.enabled = enable ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetLightEnable(DWORD index, WINBOOL* enable)
{
    const auto it = m_states.lights.find(index);
    if (!enable || it == m_states.lights.end())
        return D3DERR_INVALIDCALL;
    *enable = it->second.enabled;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (!plane || index >= m_states.clipPlanes.size())
        return D3DERR_INVALIDCALL;
    // A plane is four coefficients, so the caller's pointer must have four floats behind it.
    std::copy(plane, plane + 4, m_states.clipPlanes[index].begin());
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetClipPlane(DWORD index, float* plane)
{
    if (!plane || index >= m_states.clipPlanes.size())
        return D3DERR_INVALIDCALL;
    std::copy(m_states.clipPlanes[index].begin(), m_states.clipPlanes[index].end(), plane);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // The state number is the index into the array. The cast to an unsigned type lets one
    // comparison catch negative values as well as large ones. The value itself is not checked, so
    // whatever was set is what GetRenderState returns.
    if (static_cast<DWORD>(state) >= m_states.render.size())
        return D3DERR_INVALIDCALL;
    m_states.render[state] = value;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (!value || static_cast<DWORD>(state) >= m_states.render.size())
        return D3DERR_INVALIDCALL;
    *value = m_states.render[state];
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetClipStatus(const D3DCLIPSTATUS9* status)
{
    if (!status)
        return D3DERR_INVALIDCALL;
    m_states.clipStatus = *status;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetClipStatus(D3DCLIPSTATUS9* status)
{
    if (!status)
        return D3DERR_INVALIDCALL;
    *status = m_states.clipStatus;
    return D3D_OK;
}

// ---------------------------------------------------------------- textures and samplers

HRESULT WINAPI CFakeDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    // The slot may be -1 here, so it is tested before m_textures is indexed.
    const int slot = TextureSlot(stage);
    if (!texture || slot < 0)
        return D3DERR_INVALIDCALL;
    return HandOut(texture, m_textures[slot]);
}

HRESULT WINAPI CFakeDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    const int slot = TextureSlot(stage);
    // D3DDMAPSAMPLER is accepted but has no slot, so nothing is bound and GetTexture still refuses
    // that stage. Other unknown stages are an error.
    if (slot < 0)
        return stage == D3DDMAPSAMPLER ? D3D_OK : D3DERR_INVALIDCALL;
    Bind(m_textures[slot], texture);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    // These tests must come before StageState, which would otherwise add an entry for a bad stage
    // and index past its array for a bad type. With MaxTextureBlendStages at 8, stages 0 to 7
    // pass.
    if (!value || stage >= m_options.caps.MaxTextureBlendStages || static_cast<DWORD>(type) > D3DTSS_CONSTANT)
        return D3DERR_INVALIDCALL;
    *value = StageState(stage, type);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= m_options.caps.MaxTextureBlendStages || static_cast<DWORD>(type) > D3DTSS_CONSTANT)
        return D3DERR_INVALIDCALL;
    StageState(stage, type) = value;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    // The displacement map sampler is let through although it has no texture slot, because sampler
    // states are stored by sampler number.
    if (!value || (TextureSlot(sampler) < 0 && sampler != D3DDMAPSAMPLER) ||
        static_cast<DWORD>(type) > D3DSAMP_DMAPOFFSET)
        return D3DERR_INVALIDCALL;
    *value = SamplerState(sampler, type);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if ((TextureSlot(sampler) < 0 && sampler != D3DDMAPSAMPLER) || static_cast<DWORD>(type) > D3DSAMP_DMAPOFFSET)
        return D3DERR_INVALIDCALL;
    SamplerState(sampler, type) = value;
    return D3D_OK;
}

// ---------------------------------------------------------------- palettes, scissor and vertex processing

HRESULT WINAPI CFakeDevice::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries)
{
    if (!entries)
        return D3DERR_INVALIDCALL;
    // A palette is always 256 entries, so the caller must supply that many. The palette is created
    // on its first set, and a later set replaces all of it.
    std::copy(entries, entries + 256, m_palettes[palette].begin());
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetPaletteEntries(UINT palette, PALETTEENTRY* entries)
{
    // A palette exists only once SetPaletteEntries has stored it, so asking for another number
    // fails rather than giving default colours.
    const auto it = m_palettes.find(palette);
    if (!entries || it == m_palettes.end())
        return D3DERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), entries);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetCurrentTexturePalette(UINT palette)
{
    // Just the number is kept, so a palette can be selected before its entries are set.
    m_states.currentPalette = palette;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetCurrentTexturePalette(UINT* palette)
{
    if (!palette)
        return D3DERR_INVALIDCALL;
    *palette = m_states.currentPalette;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetScissorRect(const RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    m_states.scissor = *rect;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = m_states.scissor;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetSoftwareVertexProcessing(WINBOOL software)
{
    // Kept exactly as passed, unlike the flag in LightEnable, so a nonzero value other than TRUE
    // comes back unchanged.
    m_states.softwareVertexProcessing = software;
    return D3D_OK;
}

WINBOOL WINAPI CFakeDevice::GetSoftwareVertexProcessing()
{
    return m_states.softwareVertexProcessing;
}

HRESULT WINAPI CFakeDevice::SetNPatchMode(float segments)
{
    m_states.nPatchSegments = segments;
    return D3D_OK;
}

float WINAPI CFakeDevice::GetNPatchMode()
{
    return m_states.nPatchSegments;
}

// ---------------------------------------------------------------- declarations, shaders and streams

HRESULT WINAPI CFakeDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    // Bound objects live in members of their own and go through Bind and HandOut, while plain
    // values are copied in and out of m_states. The shaders, index buffer, textures and stream
    // buffers below follow the same split.
    Bind(m_declaration, declaration);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    return HandOut(declaration, m_declaration);
}

// A vertex format and a declaration both describe the vertex layout, so a nonzero format drops the
// bound declaration. A format of 0 leaves the declaration in place.
HRESULT WINAPI CFakeDevice::SetFVF(DWORD fvf)
{
    m_states.fvf = fvf;
    if (fvf)
        Bind(m_declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_states.fvf;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Bind(m_vertexShader, shader);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetVertexShader(IDirect3DVertexShader9** shader)
{
    return HandOut(shader, m_vertexShader);
}

// Start and count are in registers of four floats: start 2 with count 3 writes floats 8 to 19. The
// null and range checks for all the constant calls are in SetConstants and GetConstants.
HRESULT WINAPI CFakeDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    return SetConstants(m_states.vsFloat, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants(m_states.vsFloat, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    return SetConstants(m_states.vsInt, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants(m_states.vsInt, start, data, count, 4);
}

// Boolean registers hold one value each, hence the width of 1, so start and count are plain
// element numbers here.
HRESULT WINAPI CFakeDevice::SetVertexShaderConstantB(UINT start, const WINBOOL* data, UINT count)
{
    return SetConstants(m_states.vsBool, start, data, count, 1);
}

HRESULT WINAPI CFakeDevice::GetVertexShaderConstantB(UINT start, WINBOOL* data, UINT count)
{
    return GetConstants(m_states.vsBool, start, data, count, 1);
}

HRESULT WINAPI CFakeDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    // The array size protects the indexing, and MaxStreams lets the options describe a device with
    // fewer streams. All checks come before the Bind, so a refused call leaves the stream as it
    // was.
    if (stream >= m_streams.size() || stream >= m_options.caps.MaxStreams)
        return D3DERR_INVALIDCALL;
    // Without the stream-offset capability a device takes no offset.
    if (offset && !(m_options.caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        return D3DERR_INVALIDCALL;
    Bind(m_streams[stream].buffer, buffer);
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    // All three outputs are required, and they are tested together so that a bad call writes none
    // of them.
    if (!buffer || !offset || !stride || stream >= m_streams.size())
        return D3DERR_INVALIDCALL;
    *offset = m_streams[stream].offset;
    *stride = m_streams[stream].stride;
    return HandOut(buffer, m_streams[stream].buffer);
}

HRESULT WINAPI CFakeDevice::SetStreamSourceFreq(UINT stream, UINT divider)
{
    if (stream >= m_streams.size())
        return D3DERR_INVALIDCALL;
    // The divider is stored whole, including flag bits such as D3DSTREAMSOURCE_INSTANCEDATA, so
    // the getter returns exactly what was set. It is independent of SetStreamSource, which leaves
    // it alone.
    m_streams[stream].divider = divider;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetStreamSourceFreq(UINT stream, UINT* divider)
{
    if (!divider || stream >= m_streams.size())
        return D3DERR_INVALIDCALL;
    *divider = m_streams[stream].divider;
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    Bind(m_indices, buffer);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetIndices(IDirect3DIndexBuffer9** buffer)
{
    return HandOut(buffer, m_indices);
}

HRESULT WINAPI CFakeDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Bind(m_pixelShader, shader);
    return D3D_OK;
}

HRESULT WINAPI CFakeDevice::GetPixelShader(IDirect3DPixelShader9** shader)
{
    return HandOut(shader, m_pixelShader);
}

// Pixel shader constants have stores separate from the vertex shader ones, so the same register
// number can hold different values in each. The register widths are the same.
HRESULT WINAPI CFakeDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    return SetConstants(m_states.psFloat, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    return GetConstants(m_states.psFloat, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    return SetConstants(m_states.psInt, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    return GetConstants(m_states.psInt, start, data, count, 4);
}

HRESULT WINAPI CFakeDevice::SetPixelShaderConstantB(UINT start, const WINBOOL* data, UINT count)
{
    return SetConstants(m_states.psBool, start, data, count, 1);
}

HRESULT WINAPI CFakeDevice::GetPixelShaderConstantB(UINT start, WINBOOL* data, UINT count)
{
    return GetConstants(m_states.psBool, start, data, count, 1);
}
}  // namespace TestSupport
