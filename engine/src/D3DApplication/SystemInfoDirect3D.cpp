/*
 * Writes what Direct3D 9 reports about an adapter into the main log as plain text. Capabilities
 * arrive in a structure the caller has already filled and go through small helpers, one for each
 * kind of value, so that the printed form suits the field. Formats are different: the IDirect3D9
 * object is asked about each entry of a fixed table, and the names it accepts are logged and
 * counted. No state is kept between calls, and the order of the log lines is simply the order of
 * the calls and of the table entries.
 */
#include "D3DApplication/SystemInfo.h"

#include "Utils/Log.h"

namespace
{
// Ties a format to its log text, because the enumeration value carries no name at run time.
struct NamedFormat
{
    D3DFORMAT format;
    const char* name;
};

// Builds value and text from one token, so the two cannot drift apart: NAMED_FORMAT(A8) becomes
// {D3DFMT_A8, "D3DFMT_A8"}. It is undefined again right after the tables.
#define NAMED_FORMAT(name) {D3DFMT_##name, "D3DFMT_" #name}
// The order here is the order in the log. A new entry needs no other change, since the array
// length is deduced where the table is used.
const NamedFormat kTextureFormats[] = {
    NAMED_FORMAT(R8G8B8),   NAMED_FORMAT(A8R8G8B8), NAMED_FORMAT(X8R8G8B8), NAMED_FORMAT(R5G6B5),
    NAMED_FORMAT(X1R5G5B5), NAMED_FORMAT(A1R5G5B5), NAMED_FORMAT(A4R4G4B4), NAMED_FORMAT(R3G3B2),
    NAMED_FORMAT(A8),       NAMED_FORMAT(A8R3G3B2), NAMED_FORMAT(X4R4G4B4), NAMED_FORMAT(A8P8),
    NAMED_FORMAT(P8),       NAMED_FORMAT(L8),       NAMED_FORMAT(A8L8),     NAMED_FORMAT(A4L4),
    NAMED_FORMAT(V8U8),     NAMED_FORMAT(L6V5U5),   NAMED_FORMAT(X8L8V8U8), NAMED_FORMAT(Q8W8V8U8),
    NAMED_FORMAT(V16U16),   NAMED_FORMAT(UYVY),     NAMED_FORMAT(YUY2),     NAMED_FORMAT(DXT1),
    NAMED_FORMAT(DXT2),     NAMED_FORMAT(DXT3),     NAMED_FORMAT(DXT4),     NAMED_FORMAT(DXT5),
};
// Formats asked for as depth-stencil surfaces; kept apart from the texture table because the
// question put to Direct3D has another usage and resource type.
const NamedFormat kDepthFormats[] = {
    NAMED_FORMAT(D16_LOCKABLE), NAMED_FORMAT(D32),     NAMED_FORMAT(D15S1),
    NAMED_FORMAT(D24S8),        NAMED_FORMAT(D16),     NAMED_FORMAT(D24X8),
    NAMED_FORMAT(D24X4S4),      NAMED_FORMAT(D32F_LOCKABLE), NAMED_FORMAT(D24FS8),
};
#undef NAMED_FORMAT

// Taking the table by reference keeps its length N in the type, so the range-based loop covers the
// 28 texture entries or the 9 depth entries without a separate count.
template <std::size_t N>
DWORD LogAcceptedFormats(IDirect3D9* direct3D, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT displayFormat,
                         const NamedFormat (&formats)[N])
{
    // Without a Direct3D object the result is 0, the same as when no format is accepted; a caller
    // cannot tell the two apart.
    if (!direct3D)
        return 0;
    DWORD accepted = 0;
    for (const NamedFormat& candidate : formats)
    {
        // Always asks about adapter 0 and the hardware device. Any failure code counts as "not
        // accepted", and the loop goes on with the next format.
        if (FAILED(direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, displayFormat, usage, type, candidate.format)))
            continue;
        LogPrintf(GetMainLog(), "%s\n", candidate.name);
        ++accepted;
    }
    return accepted;
}

// Bit masks go through here too and appear in decimal: a mask of 0x20 is logged as 32. The cast
// matches %u, as DWORD is an unsigned long on Windows.
void LogU(const char* label, DWORD value)
{
    LogPrintf(GetMainLog(), "%s = %u\n", label, static_cast<unsigned>(value));
}

// For the INT fields of the VS20Caps and PS20Caps parts, so that a negative value keeps its sign
// in the log.
void LogI(const char* label, INT value)
{
    LogPrintf(GetMainLog(), "%s = %i\n", label, static_cast<int>(value));
}

// The cast spells out the promotion to double that a variadic call makes anyway; %f prints six
// decimals.
void LogF(const char* label, float value)
{
    LogPrintf(GetMainLog(), "%s = %f\n", label, static_cast<double>(value));
}

// The low byte is the minor and the next byte the major number; the upper 16 bits only mark the
// shader type and are masked off. 0xFFFE0300 is logged as 3.0.
void LogVersion(const char* label, DWORD version)
{
    LogPrintf(GetMainLog(), "%s = %u.%u\n", label, static_cast<unsigned>((version >> 8) & 0xFF),
              static_cast<unsigned>(version & 0xFF));
}

// Follows the declaration order of D3DCAPS9 from Caps to VertexProcessingCaps; LogCapsSecondColumn
// continues from there, so it has to run second to keep that order.
void LogCapsFirstColumn(const D3DCAPS9& c)
{
    LogU("Caps", c.Caps);
    LogU("Caps2", c.Caps2);
    LogU("Caps3", c.Caps3);
    LogU("CursorCaps", c.CursorCaps);
    LogU("DevCaps", c.DevCaps);
    LogU("PrimitiveMiscCaps", c.PrimitiveMiscCaps);
    LogU("RasterCaps", c.RasterCaps);
    LogU("ZCmpCaps", c.ZCmpCaps);
    LogU("SrcBlendCaps", c.SrcBlendCaps);
    LogU("DestBlendCaps", c.DestBlendCaps);
    LogU("AlphaCmpCaps", c.AlphaCmpCaps);
    LogU("ShadeCaps", c.ShadeCaps);
    LogU("TextureCaps", c.TextureCaps);
    LogU("TextureFilterCaps", c.TextureFilterCaps);
    LogU("CubeTextureFilterCaps", c.CubeTextureFilterCaps);
    LogU("VolumeTextureFilterCaps", c.VolumeTextureFilterCaps);
    LogU("TextureAddressCaps", c.TextureAddressCaps);
    LogU("VolumeTextureAddressCaps", c.VolumeTextureAddressCaps);
    LogU("LineCaps", c.LineCaps);
    LogU("MaxTextureWidth", c.MaxTextureWidth);
    LogU("MaxTextureHeight", c.MaxTextureHeight);
    LogU("MaxVolumeExtent", c.MaxVolumeExtent);
    LogU("MaxTextureRepeat", c.MaxTextureRepeat);
    LogU("MaxTextureAspectRatio", c.MaxTextureAspectRatio);
    LogU("MaxAnisotropy", c.MaxAnisotropy);
    LogF("MaxVertexW", c.MaxVertexW);
    // The four guard-band edges share one line, unlike the other fields.
    LogPrintf(GetMainLog(), "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", static_cast<double>(c.GuardBandLeft),
              static_cast<double>(c.GuardBandTop), static_cast<double>(c.GuardBandRight),
              static_cast<double>(c.GuardBandBottom));
    LogF("ExtentsAdjust", c.ExtentsAdjust);
    LogU("StencilCaps", c.StencilCaps);
    LogU("FVFCaps", c.FVFCaps);
    LogU("TextureOpCaps", c.TextureOpCaps);
    LogU("MaxTextureBlendStages", c.MaxTextureBlendStages);
    LogU("MaxSimultaneousTextures", c.MaxSimultaneousTextures);
    LogU("VertexProcessingCaps", c.VertexProcessingCaps);
}

void LogCapsSecondColumn(const D3DCAPS9& c)
{
    LogU("MaxActiveLights", c.MaxActiveLights);
    LogU("MaxUserClipPlanes", c.MaxUserClipPlanes);
    LogU("MaxVertexBlendMatrices", c.MaxVertexBlendMatrices);
    LogU("MaxVertexBlendMatrixIndex", c.MaxVertexBlendMatrixIndex);
    LogF("MaxPointSize", c.MaxPointSize);
    LogU("MaxPrimitiveCount", c.MaxPrimitiveCount);
    LogU("MaxVertexIndex", c.MaxVertexIndex);
    LogU("MaxStreams", c.MaxStreams);
    LogU("MaxStreamStride", c.MaxStreamStride);
    // Printed by LogU, a version such as 0xFFFE0300 would read 4294836992.
    LogVersion("VertexShaderVersion", c.VertexShaderVersion);
    LogU("MaxVertexShaderConst", c.MaxVertexShaderConst);
    LogVersion("PixelShaderVersion", c.PixelShaderVersion);
    LogF("PixelShader1xMaxValue", c.PixelShader1xMaxValue);
    LogU("DevCaps2", c.DevCaps2);
    LogU("MasterAdapterOrdinal", c.MasterAdapterOrdinal);
    LogU("AdapterOrdinalInGroup", c.AdapterOrdinalInGroup);
    LogU("NumberOfAdaptersInGroup", c.NumberOfAdaptersInGroup);
    LogU("DeclTypes", c.DeclTypes);
    LogU("NumSimultaneousRTs", c.NumSimultaneousRTs);
    LogU("StretchRectFilterCaps", c.StretchRectFilterCaps);
    LogU("VS20Caps.Caps", c.VS20Caps.Caps);
    LogI("VS20Caps.DynamicFlowControlDepth", c.VS20Caps.DynamicFlowControlDepth);
    LogI("VS20Caps.NumTemps", c.VS20Caps.NumTemps);
    LogI("VS20Caps.StaticFlowControlDepth", c.VS20Caps.StaticFlowControlDepth);
    LogU("PS20Caps.Caps", c.PS20Caps.Caps);
    LogI("PS20Caps.DynamicFlowControlDepth", c.PS20Caps.DynamicFlowControlDepth);
    LogI("PS20Caps.NumTemps", c.PS20Caps.NumTemps);
    LogI("PS20Caps.StaticFlowControlDepth", c.PS20Caps.StaticFlowControlDepth);
    LogI("PS20Caps.NumInstructionSlots", c.PS20Caps.NumInstructionSlots);
    LogU("VertexTextureFilterCaps", c.VertexTextureFilterCaps);
    LogU("MaxVShaderInstructionsExecuted", c.MaxVShaderInstructionsExecuted);
    LogU("MaxPShaderInstructionsExecuted", c.MaxPShaderInstructionsExecuted);
    LogU("MaxVertexShader30InstructionSlots", c.MaxVertexShader30InstructionSlots);
    LogU("MaxPixelShader30InstructionSlots", c.MaxPixelShader30InstructionSlots);
}
}  // namespace

namespace SystemInfo
{
void LogDeviceCaps(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& identifier, DWORD videoMemoryBytes)
{
    LogPrintf(GetMainLog(), "\n");
    LogAdapterIdentifier(identifier, videoMemoryBytes);
    LogPrintf(GetMainLog(), "\n");
    LogCapsFirstColumn(caps);
    LogCapsSecondColumn(caps);
    LogPrintf(GetMainLog(), "\n");
}

// The usage is passed on unchanged, so the same table can be asked for plain textures (0) or, for
// example, for render targets.
DWORD LogSupportedTextureFormats(IDirect3D9* direct3D, DWORD usage, D3DFORMAT displayFormat)
{
    return LogAcceptedFormats(direct3D, usage, D3DRTYPE_TEXTURE, displayFormat, kTextureFormats);
}

DWORD LogSupportedDepthFormats(IDirect3D9* direct3D, D3DFORMAT displayFormat)
{
    // Acceptance here means that the format exists beside the display format. Whether it can be
    // paired with a certain render target is a separate question (CheckDepthStencilMatch).
    return LogAcceptedFormats(direct3D, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, displayFormat, kDepthFormats);
}
}  // namespace SystemInfo
