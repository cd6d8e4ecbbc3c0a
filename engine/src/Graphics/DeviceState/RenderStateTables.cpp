/*
 * Holds the starting values and names of Direct3D 9 render, texture-stage and sampler states, and
 * answers lookups on them. The start-value functions handle special cases first, then scan the
 * tables, and end with 0 for what no table lists. The name functions scan the same named tables
 * and end with null. A separate set of short lists marks the states where a new device and these
 * starting values differ, or where the device's own value has to win. The data is constant, so the
 * lookups need no set-up call and change no state.
 */
#include "Graphics/DeviceState/RenderStateTables.h"

#include <d3d9.h>

#include <iterator>

namespace RenderStateTables
{
namespace
{
// Render states travel as DWORDs, so a float state carries the bit pattern of its value. A plain
// integer 1 in its place would be read as a tiny fraction close to 0, not as 1.0.
constexpr DWORD kOne = 0x3F800000;        // bits of 1.0f
constexpr DWORD kSixtyFour = 0x42800000;  // bits of 64.0f

constexpr NamedState Flag(DWORD number, const char* name, DWORD start)
{
    return {number, name, start, ValueKind::Flag, 0, 1};
}
// The starting value is not bound to the range: DebugMonitorToken starts at 0xBAADCAFE while its
// range is 0 to 1. Code that checks a start against minimum and maximum would reject that entry.
constexpr NamedState Enum(DWORD number, const char* name, DWORD start, DWORD minimum, DWORD maximum)
{
    return {number, name, start, ValueKind::Enum, minimum, maximum};
}
// The range stays 0 to 0 because the kind alone implies the limits of a float state; minimum and
// maximum carry no meaning here.
constexpr NamedState Float(DWORD number, const char* name, DWORD start)
{
    return {number, name, start, ValueKind::Float, 0, 0};
}
// The kind describes the value used for testing, not the start: StencilMask is of this kind and
// starts at 0xFFFFFFFF.
constexpr NamedState Zero(DWORD number, const char* name, DWORD start)
{
    return {number, name, start, ValueKind::Zero, 0, 0};
}

// Cells without a name whose value on a new device is not 0: the cache starts
// them at the device's value, as sending 0 would put invalid blend, stencil
// and tessellation values on the device.
struct DefaultCell
{
    DWORD number;
    DWORD value;
};
// RenderStartValue reaches this table after the named one, so an entry for a state that also has a
// name would have no effect. A 0 would not do for these cells: D3DBLEND_ZERO, for example, is
// itself 1, and the blend enumeration has no member 0.
constexpr DefaultCell kUnnamedDeviceDefaults[] = {
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_MINTESSELLATIONLEVEL, kOne},
    {D3DRS_MAXTESSELLATIONLEVEL, kOne},
    {D3DRS_ADAPTIVETESS_Z, kOne},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};
}  // namespace

// The entries are not sorted by number (195 stands between 38 and 48), so a lookup has to scan and
// cannot use a binary search. The array size comes from the header: raising the count without
// adding an entry compiles, but leaves a zeroed entry with a null name that matches state 0.
const NamedState kNamedRenderStates[kNamedRenderStateCount] = {
    Enum(7, "ZEnable", 1, 0, 2),
    Enum(8, "FillMode", 3, 1, 3),
    Enum(9, "ShadeMode", 2, 1, 3),
    Flag(14, "ZWriteEnable", 1),
    Flag(15, "AlphaTestEnable", 0),
    Flag(16, "LastPixel", 1),
    Enum(19, "SrcBlend", 2, 1, 15),
    Enum(20, "DestBlend", 1, 1, 15),
    Enum(22, "CullMode", 3, 1, 3),
    Enum(23, "ZFunc", 4, 1, 8),
    Zero(24, "AlphaRef", 0),
    Enum(25, "AlphaFunc", 8, 1, 8),
    Flag(26, "DitherEnable", 0),
    Flag(27, "AlphaBlendEnable", 0),
    Flag(28, "FogEnable", 0),
    Flag(29, "SpecularEnable", 0),
    Zero(34, "FogColor", 0),
    Enum(35, "FogTableMode", 0, 0, 3),
    Float(36, "FogStart", kOne),
    Float(37, "FogEnd", kOne),
    Float(38, "FogDensity", kOne),
    Float(195, "DepthBias", 0),
    Flag(48, "RangeFogEnable", 0),
    Flag(52, "StencilEnable", 0),
    Enum(53, "StencilFail", 1, 1, 8),
    Enum(54, "StencilZFail", 1, 1, 8),
    Enum(55, "StencilPass", 1, 1, 8),
    Enum(56, "StencilFunc", 8, 1, 8),
    Zero(57, "StencilRef", 0),
    Zero(58, "StencilMask", 0xFFFFFFFF),
    Zero(59, "StencilWriteMask", 0xFFFFFFFF),
    Zero(60, "TextureFactor", 0xFFFFFFFF),
    Flag(128, "Wrap0", 0),
    Flag(129, "Wrap1", 0),
    Flag(130, "Wrap2", 0),
    Flag(131, "Wrap3", 0),
    Flag(132, "Wrap4", 0),
    Flag(133, "Wrap5", 0),
    Flag(134, "Wrap6", 0),
    Flag(135, "Wrap7", 0),
    Flag(136, "Clipping", 1),
    Flag(137, "Lighting", 1),
    Zero(139, "Ambient", 0),
    Enum(140, "FogVertexMode", 0, 0, 3),
    Flag(141, "ColorVertex", 1),
    Flag(142, "LocalViewer", 1),
    Flag(143, "NormalizeNormals", 0),
    Enum(145, "DiffuseMaterialSource", 1, 0, 2),
    Enum(146, "SpecularMaterialSource", 2, 0, 2),
    Enum(147, "AmbientMaterialSource", 0, 0, 2),
    Enum(148, "EmissiveMaterialSource", 0, 0, 2),
    Enum(151, "VertexBlend", 0, 0, 3),
    Zero(152, "ClipPlaneEnable", 0),
    Float(154, "PointSize", kOne),
    Float(155, "PointSizeMin", kOne),
    Flag(156, "PointSpriteEnable", 0),
    Flag(157, "PointScaleEnable", 0),
    Float(158, "PointScaleA", kOne),
    Float(159, "PointScaleB", kOne),
    Float(160, "PointScaleC", kOne),
    Flag(161, "MultiSampleAntialias", 1),
    Zero(162, "MultiSampleMask", 0xFFFFFFFF),
    Enum(163, "PatchEdgeStyle", 0, 0, 1),
    Enum(165, "DebugMonitorToken", 0xBAADCAFE, 0, 1),
    Float(166, "PointSizeMax", kSixtyFour),
    Flag(167, "IndexedVertexBlendEnable", 0),
    Zero(168, "ColorWriteEnable", 15),
    Float(170, "TweenFactor", 0),
    Enum(171, "BlendOp", 1, 1, 5),
};

// The operation and TexCoordIndex starts below hold for stage 0 alone; StageStartValue replaces
// them for later stages before it looks here. The argument starts are shared by the stages.
const NamedState kNamedStageStates[kNamedStageStateCount] = {
    Enum(D3DTSS_COLOROP, "ColorOp", D3DTOP_MODULATE, 1, 26),
    Enum(D3DTSS_COLORARG1, "ColorArg1", D3DTA_TEXTURE, 0, 6),
    Enum(D3DTSS_COLORARG2, "ColorArg2", D3DTA_CURRENT, 0, 6),
    Enum(D3DTSS_ALPHAOP, "AlphaOp", D3DTOP_SELECTARG1, 1, 26),
    Enum(D3DTSS_ALPHAARG1, "AlphaArg1", D3DTA_TEXTURE, 0, 6),
    Enum(D3DTSS_ALPHAARG2, "AlphaArg2", D3DTA_CURRENT, 0, 6),
    Float(D3DTSS_BUMPENVMAT00, "BumpEnvMat00", 0),
    Float(D3DTSS_BUMPENVMAT01, "BumpEnvMat01", 0),
    Float(D3DTSS_BUMPENVMAT10, "BumpEnvMat10", 0),
    Float(D3DTSS_BUMPENVMAT11, "BumpEnvMat11", 0),
    Enum(D3DTSS_TEXCOORDINDEX, "TexCoordIndex", 0, 0, 7),
    Float(D3DTSS_BUMPENVLSCALE, "BumpEnvLScale", 0),
    Float(D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset", 0),
    Enum(D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags", 0, 0, 4),
    Enum(D3DTSS_COLORARG0, "ColorArg0", D3DTA_CURRENT, 0, 6),
    Enum(D3DTSS_ALPHAARG0, "AlphaArg0", D3DTA_CURRENT, 0, 6),
    Enum(D3DTSS_RESULTARG, "ResultArg", D3DTA_CURRENT, 0, 6),
};

// FogStart, PointScaleB and PointScaleC start at 1.0 where a device holds
// 0.0; ZEnable starts on where a device without an automatic depth buffer
// holds it off.
const DWORD kRenderStatesNewDevicesLack[] = {
    D3DRS_ZENABLE, D3DRS_FOGSTART, D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C,
};
// The header declares the array without a bound, so other files cannot measure it. Taking the
// count here keeps it right when an entry is added.
const std::size_t kRenderStatesNewDevicesLackCount = std::size(kRenderStatesNewDevicesLack);

// Values no device may be given on a guess: a point-size ceiling of 0 makes
// every point sprite vanish, and the bits of 1.0f read as an integer ask for
// the card's highest anisotropy. The cache takes them from the device.
const DeviceHeldState kRenderStatesHeldByDevice[] = {{D3DRS_POINTSIZE_MAX, kSixtyFour}};
const std::size_t kRenderStatesHeldByDeviceCount = std::size(kRenderStatesHeldByDevice);
// The fallback values here and in the render-state list repeat starts given elsewhere: 64.0 for
// PointSizeMax in the named table and 1 in SamplerStartValue. Change both places together, or the
// cache's start and its fallback disagree.
const DeviceHeldState kSamplerStatesHeldByDevice[] = {{D3DSAMP_MAXANISOTROPY, 1}};
const std::size_t kSamplerStatesHeldByDeviceCount = std::size(kSamplerStatesHeldByDevice);

DWORD RenderStartValue(DWORD state)
{
    for (const NamedState& named : kNamedRenderStates)
        if (named.number == state)
            return named.startValue;
    for (const DefaultCell& cell : kUnnamedDeviceDefaults)
        if (cell.number == state)
            return cell.value;
    // A state that neither table lists also ends here, so 0 does not prove that the number is a
    // real state.
    return 0;
}

DWORD StageStartValue(DWORD stage, DWORD type)
{
    // By default each stage reads the texture coordinate set of its own number, so stage 3 starts
    // at 3. This test must precede the scan, as the table would return 0 for it.
    if (type == D3DTSS_TEXCOORDINDEX)
        return stage;
    // Stage 0 falls through to the table and gets D3DTOP_MODULATE for colour, while stage 1 and
    // above start switched off.
    if (stage > 0 && (type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP))
        return D3DTOP_DISABLE;
    for (const NamedState& named : kNamedStageStates)
        if (named.number == type)
            return named.startValue;
    return 0;
}

DWORD SamplerStartValue(DWORD type)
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
    // Covers the mip filter too, whose start D3DTEXF_NONE is 0.
    default:
        return 0;
    }
}

const char* FindRenderStateName(DWORD state)
{
    for (const NamedState& named : kNamedRenderStates)
        if (named.number == state)
            return named.name;
    // Callers must expect null for a state that has a starting value but no name, such as
    // D3DRS_BLENDFACTOR.
    return nullptr;
}

const char* FindStageStateName(DWORD type)
{
    for (const NamedState& named : kNamedStageStates)
        if (named.number == type)
            return named.name;
    return nullptr;
}
}  // namespace RenderStateTables
