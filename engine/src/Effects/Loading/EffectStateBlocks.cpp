// The state entries of an effect file pass: keyword tables of texture-stage,
// sampler and render states, the readers of their values and of transforms.
//
// Index of this file:
//   Value forms
//   Texture-stage states
//   Sampler states
//   Render states
//   Transforms
//   Values
//   Readers of the state entries of a pass
#include "Effects/Loading/EffectStateBlocks.h"

#include "Effects/EffectVariable.h"
#include "Effects/Loading/EffectLoader.h"

#include <d3d9.h>
#include <tinyxml.h>

#include <cstdlib>

// ---- Value forms ------------------------------------------------------------

namespace
{
// Changes plain ASCII letters only, whatever the locale, which is enough for the keywords. Other
// bytes pass through unchanged.
std::string ToUpper(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

// How the value of a state is written in the file.
enum class ValueForm
{
    Keyword,
    DecOrHex,
    Float,
    TrueFalse,
    // Either a number or one of the CoordinateGenerators keywords, the mix that TEXCOORDINDEX
    // allows.
    CoordinateIndex,
};

// Tells ParseByForm how to read the value of one state. The table pointer stays valid because the
// tables are function-local statics.
struct StateForm
{
    ValueForm form;
    const KeywordTable* keywords;  // only for ValueForm::Keyword
};

// These texts fill `expected` when a value cannot be read. They must not be empty, because an
// empty `expected` is how the readers recognise success.
const char* const kDecOrHexText = "dec or hex number";
const char* const kFloatText = "float number";
const char* const kTrueFalseText = "TRUE or FALSE";

// ---- Texture-stage states ---------------------------------------------------

const KeywordTable& TextureStageStates()
{
    // Like the other tables, it is built on the first call and then shared. A state added here
    // also needs a case in TextureStageForm, or its values would be read as 0 without a message.
    static const KeywordTable table = {
        {"COLOROP", D3DTSS_COLOROP},
        {"COLORARG1", D3DTSS_COLORARG1},
        {"COLORARG2", D3DTSS_COLORARG2},
        {"ALPHAOP", D3DTSS_ALPHAOP},
        {"ALPHAARG1", D3DTSS_ALPHAARG1},
        {"ALPHAARG2", D3DTSS_ALPHAARG2},
        {"BUMPENVMAT00", D3DTSS_BUMPENVMAT00},
        {"BUMPENVMAT01", D3DTSS_BUMPENVMAT01},
        {"BUMPENVMAT10", D3DTSS_BUMPENVMAT10},
        {"BUMPENVMAT11", D3DTSS_BUMPENVMAT11},
        {"TEXCOORDINDEX", D3DTSS_TEXCOORDINDEX},
        {"BUMPENVLSCALE", D3DTSS_BUMPENVLSCALE},
        {"BUMPENVLOFFSET", D3DTSS_BUMPENVLOFFSET},
        {"TEXTURETRANSFORMFLAGS", D3DTSS_TEXTURETRANSFORMFLAGS},
        {"COLORARG0", D3DTSS_COLORARG0},
        {"ALPHAARG0", D3DTSS_ALPHAARG0},
        {"RESULTARG", D3DTSS_RESULTARG},
    };
    return table;
}

// The keys leave out the underscore of the Direct3D names: D3DTOP_MODULATEALPHA_ADDCOLOR is
// written MODULATEALPHAADDCOLOR in the file.
const KeywordTable& TextureOperations()
{
    static const KeywordTable table = {
        {"DISABLE", D3DTOP_DISABLE},
        {"SELECTARG1", D3DTOP_SELECTARG1},
        {"SELECTARG2", D3DTOP_SELECTARG2},
        {"MODULATE", D3DTOP_MODULATE},
        {"MODULATE2X", D3DTOP_MODULATE2X},
        {"MODULATE4X", D3DTOP_MODULATE4X},
        {"ADD", D3DTOP_ADD},
        {"ADDSIGNED", D3DTOP_ADDSIGNED},
        {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
        {"SUBTRACT", D3DTOP_SUBTRACT},
        {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
        {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
        {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
        {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
        {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
        {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
        {"PREMODULATE", D3DTOP_PREMODULATE},
        {"MODULATEALPHAADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
        {"MODULATECOLORADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
        {"MODULATEINVALPHAADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
        {"MODULATEINVCOLORADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
        {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
        {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
        {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
        {"LERP", D3DTOP_LERP},
    };
    return table;
}

// Holds the plain arguments without modifiers. The whole text is looked up as one key, so a
// combination such as "DIFFUSE|COMPLEMENT" is refused.
const KeywordTable& TextureArguments()
{
    static const KeywordTable table = {
        {"DIFFUSE", D3DTA_DIFFUSE},   {"CURRENT", D3DTA_CURRENT},   {"TEXTURE", D3DTA_TEXTURE},
        {"TFACTOR", D3DTA_TFACTOR},   {"SPECULAR", D3DTA_SPECULAR}, {"TEMP", D3DTA_TEMP},
        {"SELECTMASK", D3DTA_SELECTMASK},
    };
    return table;
}

// These flags sit in the upper 16 bits of the state value, while the lower bits hold the texture
// coordinate set. A keyword therefore selects set 0: CAMERASPACENORMAL gives 0x00010000.
const KeywordTable& CoordinateGenerators()
{
    static const KeywordTable table = {
        {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
        {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
        {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    };
    return table;
}

// Combined flags are keys of their own, because FindKeyword compares the whole text and does not
// split at "|". "COUNT2|PROJECTED" gives 2 + 256 = 258; the reverse order or added spaces do not
// match.
const KeywordTable& TransformFlags()
{
    static const KeywordTable table = {
        {"DISABLE", D3DTTFF_DISABLE},
        {"COUNT1", D3DTTFF_COUNT1},
        {"COUNT2", D3DTTFF_COUNT2},
        {"COUNT3", D3DTTFF_COUNT3},
        {"COUNT4", D3DTTFF_COUNT4},
        {"PROJECTED", D3DTTFF_PROJECTED},
        {"COUNT1|PROJECTED", D3DTTFF_COUNT1 | D3DTTFF_PROJECTED},
        {"COUNT2|PROJECTED", D3DTTFF_COUNT2 | D3DTTFF_PROJECTED},
        {"COUNT3|PROJECTED", D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
        {"COUNT4|PROJECTED", D3DTTFF_COUNT4 | D3DTTFF_PROJECTED},
    };
    return table;
}

// Chooses the reading for a state that FindTextureStageState has already accepted;
// ParseTextureStageValue passes the result on to ParseByForm.
StateForm TextureStageForm(DWORD state)
{
    switch (state)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return {ValueForm::Keyword, &TextureOperations()};
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    // RESULTARG names the register that receives the result, yet it shares the argument table, as
    // Direct3D uses the same D3DTA values for it.
    case D3DTSS_RESULTARG:
        return {ValueForm::Keyword, &TextureArguments()};
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        return {ValueForm::Float, nullptr};
    case D3DTSS_TEXCOORDINDEX:
        return {ValueForm::CoordinateIndex, nullptr};
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return {ValueForm::Keyword, &TransformFlags()};
    default:
        // A keyword form without a table makes ParseByForm return 0 and leave `expected` empty.
        // States from the name table all have a case above.
        return {ValueForm::Keyword, nullptr};
    }
}

// ---- Sampler states ---------------------------------------------------------

const KeywordTable& SamplerStates()
{
    // Each name here has its case in SamplerForm; the two must be changed together.
    static const KeywordTable table = {
        {"ADDRESSU", D3DSAMP_ADDRESSU},         {"ADDRESSV", D3DSAMP_ADDRESSV},
        {"ADDRESSW", D3DSAMP_ADDRESSW},         {"BORDERCOLOR", D3DSAMP_BORDERCOLOR},
        {"MAGFILTER", D3DSAMP_MAGFILTER},       {"MINFILTER", D3DSAMP_MINFILTER},
        {"MIPFILTER", D3DSAMP_MIPFILTER},       {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS},
        {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL},   {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY},
    };
    return table;
}

// Serves the three address states U, V and W alike.
const KeywordTable& AddressModes()
{
    static const KeywordTable table = {
        {"WRAP", D3DTADDRESS_WRAP},     {"MIRROR", D3DTADDRESS_MIRROR},         {"CLAMP", D3DTADDRESS_CLAMP},
        {"BORDER", D3DTADDRESS_BORDER}, {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    };
    return table;
}

// One table for the magnification, minification and mip filters. For the mip filter, NONE turns
// mipmapping off.
const KeywordTable& Filters()
{
    static const KeywordTable table = {
        {"NONE", D3DTEXF_NONE},
        {"POINT", D3DTEXF_POINT},
        {"LINEAR", D3DTEXF_LINEAR},
        {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    };
    return table;
}

// The counterpart of TextureStageForm for sampler states. The same rule holds: a state missing
// here would read as 0 without an error.
StateForm SamplerForm(DWORD state)
{
    switch (state)
    {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return {ValueForm::Keyword, &AddressModes()};
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return {ValueForm::Keyword, &Filters()};
    // The bias is a float that Direct3D takes as a bit pattern in a DWORD, so it cannot share the
    // integer form of the cases below.
    case D3DSAMP_MIPMAPLODBIAS:
        return {ValueForm::Float, nullptr};
    case D3DSAMP_BORDERCOLOR:
    case D3DSAMP_MAXMIPLEVEL:
    case D3DSAMP_MAXANISOTROPY:
        return {ValueForm::DecOrHex, nullptr};
    default:
        return {ValueForm::Keyword, nullptr};
    }
}

// ---- Render states ----------------------------------------------------------

const KeywordTable& ZBufferTypes()
{
    // ZENABLE has three values, FALSE, TRUE and USEW, so it needs a keyword table in place of the
    // TrueFalse form.
    static const KeywordTable table = {{"FALSE", D3DZB_FALSE}, {"TRUE", D3DZB_TRUE}, {"USEW", D3DZB_USEW}};
    return table;
}

const KeywordTable& FillModes()
{
    static const KeywordTable table = {{"POINT", D3DFILL_POINT}, {"WIREFRAME", D3DFILL_WIREFRAME}, {"SOLID", D3DFILL_SOLID}};
    return table;
}

const KeywordTable& ShadeModes()
{
    static const KeywordTable table = {{"FLAT", D3DSHADE_FLAT}, {"GOURAUD", D3DSHADE_GOURAUD}, {"PHONG", D3DSHADE_PHONG}};
    return table;
}

// Shared by SRCBLEND and DESTBLEND. The table does not know which of the two asks, so each factor
// is accepted for both.
const KeywordTable& BlendFactors()
{
    static const KeywordTable table = {
        {"ZERO", D3DBLEND_ZERO},
        {"ONE", D3DBLEND_ONE},
        {"SRCCOLOR", D3DBLEND_SRCCOLOR},
        {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
        {"SRCALPHA", D3DBLEND_SRCALPHA},
        {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
        {"DESTALPHA", D3DBLEND_DESTALPHA},
        {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
        {"DESTCOLOR", D3DBLEND_DESTCOLOR},
        {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
        {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
        {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
        {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    };
    return table;
}

// The keyword names the winding that is culled, not the one that is drawn: CW removes the faces
// whose vertices run clockwise.
const KeywordTable& CullModes()
{
    static const KeywordTable table = {{"NONE", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
    return table;
}

// Used by the depth, alpha and stencil tests. The keys have no underscore and no short forms:
// LESSEQUAL matches, LEQUAL does not.
const KeywordTable& CompareFunctions()
{
    static const KeywordTable table = {
        {"NEVER", D3DCMP_NEVER},     {"LESS", D3DCMP_LESS},         {"EQUAL", D3DCMP_EQUAL},
        {"LESSEQUAL", D3DCMP_LESSEQUAL}, {"GREATER", D3DCMP_GREATER}, {"NOTEQUAL", D3DCMP_NOTEQUAL},
        {"GREATEREQUAL", D3DCMP_GREATEREQUAL}, {"ALWAYS", D3DCMP_ALWAYS},
    };
    return table;
}

// Shared by FOGTABLEMODE and FOGVERTEXMODE.
const KeywordTable& FogModes()
{
    static const KeywordTable table = {
        {"NONE", D3DFOG_NONE}, {"EXP", D3DFOG_EXP}, {"EXP2", D3DFOG_EXP2}, {"LINEAR", D3DFOG_LINEAR}};
    return table;
}

// INCRSAT and DECRSAT stop at the ends of the stencil range, while INCR and DECR wrap round. The
// table serves the fail, depth-fail and pass operations.
const KeywordTable& StencilOperations()
{
    static const KeywordTable table = {
        {"KEEP", D3DSTENCILOP_KEEP},       {"ZERO", D3DSTENCILOP_ZERO},       {"REPLACE", D3DSTENCILOP_REPLACE},
        {"INCRSAT", D3DSTENCILOP_INCRSAT}, {"DECRSAT", D3DSTENCILOP_DECRSAT}, {"INVERT", D3DSTENCILOP_INVERT},
        {"INCR", D3DSTENCILOP_INCR},       {"DECR", D3DSTENCILOP_DECR},
    };
    return table;
}

// Shared by the diffuse, specular, ambient and emissive source states.
const KeywordTable& MaterialSources()
{
    static const KeywordTable table = {{"MATERIAL", D3DMCS_MATERIAL}, {"COLOR1", D3DMCS_COLOR1}, {"COLOR2", D3DMCS_COLOR2}};
    return table;
}

// Some keywords start with a digit, but they are still looked up as text: "1WEIGHTS" is a key, a
// bare "1" is refused.
const KeywordTable& VertexBlendFlags()
{
    static const KeywordTable table = {
        {"DISABLE", D3DVBF_DISABLE},   {"1WEIGHTS", D3DVBF_1WEIGHTS}, {"2WEIGHTS", D3DVBF_2WEIGHTS},
        {"3WEIGHTS", D3DVBF_3WEIGHTS}, {"TWEENING", D3DVBF_TWEENING}, {"0WEIGHTS", D3DVBF_0WEIGHTS},
    };
    return table;
}

const KeywordTable& PatchEdgeStyles()
{
    static const KeywordTable table = {{"DISCRETE", D3DPATCHEDGE_DISCRETE}, {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS}};
    return table;
}

const KeywordTable& DebugMonitorTokens()
{
    static const KeywordTable table = {{"ENABLE", D3DDMT_ENABLE}, {"DISABLE", D3DDMT_DISABLE}};
    return table;
}

const KeywordTable& BlendOperations()
{
    static const KeywordTable table = {
        {"ADD", D3DBLENDOP_ADD}, {"SUBTRACT", D3DBLENDOP_SUBTRACT}, {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
        {"MIN", D3DBLENDOP_MIN}, {"MAX", D3DBLENDOP_MAX},
    };
    return table;
}

// One row of kRenderStates: the name in the file, the Direct3D state and how its value is read.
struct RenderStateEntry
{
    const char* name;
    D3DRENDERSTATETYPE state;
    ValueForm form;
    // A function and not a table pointer: the tables are built on first use, so the list needs no
    // table to exist at program start. Rows of the Keyword form must set it, since without a table
    // every text would read as 0; the other forms leave it null.
    const KeywordTable& (*keywords)();
};

// One list drives both the name table and the value forms, so they cannot
// drift apart.
const RenderStateEntry kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE, ValueForm::Keyword, ZBufferTypes},
    {"FILLMODE", D3DRS_FILLMODE, ValueForm::Keyword, FillModes},
    {"SHADEMODE", D3DRS_SHADEMODE, ValueForm::Keyword, ShadeModes},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE, ValueForm::TrueFalse, nullptr},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, ValueForm::TrueFalse, nullptr},
    {"LASTPIXEL", D3DRS_LASTPIXEL, ValueForm::TrueFalse, nullptr},
    {"SRCBLEND", D3DRS_SRCBLEND, ValueForm::Keyword, BlendFactors},
    {"DESTBLEND", D3DRS_DESTBLEND, ValueForm::Keyword, BlendFactors},
    {"CULLMODE", D3DRS_CULLMODE, ValueForm::Keyword, CullModes},
    {"ZFUNC", D3DRS_ZFUNC, ValueForm::Keyword, CompareFunctions},
    {"ALPHAREF", D3DRS_ALPHAREF, ValueForm::DecOrHex, nullptr},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC, ValueForm::Keyword, CompareFunctions},
    {"DITHERENABLE", D3DRS_DITHERENABLE, ValueForm::TrueFalse, nullptr},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, ValueForm::TrueFalse, nullptr},
    {"FOGENABLE", D3DRS_FOGENABLE, ValueForm::TrueFalse, nullptr},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE, ValueForm::TrueFalse, nullptr},
    {"FOGCOLOR", D3DRS_FOGCOLOR, ValueForm::DecOrHex, nullptr},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE, ValueForm::Keyword, FogModes},
    {"FOGSTART", D3DRS_FOGSTART, ValueForm::Float, nullptr},
    {"FOGEND", D3DRS_FOGEND, ValueForm::Float, nullptr},
    {"FOGDENSITY", D3DRS_FOGDENSITY, ValueForm::Float, nullptr},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE, ValueForm::TrueFalse, nullptr},
    {"STENCILENABLE", D3DRS_STENCILENABLE, ValueForm::TrueFalse, nullptr},
    {"STENCILFAIL", D3DRS_STENCILFAIL, ValueForm::Keyword, StencilOperations},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL, ValueForm::Keyword, StencilOperations},
    {"STENCILPASS", D3DRS_STENCILPASS, ValueForm::Keyword, StencilOperations},
    {"STENCILFUNC", D3DRS_STENCILFUNC, ValueForm::Keyword, CompareFunctions},
    {"STENCILREF", D3DRS_STENCILREF, ValueForm::DecOrHex, nullptr},
    {"STENCILMASK", D3DRS_STENCILMASK, ValueForm::DecOrHex, nullptr},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK, ValueForm::DecOrHex, nullptr},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR, ValueForm::DecOrHex, nullptr},
    {"WRAP0", D3DRS_WRAP0, ValueForm::DecOrHex, nullptr},
    {"WRAP1", D3DRS_WRAP1, ValueForm::DecOrHex, nullptr},
    {"WRAP2", D3DRS_WRAP2, ValueForm::DecOrHex, nullptr},
    {"WRAP3", D3DRS_WRAP3, ValueForm::DecOrHex, nullptr},
    {"WRAP4", D3DRS_WRAP4, ValueForm::DecOrHex, nullptr},
    {"WRAP5", D3DRS_WRAP5, ValueForm::DecOrHex, nullptr},
    {"WRAP6", D3DRS_WRAP6, ValueForm::DecOrHex, nullptr},
    {"WRAP7", D3DRS_WRAP7, ValueForm::DecOrHex, nullptr},
    {"CLIPPING", D3DRS_CLIPPING, ValueForm::TrueFalse, nullptr},
    {"LIGHTING", D3DRS_LIGHTING, ValueForm::TrueFalse, nullptr},
    {"AMBIENT", D3DRS_AMBIENT, ValueForm::DecOrHex, nullptr},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE, ValueForm::Keyword, FogModes},
    {"COLORVERTEX", D3DRS_COLORVERTEX, ValueForm::TrueFalse, nullptr},
    {"LOCALVIEWER", D3DRS_LOCALVIEWER, ValueForm::TrueFalse, nullptr},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS, ValueForm::TrueFalse, nullptr},
    {"DIFFUSEMATERIALSOURCE", D3DRS_DIFFUSEMATERIALSOURCE, ValueForm::Keyword, MaterialSources},
    {"SPECULARMATERIALSOURCE", D3DRS_SPECULARMATERIALSOURCE, ValueForm::Keyword, MaterialSources},
    {"AMBIENTMATERIALSOURCE", D3DRS_AMBIENTMATERIALSOURCE, ValueForm::Keyword, MaterialSources},
    {"EMISSIVEMATERIALSOURCE", D3DRS_EMISSIVEMATERIALSOURCE, ValueForm::Keyword, MaterialSources},
    {"VERTEXBLEND", D3DRS_VERTEXBLEND, ValueForm::Keyword, VertexBlendFlags},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE, ValueForm::DecOrHex, nullptr},
    {"POINTSIZE", D3DRS_POINTSIZE, ValueForm::Float, nullptr},
    {"POINTSIZEMIN", D3DRS_POINTSIZE_MIN, ValueForm::Float, nullptr},
    {"POINTSPRITEENABLE", D3DRS_POINTSPRITEENABLE, ValueForm::TrueFalse, nullptr},
    {"POINTSCALEENABLE", D3DRS_POINTSCALEENABLE, ValueForm::TrueFalse, nullptr},
    {"POINTSCALEA", D3DRS_POINTSCALE_A, ValueForm::Float, nullptr},
    {"POINTSCALEB", D3DRS_POINTSCALE_B, ValueForm::Float, nullptr},
    {"POINTSCALEC", D3DRS_POINTSCALE_C, ValueForm::Float, nullptr},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, ValueForm::TrueFalse, nullptr},
    {"MULTISAMPLEMASK", D3DRS_MULTISAMPLEMASK, ValueForm::DecOrHex, nullptr},
    {"PATCHEDGESTYLE", D3DRS_PATCHEDGESTYLE, ValueForm::Keyword, PatchEdgeStyles},
    {"DEBUGMONITORTOKEN", D3DRS_DEBUGMONITORTOKEN, ValueForm::Keyword, DebugMonitorTokens},
    {"POINTSIZEMAX", D3DRS_POINTSIZE_MAX, ValueForm::Float, nullptr},
    {"INDEXEDVERTEXBLENDENABLE", D3DRS_INDEXEDVERTEXBLENDENABLE, ValueForm::TrueFalse, nullptr},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE, ValueForm::DecOrHex, nullptr},
    {"TWEENFACTOR", D3DRS_TWEENFACTOR, ValueForm::Float, nullptr},
    {"BLENDOP", D3DRS_BLENDOP, ValueForm::Keyword, BlendOperations},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS, ValueForm::Float, nullptr},
};

const KeywordTable& RenderStates()
{
    // The lambda fills the table once from kRenderStates, on the first call. A new render state
    // therefore needs only its row in that list.
    static const KeywordTable table = [] {
        KeywordTable built;
        for (const RenderStateEntry& entry : kRenderStates)
            built.emplace(entry.name, static_cast<DWORD>(entry.state));
        return built;
    }();
    return table;
}

StateForm RenderStateForm(DWORD state)
{
    // A plain search through the list. For "CullMode" with the value "ccw", FindRenderState has
    // given D3DRS_CULLMODE, this finds its row, and CullModes then turns the text into
    // D3DCULL_CCW.
    for (const RenderStateEntry& entry : kRenderStates)
    {
        if (static_cast<DWORD>(entry.state) == state)
            return {entry.form, entry.keywords ? &entry.keywords() : nullptr};
    }
    return {ValueForm::Keyword, nullptr};
}

// ---- Transforms -------------------------------------------------------------

const KeywordTable& Transforms()
{
    // World matrices have no keyword here, so a WORLD transform in a file is answered with the
    // list of these names.
    static const KeywordTable table = {
        {"VIEW", D3DTS_VIEW},         {"PROJECTION", D3DTS_PROJECTION}, {"TEXTURE0", D3DTS_TEXTURE0},
        {"TEXTURE1", D3DTS_TEXTURE1}, {"TEXTURE2", D3DTS_TEXTURE2},     {"TEXTURE3", D3DTS_TEXTURE3},
        {"TEXTURE4", D3DTS_TEXTURE4}, {"TEXTURE5", D3DTS_TEXTURE5},     {"TEXTURE6", D3DTS_TEXTURE6},
        {"TEXTURE7", D3DTS_TEXTURE7},
    };
    return table;
}

// ---- Values -----------------------------------------------------------------

DWORD ParseByForm(const StateForm& form, const std::string& text, std::string& expected)
{
    // Stays 0 when a reading fails, since the parsers write it only on success. The caller must
    // look at `expected`, as 0 is also a valid value.
    DWORD value = 0;
    switch (form.form)
    {
    case ValueForm::Keyword:
        // A state without a value form has no table; nothing names one.
        return form.keywords ? FindKeyword(*form.keywords, text, expected) : 0;
    case ValueForm::DecOrHex:
        if (!ParseDecOrHex(text, value))
            expected = kDecOrHexText;
        return value;
    case ValueForm::Float:
        if (!ParseFloatBits(text, value))
            expected = kFloatText;
        return value;
    case ValueForm::TrueFalse:
        if (!ParseTrueFalse(text, value))
            expected = kTrueFalseText;
        return value;
    case ValueForm::CoordinateIndex:
    {
        // The number is tried first, so "2" selects coordinate set 2. A text that does not start
        // as a number goes on to the generator keywords.
        if (ParseDecOrHex(text, value))
            return value;
        // Kept apart from `expected`, so that a miss can name both accepted forms and a keyword
        // hit leaves `expected` empty.
        std::string keys;
        value = FindKeyword(CoordinateGenerators(), text, keys);
        if (!keys.empty())
            expected = "Dec or Hex number or " + keys;
        return value;
    }
    }
    // Each form returns inside the switch; this line is there for a value outside the enumeration.
    return 0;
}
}  // namespace

// Joins the names in the order the table iterates, separated by commas. For a table with entries
// the text is not empty, and FindKeyword relies on that to signal a miss.
std::string KeywordList(const KeywordTable& table)
{
    std::string list;
    for (const auto& entry : table)
    {
        if (!list.empty())
            list += ", ";
        list += entry.first;
    }
    return list;
}

// The common lookup of the loader, blind to case but exact otherwise: "modulate2x" finds
// MODULATE2X, while a leading or trailing space makes it miss. On a hit `expected` is left as it
// was, so callers pass it in empty.
DWORD FindKeyword(const KeywordTable& table, const std::string& text, std::string& expected)
{
    const auto found = table.find(ToUpper(text));
    if (found != table.end())
        return found->second;
    expected = KeywordList(table);
    // 0 alone does not show a miss, because keywords such as DISABLE of the transform flags have
    // that value too.
    return 0;
}

// Base 0 picks the base from the prefix: "255" and "0xFF" both give 255, and "010" gives 8.
// Reading stops at the first character that does not fit, so "12abc" gives 12. Without a leading
// number the result is false and `value` is untouched.
bool ParseDecOrHex(const std::string& text, DWORD& value)
{
    // strtoll with base 0 reads exactly what a "%i" conversion reads; the wide
    // type keeps colours such as 0xFF808080 intact before the cut to 32 bits.
    const char* start = text.c_str();
    char* end = nullptr;
    // A 32-bit long, as on Windows, would stop at 0x7FFFFFFF and spoil colours with a high alpha.
    const long long read = std::strtoll(start, &end, 0);
    if (end == start)
        return false;
    // Keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF, a handy way to write a full mask.
    value = static_cast<DWORD>(static_cast<unsigned long long>(read));
    return true;
}

// Accepts what strtof accepts at the start of the text and ignores the rest. It returns false,
// with `value` untouched, when no number starts there.
bool ParseFloatBits(const std::string& text, DWORD& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const float read = std::strtof(start, &end);
    if (end == start)
        return false;
    // A numeric cast would not do: Direct3D reads these states as the bits of a float, and for 1.0
    // those are 0x3F800000, not 1.
    value = FloatToDWORD(read);
    return true;
}

// Only the two words count, in any case; "1" and "0" are refused. `value` is left alone on a
// refusal.
bool ParseTrueFalse(const std::string& text, DWORD& value)
{
    const std::string upper = ToUpper(text);
    if (upper == "TRUE")
        value = 1;
    else if (upper == "FALSE")
        value = 0;
    else
        return false;
    return true;
}

// Has the same signature as the other two state lookups, because ReadStateEntry takes them as
// plain function pointers.
DWORD FindTextureStageState(const std::string& text, std::string& expected)
{
    return FindKeyword(TextureStageStates(), text, expected);
}

DWORD FindSamplerState(const std::string& text, std::string& expected)
{
    return FindKeyword(SamplerStates(), text, expected);
}

DWORD FindRenderState(const std::string& text, std::string& expected)
{
    return FindKeyword(RenderStates(), text, expected);
}

DWORD FindTransform(const std::string& text, std::string& expected)
{
    return FindKeyword(Transforms(), text, expected);
}

// Expects a state that FindTextureStageState returned without filling `expected`. The state
// decides the form, so the same text may pass for one state and fail for another: "MODULATE" suits
// COLOROP but not COLORARG1.
DWORD ParseTextureStageValue(DWORD state, const std::string& text, std::string& expected)
{
    return ParseByForm(TextureStageForm(state), text, expected);
}

DWORD ParseSamplerValue(DWORD state, const std::string& text, std::string& expected)
{
    return ParseByForm(SamplerForm(state), text, expected);
}

// "TRUE" is read by way of the ZBufferTypes table for ZENABLE, but through ParseTrueFalse for
// ZWRITEENABLE; both give 1.
DWORD ParseRenderStateValue(DWORD state, const std::string& text, std::string& expected)
{
    return ParseByForm(RenderStateForm(state), text, expected);
}

// ---- Readers of the state entries of a pass ----------------------------------

namespace
{
// An absent attribute reads as an empty text; the messages then show nothing
// in its place.
std::string AttributeText(const TiXmlElement& element, const char* name)
{
    // The reader returns null for an absent attribute, and a std::string must not be built from
    // null.
    const char* value = element.Attribute(name);
    return value ? std::string(value) : std::string();
}

// For the value "maybe" of a TRUE or FALSE state this gives "Error: Find: maybe; expected: TRUE or
// FALSE."
std::string FindError(const std::string& found, const std::string& expected)
{
    return "Error: Find: " + found + "; expected: " + expected + ".";
}
}  // namespace

// Entries are handled in file order, and elements with other names are passed over. A Disabled
// child ends the reading at once: what stood before it stays in the pass, what follows is ignored.
void EffectLoader::ReadStage(const TiXmlElement& element, DWORD stage)
{
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        if (NameIs(*child, "TextureStageState"))
            ReadTextureStageState(*child, stage);
        else if (NameIs(*child, "Texture"))
            ReadTexture(*child, stage);
        else if (NameIs(*child, "SamplerState"))
            ReadSamplerState(*child, stage);
        else if (NameIs(*child, "Disabled"))
            return;
    }
}

// The shared path of the three state readers: look up the state, then take the value either as a
// variable reference or as a literal, and hand the result to `addEntry`. Each error adds a message
// and drops this entry alone, so the rest of the pass is still read.
template <class AddEntry>
void EffectLoader::ReadStateEntry(const TiXmlElement& element, DWORD (*findState)(const std::string&, std::string&),
                                  DWORD (*parseValue)(DWORD, const std::string&, std::string&), AddEntry addEntry)
{
    const std::string stateText = AttributeText(element, "State");
    const std::string valueText = AttributeText(element, "Value");
    std::string expected;
    const DWORD state = findState(stateText, expected);
    if (!expected.empty())
    {
        AddMessage(FindError(stateText, expected));
        return;
    }
    std::string name;
    if (ParseVariableReference(valueText, name))
    {
        // The literal value is 0 here because the variable is to supply the real one. Its text is
        // not checked against the form of the state.
        addEntry(state, 0, DeclareReference(name));
        return;
    }
    // `expected` is known to be empty at this point, as the state lookup succeeded, so it can
    // serve again for the value.
    const DWORD value = parseValue(state, valueText, expected);
    if (!expected.empty())
    {
        AddMessage(FindError(valueText, expected));
        return;
    }
    // An empty pointer marks the entry as a fixed value.
    addEntry(state, value, EffectVariablePtr());
}

// With the State "ColorOp" and the Value "Modulate", the pass receives the given stage,
// D3DTSS_COLOROP, D3DTOP_MODULATE and no variable.
void EffectLoader::ReadTextureStageState(const TiXmlElement& element, DWORD stage)
{
    // The callback runs before ReadStateEntry returns, so capturing `this` and the stage is
    // enough. It restores the Direct3D type that the common DWORD signature leaves out.
    ReadStateEntry(element, FindTextureStageState, ParseTextureStageValue,
                   [this, stage](DWORD state, DWORD value, const EffectVariablePtr& variable) {
                       m_pass.AddTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value,
                                                   variable);
                   });
}

void EffectLoader::ReadSamplerState(const TiXmlElement& element, DWORD stage)
{
    ReadStateEntry(element, FindSamplerState, ParseSamplerValue,
                   [this, stage](DWORD state, DWORD value, const EffectVariablePtr& variable) {
                       m_pass.AddSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(state), value, variable);
                   });
}

// Render states belong to the whole pass, so there is no stage to capture.
void EffectLoader::ReadRenderState(const TiXmlElement& element)
{
    ReadStateEntry(element, FindRenderState, ParseRenderStateValue,
                   [this](DWORD state, DWORD value, const EffectVariablePtr& variable) {
                       m_pass.AddRenderState(static_cast<D3DRENDERSTATETYPE>(state), value, variable);
                   });
}

// A texture can be given only through a variable; there is no literal form, and other text costs a
// message and leaves the stage without this texture.
void EffectLoader::ReadTexture(const TiXmlElement& element, DWORD stage)
{
    const std::string valueText = AttributeText(element, "Value");
    std::string name;
    if (!ParseVariableReference(valueText, name))
    {
        AddMessage("Warning: Texture value is not a variable(\"" + valueText + "\").");
        return;
    }
    m_pass.AddTexture(stage, DeclareReference(name));
    // MakePixelShaderDeclarations turns this entry into a sampler line for register s<stage>. The
    // list is read when the pixel shader code is built, so the Texture must come before that Code
    // element for the HLSL to know its name.
    m_samplerDeclarations.push_back({stage, name});
}

// Checks the state first, then the value. ReadStateEntry does not fit here, because a matrix has
// no literal form and a plain value must be refused.
void EffectLoader::ReadTransform(const TiXmlElement& element)
{
    const std::string stateText = AttributeText(element, "State");
    const std::string valueText = AttributeText(element, "Value");
    std::string expected;
    const DWORD transform = FindTransform(stateText, expected);
    if (!expected.empty())
    {
        AddMessage("Error: Find " + stateText + "; Expected: " + expected + "\n");
        return;
    }
    std::string name;
    if (!ParseVariableReference(valueText, name))
    {
        AddMessage("Transformation value must be variable\n");
        return;
    }
    // The value of the matrix is not read here: the pass gets the transform state together with
    // the variable that stands for it.
    m_pass.AddTransform(static_cast<D3DTRANSFORMSTATETYPE>(transform), DeclareReference(name));
}
