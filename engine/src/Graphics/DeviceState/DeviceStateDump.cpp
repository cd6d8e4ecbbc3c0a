/*
 * Writes a snapshot of the Direct3D 9 device state to a folder, as text files and bitmaps.
 * DumpDeviceState runs the writers one after another, and each opens its own output, so one that
 * fails does not stop the next. Render states, stage states, material and shaders are read from
 * the device through WriteDeviceFile, while matrices come from CRenderStateManager. Two static
 * tables drive the state files: they fix which states are written, in what order, under what name
 * and how a raw DWORD becomes text. The public name and value functions look up the same tables,
 * so their texts agree with the files.
 */
#include "Graphics/DeviceState/DeviceStateDump.h"

#include "Graphics/DeviceState/RenderStateManager.h"
#include "Utils/Log.h"

#include <d3dx9tex.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
// Pairs one raw Direct3D value with its text. The text must be a string literal or otherwise live
// as long as the program, since only the pointer is kept.
struct ValueName
{
    DWORD value;
    const char* text;
};

// A view of a ValueName array of any length, so that state entries can share tables of different
// sizes. It owns nothing; a default one has no entries.
struct ValueTable
{
    const ValueName* entries;
    std::size_t count;
};

// Takes the length from the array type, so a table can grow without a count to keep in step:
// kFogModes gives a count of 4. The array needs static storage, because its address becomes part
// of a constexpr entry.
template <std::size_t N>
constexpr ValueTable Table(const ValueName (&entries)[N])
{
    return {entries, N};
}

// The numbers in the tables below are Direct3D's own enumeration values and are compared with what
// the device reports, so they must match its headers. The order within a table does not matter, as
// lookups scan it for an equal value.
constexpr ValueName kFillModes[] = {{1, "Point"}, {2, "WireFrame"}, {3, "Solid"}};
constexpr ValueName kShadeModes[] = {{1, "Flat"}, {2, "Gouraud"}, {3, "Phong"}};
constexpr ValueName kBlends[] = {{1, "Zero"},         {2, "One"},          {3, "SrcColor"},     {4, "InvSrcColor"},
                                 {5, "SrcAlpha"},     {6, "InvSrcAlpha"},  {7, "DestAlpha"},    {8, "InvDestAlpha"},
                                 {9, "DestColor"},    {10, "InvDestColor"}, {11, "SrcAlphaSat"}, {12, "BothSrcAlpha"},
                                 {13, "BothInvSrcAlpha"}};
constexpr ValueName kCullModes[] = {{1, "None"}, {2, "Front"}, {3, "Back"}};
constexpr ValueName kCompareFuncs[] = {{1, "Never"},   {2, "Less"},     {3, "Equal"},        {4, "LessEqual"},
                                       {5, "Greater"}, {6, "NotEqual"}, {7, "GreaterEqual"}, {8, "Always"}};
constexpr ValueName kFogModes[] = {{0, "None"}, {1, "Exp"}, {2, "Exp2"}, {3, "Linear"}};
constexpr ValueName kStencilOps[] = {{1, "Keep"},    {2, "Zero"},   {3, "Replace"}, {4, "IncrSat"},
                                     {5, "DecrSat"}, {6, "Invert"}, {7, "Incr"},    {8, "Decr"}};
constexpr ValueName kMaterialSources[] = {{0, "Material"}, {1, "Diffuse"}, {2, "Specular"}};
constexpr ValueName kVertexBlends[] = {{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"},
                                       {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
constexpr ValueName kPatchEdgeStyles[] = {{0, "Discrete"}, {1, "Continuous"}};
constexpr ValueName kBlendOps[] = {{1, "Add"}, {2, "Subtract"}, {3, "RevSubtract"}, {4, "Min"}, {5, "Max"}};

constexpr ValueName kTextureOps[] = {{1, "Disable"},
                                     {2, "SelectArg1"},
                                     {3, "SelectArg2"},
                                     {4, "Modulate"},
                                     {5, "Modulate2x"},
                                     {6, "Modulate4x"},
                                     {7, "Add"},
                                     {8, "AddSigned"},
                                     {9, "AddSigned2x"},
                                     {10, "Subtract"},
                                     {11, "AddSmooth"},
                                     {12, "BlendDiffuseAlpha"},
                                     {13, "BlendTextureAlpha"},
                                     {14, "BlendFactorAlpha"},
                                     {15, "BlendTextureAlphaPM"},
                                     {16, "BlendCurrentAlpha"},
                                     {17, "Premodulate"},
                                     {18, "ModulateAlpha_AddColor"},
                                     {19, "ModulateAlpha_AddAlpha"},
                                     {20, "ModulateInvAlpha_AddColor"},
                                     {21, "ModulateInvColor_AddAlpha"},
                                     {22, "BumpenvMap"},
                                     {23, "BumpenvMapLuminance"},
                                     {24, "DotProduct3"},
                                     {25, "MultiplyAdd"},
                                     {26, "Lerp"}};
// Matching is on the whole DWORD, not bit by bit: 2 gives "Texture" and 16 gives "Complement",
// each only when it is the entire value.
constexpr ValueName kTextureArgs[] = {{0, "Diffuse"}, {1, "Current"},     {2, "Texture"},     {3, "TFactor"},
                                      {4, "Specular"}, {5, "Temp"},       {15, "SelectMask"}, {16, "Complement"},
                                      {32, "AlphaReplicate"}};
constexpr ValueName kTransformFlags[] = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                         {3, "Count3"},  {4, "Count4"}, {256, "Projected"}};

// Selects how ValueText reads the raw DWORD; a new kind needs its own case there.
enum class Shown
{
    Bool,
    Hex,
    Real,
    Named
};

// One row of a state table: the number passed to the device, the label written, and the way the
// value is shown. The values table is read for Shown::Named only and stays empty for the other
// kinds.
struct StateEntry
{
    DWORD state;
    const char* name;
    Shown shown;
    ValueTable values;
};

// These four helpers keep the kind and the values table consistent: only Named accepts a table, so
// a row of another kind cannot carry one by mistake.
constexpr StateEntry Bool(DWORD state, const char* name)
{
    return {state, name, Shown::Bool, {}};
}
constexpr StateEntry Hex(DWORD state, const char* name)
{
    return {state, name, Shown::Hex, {}};
}
constexpr StateEntry Real(DWORD state, const char* name)
{
    return {state, name, Shown::Real, {}};
}
constexpr StateEntry Named(DWORD state, const char* name, ValueTable values)
{
    return {state, name, Shown::Named, values};
}

// In writing order; DepthBias follows FogDensity although its number is larger.
constexpr StateEntry kRenderStates[] = {
    Bool(7, "ZEnable"),
    Named(8, "FillMode", Table(kFillModes)),
    Named(9, "ShadeMode", Table(kShadeModes)),
    Bool(14, "ZWriteEnable"),
    Bool(15, "AlphaTestEnable"),
    Bool(16, "LastPixel"),
    Named(19, "SrcBlend", Table(kBlends)),
    Named(20, "DestBlend", Table(kBlends)),
    Named(22, "CullMode", Table(kCullModes)),
    Named(23, "ZFunc", Table(kCompareFuncs)),
    Hex(24, "AlphaRef"),
    Named(25, "AlphaFunc", Table(kCompareFuncs)),
    Bool(26, "DitherEnable"),
    Bool(27, "AlphaBlendEnable"),
    Bool(28, "FogEnable"),
    Bool(29, "SpecularEnable"),
    Hex(34, "FogColor"),
    Named(35, "FogTableMode", Table(kFogModes)),
    Real(36, "FogStart"),
    Real(37, "FogEnd"),
    Real(38, "FogDensity"),
    Hex(195, "DepthBias"),
    Bool(48, "RangeFogEnable"),
    Bool(52, "StencilEnable"),
    Named(53, "StencilFail", Table(kStencilOps)),
    Named(54, "StencilZFail", Table(kStencilOps)),
    Named(55, "StencilPass", Table(kStencilOps)),
    Named(56, "StencilFunc", Table(kCompareFuncs)),
    Hex(57, "StencilRef"),
    Hex(58, "StencilMask"),
    Hex(59, "StencilWriteMask"),
    Hex(60, "TextureFactor"),
    Hex(128, "Wrap0"),
    Hex(129, "Wrap1"),
    Hex(130, "Wrap2"),
    Hex(131, "Wrap3"),
    Hex(132, "Wrap4"),
    Hex(133, "Wrap5"),
    Hex(134, "Wrap6"),
    Hex(135, "Wrap7"),
    Bool(136, "Clipping"),
    Bool(137, "Lighting"),
    Hex(139, "Ambient"),
    Named(140, "FogVertexMode", Table(kFogModes)),
    Bool(141, "ColorVertex"),
    Bool(142, "LocalViewer"),
    Bool(143, "NormalizeNormals"),
    Named(145, "DiffuseMaterialSource", Table(kMaterialSources)),
    Named(146, "SpecularMaterialSource", Table(kMaterialSources)),
    Named(147, "AmbientMaterialSource", Table(kMaterialSources)),
    Named(148, "EmissiveMaterialSource", Table(kMaterialSources)),
    Named(151, "VertexBlend", Table(kVertexBlends)),
    Bool(152, "ClipPlaneEnable"),
    Real(154, "PointSize"),
    Real(155, "PointSizeMin"),
    Bool(156, "PointSpriteEnable"),
    Bool(157, "PointScaleEnable"),
    Real(158, "PointScaleA"),
    Real(159, "PointScaleB"),
    Real(160, "PointScaleC"),
    Bool(161, "MultisampleAntialias"),
    Hex(162, "MustisampleMask"),
    Named(163, "PatchEdgeStyle", Table(kPatchEdgeStyles)),
    Bool(165, "DebugMonitorToken"),
    Real(166, "PointSizeMax"),
    Bool(167, "IndexedVertexBlendEnable"),
    Bool(168, "ColorWriteEnable"),
    Real(170, "TweenFactor"),
    Named(171, "BlendOp", Table(kBlendOps)),
};

// Also in writing order. The numbers go unchanged to GetTextureStageState, so they must be D3DTSS
// values; render-state numbers overlap with them (7 is ZEnable there and BumpenvMat00 here), which
// is why the two tables are searched separately.
constexpr StateEntry kStageStates[] = {
    Named(1, "ColorOp", Table(kTextureOps)),
    Named(2, "ColorArg1", Table(kTextureArgs)),
    Named(3, "ColorArg2", Table(kTextureArgs)),
    Named(4, "AlphaOp", Table(kTextureOps)),
    Named(5, "AlphaArg1", Table(kTextureArgs)),
    Named(6, "AlphaArg2", Table(kTextureArgs)),
    Real(7, "BumpenvMat00"),
    Real(8, "BumpenvMat01"),
    Real(9, "BumpenvMat10"),
    Real(10, "BumpenvMat11"),
    Hex(11, "TexcoordIndex"),
    Real(22, "BumpenvScale"),
    Real(23, "BumpenvLoffSet"),
    Named(24, "TextureTransformFlags", Table(kTransformFlags)),
    Named(26, "ColorArg0", Table(kTextureArgs)),
    Named(27, "AlphaArg0", Table(kTextureArgs)),
    Named(28, "ResultArg", Table(kTextureArgs)),
};

// Bounds both the stage-state file and the search for bound textures, so the two cover stages 0 to
// 7.
constexpr DWORD kDumpedStages = 8;
constexpr DWORD kDumpedTextureMatrices = 8;

// Indexed by the D3DCUBEMAP_FACES value, which runs from 0 for positive X to 5 for negative Z;
// reordering the names would mislabel the saved faces.
const char* const kCubeFaceNames[] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};

// Scans linearly and returns a pointer into the static table, so the result stays valid and must
// not be freed. Null means the state has no row, which NameOf and ValueText turn into the
// "Undefined" text.
template <std::size_t N>
const StateEntry* FindState(const StateEntry (&entries)[N], DWORD state)
{
    for (const StateEntry& entry : entries)
        if (entry.state == state)
            return &entry;
    return nullptr;
}

// Shows the state number, not its value, so for a state without a row the name and the value text
// are the same: state 10 gives "Undefined: 10" for both.
std::string Undefined(DWORD state)
{
    return FormatString("Undefined: %u", static_cast<unsigned>(state));
}

std::string NameOf(const StateEntry* entry, DWORD state)
{
    return entry ? std::string(entry->name) : Undefined(state);
}

// Turns a raw value into text by the row's kind. For example, AlphaRef 255 gives "0x000000ff",
// FogEnd 0x3f800000 gives "1.000000", and CullMode 3 gives "Back".
std::string ValueText(const StateEntry* entry, DWORD state, DWORD value)
{
    if (!entry)
        return Undefined(state);
    switch (entry->shown)
    {
    case Shown::Bool:
        // Any nonzero value counts as true, so a ZEnable of 2 also reads "True".
        return value ? "True" : "False";
    case Shown::Hex:
        return FormatString("0x%08x", static_cast<unsigned>(value));
    case Shown::Real:
    {
        float real;
        // Direct3D passes float states as the bits of a DWORD. Copying the bytes recovers the
        // float; a numeric cast would turn 0x3f800000 into 1065353216.0 instead of 1.0.
        std::memcpy(&real, &value, sizeof(real));
        return FormatString("%f", static_cast<double>(real));
    }
    case Shown::Named:
        for (std::size_t i = 0; i < entry->values.count; ++i)
            if (entry->values.entries[i].value == value)
                return entry->values.entries[i].text;
        // A value missing from the table gives empty text, so its line in the dump ends after the
        // equals sign.
        return std::string();
    }
    // Reached only if shown holds none of the four enumerators.
    return std::string();
}

// Lets unique_ptr close the file on every way out of a writer. unique_ptr does not call its
// deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TextFile = std::unique_ptr<std::FILE, FileCloser>;

// Text mode: every "\n" becomes a carriage return and a line feed.
TextFile OpenTextFile(const std::string& path)
{
    return TextFile(std::fopen(path.c_str(), "wt"));
}

// The callers here only borrow this pointer and never release it, unlike the textures, surfaces
// and shaders they obtain from the device.
IDirect3DDevice9* DumpedDevice()
{
    return CRenderStateManager::Instance()->GetDevice();
}

// Calls write(device, file) for one text file about the dumped device; without
// a device, or when the file cannot be made, nothing is written.
template <class Write>
void WriteDeviceFile(const std::string& path, Write&& write)
{
    IDirect3DDevice9* device = DumpedDevice();
    // Checked before the file is opened, because opening in "wt" mode would empty a dump left from
    // an earlier run.
    if (!device)
        return;
    TextFile file = OpenTextFile(path);
    if (!file)
        return;
    // The callback gets the raw file for the length of the call only; it must not close or keep
    // it, as the TextFile closes it on return.
    write(*device, file.get());
}

// The address as the C runtime's "%p" shows it: upper-case hex digits, padded
// to the width of a pointer.
std::string AddressText(const void* address)
{
    // The width counts two hex digits per byte: 8 digits in a 32-bit build, 16 in a 64-bit one. A
    // null pointer in a 32-bit build thus gives "0x00000000". Widening to unsigned long long
    // matches the "ll" in the format in both builds.
    return FormatString("0x%0*llX", static_cast<int>(sizeof(void*) * 2),
                        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
}

// A device with no shader bound hands back null, which must not be released.
template <class T>
void ReleaseIfSet(T* object)
{
    if (object)
        object->Release();
}

void SaveSurface(IDirect3DSurface9* surface, const std::string& path)
{
    // A level that cannot be saved is simply missing from the dump.
    D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

// Writes one bitmap per mip level. The level number is part of the name, so stage 0, level 2
// becomes "Texture_0_2.bmp", and a skipped level leaves a gap instead of renumbering the rest.
void SaveTextureLevels(IDirect3DTexture9* texture, DWORD stage, const std::string& folder)
{
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(texture->GetSurfaceLevel(level, &surface)) || !surface)
            continue;
        SaveSurface(surface, folder + FormatString("\\Texture_%u_%u.bmp", static_cast<unsigned>(stage),
                                                   static_cast<unsigned>(level)));
        // GetSurfaceLevel added a reference; keeping it would leak the surface, and a DEFAULT-pool
        // one would then block a device reset.
        surface->Release();
    }
}

// As SaveTextureLevels, but with six faces per level and the face in the name: stage 1, negative
// X, level 0 becomes "Texture_1_NegX_0.bmp".
void SaveCubeLevels(IDirect3DCubeTexture9* cube, DWORD stage, const std::string& folder)
{
    const DWORD levels = cube->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        for (DWORD face = 0; face < 6; ++face)
        {
            IDirect3DSurface9* surface = nullptr;
            if (FAILED(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), level, &surface)) || !surface)
                continue;
            SaveSurface(surface, folder + FormatString("\\Texture_%u_%s_%u.bmp", static_cast<unsigned>(stage),
                                                       kCubeFaceNames[face], static_cast<unsigned>(level)));
            surface->Release();
        }
    }
}

void WriteColourLine(std::FILE* file, const char* label, const D3DCOLORVALUE& colour)
{
    std::fprintf(file, "%s: R:%f G:%f B:%f A:%f\n", label, static_cast<double>(colour.r),
                 static_cast<double>(colour.g), static_cast<double>(colour.b), static_cast<double>(colour.a));
}

// Takes the matrix from the render-state manager rather than the device. When the manager has none
// for this type, the heading stands alone with no rows under it.
void WriteMatrixBlock(std::FILE* file, const char* heading, D3DTRANSFORMSTATETYPE type)
{
    std::fprintf(file, "%s:\n", heading);
    const D3DMATRIX* matrix = CRenderStateManager::Instance()->GetTransform(type);
    if (matrix)
        WriteMatrixRows(file, *matrix);
}
} // namespace

std::string RenderStateName(DWORD state)
{
    return NameOf(FindState(kRenderStates, state), state);
}

std::string RenderStateValueText(DWORD state, DWORD value)
{
    return ValueText(FindState(kRenderStates, state), state, value);
}

std::string TextureStageStateName(DWORD state)
{
    return NameOf(FindState(kStageStates, state), state);
}

std::string TextureStageStateValueText(DWORD state, DWORD value)
{
    return ValueText(FindState(kStageStates, state), state, value);
}

// Writes four lines of four numbers in memory order, each number followed by a space. With
// Direct3D's row-vector convention, a translation appears in the last line.
void WriteMatrixRows(std::FILE* file, const D3DMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", static_cast<double>(matrix.m[row][column]));
        std::fprintf(file, "\n");
    }
}

void WriteRenderStates(const std::string& path)
{
    WriteDeviceFile(path, [](IDirect3DDevice9& device, std::FILE* file) {
        for (const StateEntry& entry : kRenderStates)
        {
            // A state the device will not report is shown as 0, never as garbage.
            DWORD value = 0;
            // The result is not checked: value is set to 0 anew for each row, so a refused query
            // cannot repeat the previous state's value. A pure device refuses such queries, and 0
            // then goes through ValueText as usual, for example as "False" for a Bool row.
            device.GetRenderState(static_cast<D3DRENDERSTATETYPE>(entry.state), &value);
            std::fprintf(file, "%s = %s\n", entry.name, ValueText(&entry, entry.state, value).c_str());
        }
    });
}

void WriteTextureStageStates(const std::string& path)
{
    WriteDeviceFile(path, [](IDirect3DDevice9& device, std::FILE* file) {
        for (DWORD stage = 0; stage < kDumpedStages; ++stage)
        {
            std::fprintf(file, "Stage: %u\n", static_cast<unsigned>(stage));
            for (const StateEntry& entry : kStageStates)
            {
                DWORD value = 0;
                device.GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(entry.state), &value);
                std::fprintf(file, "\t%s = %s\n", entry.name, ValueText(&entry, entry.state, value).c_str());
            }
        }
    });
}

// Needs no device pointer, so it bypasses WriteDeviceFile and makes its file even when there is no
// device.
void WriteMatrices(const std::string& path)
{
    TextFile file = OpenTextFile(path);
    if (!file)
        return;
    WriteMatrixBlock(file.get(), "World", D3DTS_WORLD);
    WriteMatrixBlock(file.get(), "View", D3DTS_VIEW);
    WriteMatrixBlock(file.get(), "Projections", D3DTS_PROJECTION);
    for (DWORD i = 0; i < kDumpedTextureMatrices; ++i)
    {
        const std::string heading = FormatString("Texture%02i", static_cast<int>(i));
        // The texture transforms are numbered consecutively, so adding i reaches Texture00 to
        // Texture07.
        WriteMatrixBlock(file.get(), heading.c_str(), static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i));
    }
}

// Saves the textures from stage 0 upwards and ends at the first stage that has none or cannot be
// queried. The folder must already exist, since the save calls do not create it.
void SaveBoundTextures(const std::string& folder)
{
    IDirect3DDevice9* device = DumpedDevice();
    if (!device)
        return;
    for (DWORD stage = 0; stage < kDumpedStages; ++stage)
    {
        IDirect3DBaseTexture9* texture = nullptr;
        if (FAILED(device->GetTexture(stage, &texture)) || !texture)
            return;
        // The reported type decides which interface the static_cast may assume. Types other than
        // 2D and cube textures produce no files but still reach the Release below.
        switch (texture->GetType())
        {
        case D3DRTYPE_TEXTURE:
            SaveTextureLevels(static_cast<IDirect3DTexture9*>(texture), stage, folder);
            break;
        case D3DRTYPE_CUBETEXTURE:
            SaveCubeLevels(static_cast<IDirect3DCubeTexture9*>(texture), stage, folder);
            break;
        default:
            break;
        }
        // Balances the reference GetTexture added, after the level surfaces have been released.
        texture->Release();
    }
}

void WriteMaterial(const std::string& path)
{
    WriteDeviceFile(path, [](IDirect3DDevice9& device, std::FILE* file) {
        // Zeroed first, so a failed GetMaterial writes zeros and not stack contents.
        D3DMATERIAL9 material = {};
        device.GetMaterial(&material);
        WriteColourLine(file, "Ambient", material.Ambient);
        WriteColourLine(file, "Diffuse", material.Diffuse);
        WriteColourLine(file, "Emissive", material.Emissive);
        WriteColourLine(file, "Specular", material.Specular);
        std::fprintf(file, "Power: %f\n", static_cast<double>(material.Power));
    });
}

// Records only the addresses, which tell whether a shader is bound and whether two dumps show the
// same object; the shader code is not written.
void WriteShaders(const std::string& path)
{
    WriteDeviceFile(path, [](IDirect3DDevice9& device, std::FILE* file) {
        IDirect3DVertexShader9* vertexShader = nullptr;
        IDirect3DPixelShader9* pixelShader = nullptr;
        device.GetVertexShader(&vertexShader);
        device.GetPixelShader(&pixelShader);
        std::fprintf(file, "VertexShader: %s\n", AddressText(vertexShader).c_str());
        std::fprintf(file, "PixelShader: %s\n", AddressText(pixelShader).c_str());
        // Both getters added a reference, so each is given back once its address has been written.
        ReleaseIfSet(vertexShader);
        ReleaseIfSet(pixelShader);
    });
}

// The folder is given without a trailing separator. Only its last component is created, so the
// parent must exist. It has to come first, because the writers cannot open files in a missing
// folder; their order among themselves is free.
void DumpDeviceState(const std::string& folder)
{
    // An existing folder is fine; any other failure shows as missing files.
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteRenderStates(folder + "\\RenderStates.txt");
    WriteTextureStageStates(folder + "\\TextureStageStates.txt");
    WriteMatrices(folder + "\\Matrices.txt");
    SaveBoundTextures(folder);
    WriteMaterial(folder + "\\Material.txt");
    WriteShaders(folder + "\\Shaders.txt");
}
