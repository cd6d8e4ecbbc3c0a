// Texels of locked surfaces and textures: the bit layouts of the formats,
// single texels, copies, fills and alpha taken from colour.
//
// Index of this file:
//   Format layouts
//   Channels of a texel word
//   Locked surfaces and whole-surface walks
//   Single texels
//   Copies
//   Fills and alpha
#include "Graphics/Images/TexelAccess.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// ---- Format layouts ---------------------------------------------------------

namespace
{
// A channel's bit field inside the little-endian texel word; 0 bits: absent.
struct TexelField
{
    unsigned shift;
    // Must stay below 32, or the shift in Max() is undefined; the widest field in the tables below
    // has 8 bits.
    unsigned bits;

    bool Present() const { return bits != 0; }
    // The largest value the field holds, which is also its mask before shifting: 5 bits give 31.
    std::uint32_t Max() const { return (1u << bits) - 1u; }
};

// Describes where the channels sit in one texel. The initialisers below follow the member order:
// bytes, red, green, blue, alpha, each field as shift and width.
struct TexelLayout
{
    UINT bytes;
    TexelField red;
    TexelField green;
    TexelField blue;
    TexelField alpha;
};

constexpr TexelField kNone = {0, 0};
// Also used for X8R8G8B8, so the unused top byte of that format is read and written as if it were
// alpha.
constexpr TexelLayout kA8R8G8B8 = {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}};
constexpr TexelLayout kR8G8B8 = {3, {16, 8}, {8, 8}, {0, 8}, kNone};
constexpr TexelLayout kR5G6B5 = {2, {11, 5}, {5, 6}, {0, 5}, kNone};
constexpr TexelLayout kA1R5G5B5 = {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}};
constexpr TexelLayout kA4R4G4B4 = {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}};
constexpr TexelLayout kA8R3G3B2 = {2, {5, 3}, {2, 3}, {0, 2}, {8, 8}};
// The two bump components take the places of red and green and are handled as plain unsigned
// fields. Blue is absent, so it reads as 0 and writes to it are dropped.
constexpr TexelLayout kV8U8 = {2, {0, 8}, {8, 8}, kNone, kNone};
// As above, with the 6-bit luminance in the place of blue.
constexpr TexelLayout kL6V5U5 = {2, {0, 5}, {5, 5}, {10, 6}, kNone};

// Null means the format is not supported, which includes the compressed ones. Adding a case here,
// with its layout, is enough for the reads, writes, copies and fills below, since they take their
// layout from this function.
const TexelLayout* FindLayout(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return &kA8R8G8B8;
    case D3DFMT_R8G8B8:
        return &kR8G8B8;
    case D3DFMT_R5G6B5:
        return &kR5G6B5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return &kA1R5G5B5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return &kA4R4G4B4;
    case D3DFMT_A8R3G3B2:
        return &kA8R3G3B2;
    case D3DFMT_V8U8:
        return &kV8U8;
    case D3DFMT_L6V5U5:
        return &kL6V5U5;
    default:
        return nullptr;
    }
}

// Lets CopyTextureTexels report a compressed source with its own message before the general format
// check.
bool IsCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

// ---- Channels of a texel word -----------------------------------------------

// The x87 unit may keep a product in extended precision, where 255 x (255/255)
// can come out as 254.99999 and truncate one short of what single precision
// gives. A store rounds it.
inline float Single(float value)
{
#if defined(__i386__) && !defined(__SSE2_MATH__)
    // The volatile store forces the value out of the x87 register and so rounds it to single
    // precision.
    volatile float stored = value;
    return stored;
#else
    return value;
#endif
}

// Put together byte by byte, so 3-byte texels and unaligned addresses work too. The bytes 10 20 30
// (hex) give 0x302010. At most 4 bytes fit the word.
std::uint32_t LoadWord(const BYTE* texel, UINT bytes)
{
    std::uint32_t word = 0;
    for (UINT i = 0; i < bytes; ++i)
        word |= static_cast<std::uint32_t>(texel[i]) << (8 * i);
    return word;
}

// Writes exactly the texel's own bytes, so with 3-byte texels the next one is not touched.
void StoreWord(BYTE* texel, UINT bytes, std::uint32_t word)
{
    for (UINT i = 0; i < bytes; ++i)
        texel[i] = static_cast<BYTE>(word >> (8 * i));
}

// Scales the field to 0..1: 16 in a 5-bit field gives 16/31, about 0.516. An absent channel reads
// as 0, so a format without alpha gives alpha 0, not 1.
float ReadField(std::uint32_t word, TexelField field)
{
    if (!field.Present())
        return 0.0f;
    return static_cast<float>((word >> field.shift) & field.Max()) / static_cast<float>(field.Max());
}

// truncate(max x value) wrapped into the field. Products beyond the range of
// a 32-bit integer (and NaN) have no defined truncation; they store 0.
std::uint32_t FieldBits(float value, TexelField field)
{
    // Values outside 0..1 are not clamped. In a 5-bit field 1.0 gives 31, but 2.0 gives 62, which
    // wraps to 30, and -1.0 gives -31, which wraps to 1.
    const float product = Single(static_cast<float>(field.Max()) * value);
    // Written as a negated "less than" because comparisons with NaN are false, so NaN takes this
    // branch as well.
    if (!(std::fabs(product) < 2147483648.0f))
        return 0;
    // Goes through a signed integer because converting a negative float straight to unsigned is
    // undefined.
    const auto truncated = static_cast<std::int32_t>(product);
    return static_cast<std::uint32_t>(truncated) & field.Max();
}

std::uint32_t WriteField(std::uint32_t word, TexelField field, float value)
{
    if (!field.Present())
        return word;
    // Only this field's bits are cleared, so the other channels and unused bits in the word
    // survive.
    const std::uint32_t mask = field.Max() << field.shift;
    return (word & ~mask) | (FieldBits(value, field) << field.shift);
}

// Sets all four components, so the caller need not initialise the colour.
void ReadColour(const BYTE* texel, const TexelLayout& layout, D3DXCOLOR& colour)
{
    const std::uint32_t word = LoadWord(texel, layout.bytes);
    colour.r = ReadField(word, layout.red);
    colour.g = ReadField(word, layout.green);
    colour.b = ReadField(word, layout.blue);
    colour.a = ReadField(word, layout.alpha);
}

// Reads the texel before writing it, so alpha and unused bits stay. Map::JoinWithCompanion relies
// on this to keep a texture's own alpha.
void WriteColour(BYTE* texel, const TexelLayout& layout, float red, float green, float blue)
{
    std::uint32_t word = LoadWord(texel, layout.bytes);
    word = WriteField(word, layout.red, red);
    word = WriteField(word, layout.green, green);
    word = WriteField(word, layout.blue, blue);
    StoreWord(texel, layout.bytes, word);
}

void WriteAlpha(BYTE* texel, const TexelLayout& layout, float alpha)
{
    if (!layout.alpha.Present())
        return;
    StoreWord(texel, layout.bytes, WriteField(LoadWord(texel, layout.bytes), layout.alpha, alpha));
}

void WriteColourAndAlpha(BYTE* texel, const TexelLayout& layout, float red, float green, float blue, float alpha)
{
    // The two steps can follow each other because WriteAlpha loads the texel again and so keeps
    // the colour just stored.
    WriteColour(texel, layout, red, green, blue);
    WriteAlpha(texel, layout, alpha);
}

// The action, "read" or "write", only completes the log message. Callers must stop on null.
const TexelLayout* LayoutOrLog(D3DFORMAT format, const char* action)
{
    const TexelLayout* layout = FindLayout(format);
    if (!layout)
        LogPrintf(GetMainLog(), "FAILED to %s texels: format %u is not supported!\n", action,
                  static_cast<unsigned>(format));
    return layout;
}

// ---- Locked surfaces and whole-surface walks --------------------------------

// A whole surface or texture level locked with no flags for as long as the
// object lives; a failed lock unlocks nothing.
class ScopedTexelLock
{
public:
    // The surface must not be null. Flags of 0 allow both reading and writing, which the
    // alpha-from-colour walk needs.
    explicit ScopedTexelLock(IDirect3DSurface9* surface) : m_surface(surface)
    {
        m_result = surface->LockRect(&m_rect, nullptr, 0);
    }
    ScopedTexelLock(IDirect3DTexture9* texture, UINT level) : m_texture(texture), m_level(level)
    {
        m_result = texture->LockRect(level, &m_rect, nullptr, 0);
    }
    // Exactly one of the two pointers is set by the constructors, and it tells which kind of
    // unlock is due.
    ~ScopedTexelLock()
    {
        if (FAILED(m_result))
            return;
        if (m_surface)
            m_surface->UnlockRect();
        else
            m_texture->UnlockRect(m_level);
    }
    // A copy would unlock the same surface a second time.
    ScopedTexelLock(const ScopedTexelLock&) = delete;
    ScopedTexelLock& operator=(const ScopedTexelLock&) = delete;

    HRESULT Result() const { return m_result; }
    bool Locked() const { return SUCCEEDED(m_result); }
    // Valid only while Locked() is true, since after a failed lock there is no usable memory
    // behind m_rect. Rows are found by Pitch, not by width, as rows may be padded.
    BYTE* Row(UINT y) const
    {
        return static_cast<BYTE*>(m_rect.pBits) + static_cast<std::ptrdiff_t>(y) * m_rect.Pitch;
    }

private:
    IDirect3DSurface9* m_surface = nullptr;
    IDirect3DTexture9* m_texture = nullptr;
    UINT m_level = 0;
    D3DLOCKED_RECT m_rect = {};
    HRESULT m_result = E_FAIL;
};

// Calls visit(texel, x, y) for every texel, x outer and y inner.
template <class Visit>
void ForEachTexel(const ScopedTexelLock& lock, const TexelLayout& layout, UINT width, UINT height, Visit&& visit)
{
    // The order is visible to the callback passed to FillTextureFromFunction: it sees a whole
    // column before the next x.
    for (UINT x = 0; x < width; ++x)
        for (UINT y = 0; y < height; ++y)
            visit(lock.Row(y) + static_cast<std::size_t>(x) * layout.bytes, x, y);
}

// The grid is indexed [x][y], so its outer size is the width and each column is checked for the
// height, as columns may differ in length. A larger grid is accepted and its surplus ignored.
bool GridCovers(const TexelVectorGrid& grid, UINT width, UINT height)
{
    if (grid.size() < width)
        return false;
    for (UINT x = 0; x < width; ++x)
        if (grid[x].size() < height)
            return false;
    return true;
}

bool GridCoversOrLog(const TexelVectorGrid& grid, UINT width, UINT height)
{
    if (GridCovers(grid, width, height))
        return true;
    LogPrintf(GetMainLog(), "FAILED to fill texels: the colour grid is smaller than %ux%u!\n", width, height);
    return false;
}

// The caller must have checked the grid with GridCoversOrLog, as no index is tested here. Alpha is
// set to the mean of the three colour values.
void FillFromGrid(const ScopedTexelLock& lock, const TexelLayout& layout, UINT width, UINT height,
                  const TexelVectorGrid& grid)
{
    ForEachTexel(lock, layout, width, height, [&](BYTE* texel, UINT x, UINT y) {
        const D3DXVECTOR3& c = grid[x][y];
        WriteColourAndAlpha(texel, layout, c.x, c.y, c.z, TexelColourMean(c.x, c.y, c.z));
    });
}

void AlphaFromColour(const ScopedTexelLock& lock, const TexelLayout& layout, UINT width, UINT height)
{
    // The mean is taken from the colour as stored in the texel. In an 8-bit format a pure red of
    // 255, 0, 0 gets the mean 1/3 and so alpha 85. The colour bits are not changed.
    ForEachTexel(lock, layout, width, height, [&](BYTE* texel, UINT, UINT) {
        D3DXCOLOR colour;
        ReadColour(texel, layout, colour);
        WriteAlpha(texel, layout, TexelColourMean(colour.r, colour.g, colour.b));
    });
}

// Copies the common rectangle of two surfaces whose formats are known to be
// supported; true when both locked and the sizes are equal.
bool CopyTexels(IDirect3DSurface9* destination, const D3DSURFACE_DESC& destinationDesc, IDirect3DSurface9* source,
                const D3DSURFACE_DESC& sourceDesc)
{
    // Dereferenced without a test: both callers run FormatsCopyable on these formats first.
    const TexelLayout& to = *FindLayout(destinationDesc.Format);
    const TexelLayout& from = *FindLayout(sourceDesc.Format);
    const UINT rows = std::min(destinationDesc.Height, sourceDesc.Height);
    const UINT columns = std::min(destinationDesc.Width, sourceDesc.Width);

    ScopedTexelLock destinationLock(destination);
    if (!destinationLock.Locked())
    {
        LogPrintf(GetMainLog(), "FAILED to lock destination texture!\n");
        return false;
    }
    // If this lock fails, the destination's lock is released by its destructor on the way out.
    ScopedTexelLock sourceLock(source);
    if (!sourceLock.Locked())
    {
        LogPrintf(GetMainLog(), "FAILED to lock source texture!\n");
        return false;
    }
    for (UINT y = 0; y < rows; ++y)
    {
        const BYTE* sourceRow = sourceLock.Row(y);
        BYTE* destinationRow = destinationLock.Row(y);
        for (UINT x = 0; x < columns; ++x)
        {
            D3DXCOLOR colour(0.0f, 0.0f, 0.0f, 0.0f);
            ReadColour(sourceRow + static_cast<std::size_t>(x) * from.bytes, from, colour);
            // Colours pass through 0..1 floats, which converts between field widths: 31 of 5 bits
            // becomes 255 of 8. The source's alpha is read but not handed on, so the destination
            // keeps its own.
            WriteColour(destinationRow + static_cast<std::size_t>(x) * to.bytes, to, colour.r, colour.g, colour.b);
        }
    }
    // Different sizes give false even though the common rectangle, starting at the top left, has
    // been copied.
    return destinationDesc.Width == sourceDesc.Width && destinationDesc.Height == sourceDesc.Height;
}

bool FormatsCopyable(D3DFORMAT destination, D3DFORMAT source)
{
    // The source is tested first and && stops there, so an unsupported pair logs one message, not
    // two.
    return LayoutOrLog(source, "read") && LayoutOrLog(destination, "write");
}

// Copies one level through its surfaces. False covers a level that could not be opened, described
// or locked, as well as one that was copied only in part.
bool CopyTextureLevel(IDirect3DTexture9* destination, IDirect3DTexture9* source, UINT level)
{
    IDirect3DSurface9* destinationSurface = nullptr;
    IDirect3DSurface9* sourceSurface = nullptr;
    bool copied = false;
    if (SUCCEEDED(destination->GetSurfaceLevel(level, &destinationSurface)) &&
        SUCCEEDED(source->GetSurfaceLevel(level, &sourceSurface)))
    {
        D3DSURFACE_DESC destinationDesc;
        D3DSURFACE_DESC sourceDesc;
        if (SUCCEEDED(destinationSurface->GetDesc(&destinationDesc)) && SUCCEEDED(sourceSurface->GetDesc(&sourceDesc)) &&
            FormatsCopyable(destinationDesc.Format, sourceDesc.Format))
            copied = CopyTexels(destinationSurface, destinationDesc, sourceSurface, sourceDesc);
    }
    // GetSurfaceLevel adds a reference, so each surface obtained is released here on success and
    // failure alike. The source is still null if the destination's call failed.
    if (sourceSurface)
        sourceSurface->Release();
    if (destinationSurface)
        destinationSurface->Release();
    return copied;
}

// The format a texture's fills use: that of level 0.
const TexelLayout* TextureLayoutOrLog(IDirect3DTexture9* texture, D3DSURFACE_DESC& levelZero)
{
    // The description is also handed back, because FillTextureFromVectors checks its grid against
    // the size of level 0.
    if (FAILED(texture->GetLevelDesc(0, &levelZero)))
        return nullptr;
    return LayoutOrLog(levelZero.Format, "write");
}

// The description and texel layout of a surface to write texels in; the
// failure to report when its texels cannot be written.
HRESULT DescribeWritableSurface(IDirect3DSurface9* surface, D3DSURFACE_DESC& desc, const TexelLayout*& layout)
{
    // The null test lives here, so the surface fills and SetSurfaceAlphaFromColor need none of
    // their own. When the result is a success, layout is not null.
    if (!surface)
        return E_POINTER;
    const HRESULT described = surface->GetDesc(&desc);
    if (FAILED(described))
        return described;
    layout = LayoutOrLog(desc.Format, "write");
    return layout ? S_OK : D3DERR_WRONGTEXTUREFORMAT;
}

// Calls fill(lock) while the whole surface is locked; the lock's result.
template <class Fill>
HRESULT WithSurfaceLocked(IDirect3DSurface9* surface, Fill&& fill)
{
    // The fill is not called when the lock fails, and the caller gets that failure code. The
    // result is read before the destructor unlocks.
    ScopedTexelLock lock(surface);
    if (lock.Locked())
        fill(lock);
    return lock.Result();
}

// Calls fill(lock, width, height, level) for every level that locks.
template <class Fill>
void ForEachTextureLevel(IDirect3DTexture9* texture, Fill&& fill)
{
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        // A level that cannot be described or locked is skipped without a report, and the others
        // are still filled.
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        ScopedTexelLock lock(texture, level);
        if (lock.Locked())
            fill(lock, desc.Width, desc.Height, static_cast<UINT>(level));
    }
}
} // namespace

// ---- Single texels ----------------------------------------------------------

bool IsTexelFormatSupported(D3DFORMAT format)
{
    return FindLayout(format) != nullptr;
}

// Bytes per texel, or 0 for an unsupported format, so test the result before dividing by it.
UINT TexelSize(D3DFORMAT format)
{
    const TexelLayout* layout = FindLayout(format);
    return layout ? layout->bytes : 0;
}

// The row must point into locked memory and x must lie inside it; neither is checked. On false the
// colour is left as it was.
bool ReadTexel(const void* row, D3DFORMAT format, UINT x, D3DXCOLOR& colour)
{
    const TexelLayout* layout = FindLayout(format);
    if (!layout)
        return false;
    ReadColour(static_cast<const BYTE*>(row) + static_cast<std::size_t>(x) * layout->bytes, *layout, colour);
    return true;
}

// The alpha in the given colour is ignored and the texel's alpha stays. Use WriteTexelAlpha to
// change it.
bool WriteTexel(void* row, D3DFORMAT format, UINT x, const D3DXCOLOR& colour)
{
    const TexelLayout* layout = FindLayout(format);
    if (!layout)
        return false;
    WriteColour(static_cast<BYTE*>(row) + static_cast<std::size_t>(x) * layout->bytes, *layout, colour.r, colour.g,
                colour.b);
    return true;
}

bool WriteTexelAlpha(void* row, D3DFORMAT format, UINT x, float alpha)
{
    const TexelLayout* layout = FindLayout(format);
    if (!layout)
        return false;
    // For a supported format without alpha this writes nothing, and the result is still true.
    WriteAlpha(static_cast<BYTE*>(row) + static_cast<std::size_t>(x) * layout->bytes, *layout, alpha);
    return true;
}

// Rounds to single precision after each step, so builds with and without x87 agree. White gives 3
// x 0.33333334, which rounds to exactly 1.0 and so fills an alpha field completely.
float TexelColourMean(float red, float green, float blue)
{
    return Single(Single(Single(red + green) + blue) * 0.33333334f);
}

// ---- Copies -----------------------------------------------------------------

bool CopySurfaceTexels(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC destinationDesc;
    D3DSURFACE_DESC sourceDesc;
    if (FAILED(destination->GetDesc(&destinationDesc)) || FAILED(source->GetDesc(&sourceDesc)))
        return false;
    if (!FormatsCopyable(destinationDesc.Format, sourceDesc.Format))
        return false;
    return CopyTexels(destination, destinationDesc, source, sourceDesc);
}

// Copies red, green and blue of the levels both textures have, converting between formats and
// keeping the destination's alpha. True only if the level counts match and each level was copied
// in full.
bool CopyTextureTexels(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC sourceDesc;
    D3DSURFACE_DESC destinationDesc;
    if (FAILED(source->GetLevelDesc(0, &sourceDesc)) || FAILED(destination->GetLevelDesc(0, &destinationDesc)))
        return false;
    // Only the source is tested here; a compressed destination has no layout and is refused by the
    // next check.
    if (IsCompressed(sourceDesc.Format))
    {
        LogPrintf(GetMainLog(), "FAILED to read info from DXT texture!\n");
        return false;
    }
    // Refused once here, so an unsupported pair logs one line, not one a level.
    if (!FormatsCopyable(destinationDesc.Format, sourceDesc.Format))
        return false;

    const DWORD destinationLevels = destination->GetLevelCount();
    const DWORD sourceLevels = source->GetLevelCount();
    // A different number of levels already makes the result false, yet the shared levels are still
    // copied.
    bool result = destinationLevels == sourceLevels;
    const DWORD levels = std::min(destinationLevels, sourceLevels);
    // A failed level does not end the loop, so the others still receive their colours.
    for (DWORD level = 0; level < levels; ++level)
        if (!CopyTextureLevel(destination, source, static_cast<UINT>(level)))
            result = false;
    return result;
}

// ---- Fills and alpha --------------------------------------------------------

HRESULT FillSurface(IDirect3DSurface9* surface, const D3DXCOLOR& colour)
{
    D3DSURFACE_DESC desc;
    const TexelLayout* layout = nullptr;
    // After this check the layout is not null, which the lambda below depends on.
    const HRESULT described = DescribeWritableSurface(surface, desc, layout);
    if (FAILED(described))
        return described;
    return WithSurfaceLocked(surface, [&](const ScopedTexelLock& lock) {
        ForEachTexel(lock, *layout, desc.Width, desc.Height, [&](BYTE* texel, UINT, UINT) {
            // Here alpha comes from the given colour, unlike in the grid and function fills, which
            // use the mean of the colours.
            WriteColourAndAlpha(texel, *layout, colour.r, colour.g, colour.b, colour.a);
        });
    });
}

HRESULT FillSurfaceFromVectors(IDirect3DSurface9* surface, const TexelVectorGrid& grid)
{
    D3DSURFACE_DESC desc;
    const TexelLayout* layout = nullptr;
    const HRESULT described = DescribeWritableSurface(surface, desc, layout);
    if (FAILED(described))
        return described;
    // Checked before locking, so a grid that is too small leaves the surface unchanged.
    if (!GridCoversOrLog(grid, desc.Width, desc.Height))
        return E_INVALIDARG;
    return WithSurfaceLocked(surface, [&](const ScopedTexelLock& lock) {
        FillFromGrid(lock, *layout, desc.Width, desc.Height, grid);
    });
}

void FillTextureFromVectors(IDirect3DTexture9* texture, const TexelVectorGrid& grid)
{
    if (!texture)
        return;
    D3DSURFACE_DESC levelZero;
    const TexelLayout* layout = TextureLayoutOrLog(texture, levelZero);
    // Every level reads the same grid, and no level is larger than level 0.
    if (!layout || !GridCoversOrLog(grid, levelZero.Width, levelZero.Height))
        return;
    // Smaller levels are not scaled from the grid but take its corner from [0][0]: with a 4x4
    // level 0, the 2x2 level reads columns 0-1 and rows 0-1.
    ForEachTextureLevel(texture, [&](const ScopedTexelLock& lock, UINT width, UINT height, UINT) {
        FillFromGrid(lock, *layout, width, height, grid);
    });
}

void FillTextureFromFunction(IDirect3DTexture9* texture, const TexelFunction& function)
{
    if (!texture)
        return;
    D3DSURFACE_DESC levelZero;
    const TexelLayout* layout = TextureLayoutOrLog(texture, levelZero);
    if (!layout)
        return;
    ForEachTextureLevel(texture, [&](const ScopedTexelLock& lock, UINT width, UINT height, UINT level) {
        ForEachTexel(lock, *layout, width, height, [&](BYTE* texel, UINT x, UINT y) {
            // Called once per texel with the level and coordinates within that level, so the
            // function must allow for the smaller sizes itself. The alpha it returns is replaced
            // by the mean of its colours.
            const D3DXCOLOR c = function(level, x, y);
            WriteColourAndAlpha(texel, *layout, c.r, c.g, c.b, TexelColourMean(c.r, c.g, c.b));
        });
    });
}

void SetSurfaceAlphaFromColor(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    const TexelLayout* layout = nullptr;
    // The order of the tests matters: layout is set only when the first one succeeds. A format
    // without alpha leaves before the surface is locked, as there would be nothing to write.
    if (FAILED(DescribeWritableSurface(surface, desc, layout)) || !layout->alpha.Present())
        return;
    WithSurfaceLocked(surface, [&](const ScopedTexelLock& lock) {
        AlphaFromColour(lock, *layout, desc.Width, desc.Height);
    });
}

void SetTextureAlphaFromColor(IDirect3DTexture9* texture)
{
    if (!texture)
        return;
    D3DSURFACE_DESC levelZero;
    const TexelLayout* layout = TextureLayoutOrLog(texture, levelZero);
    // Without an alpha field the walk would change nothing, so no level is locked.
    if (!layout || !layout->alpha.Present())
        return;
    ForEachTextureLevel(texture, [&](const ScopedTexelLock& lock, UINT width, UINT height, UINT) {
        AlphaFromColour(lock, *layout, width, height);
    });
}
