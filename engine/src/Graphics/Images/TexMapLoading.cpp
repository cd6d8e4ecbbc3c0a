// Filling texture maps from the scene pack and loading their textures, per
// map kind.
#include "Graphics/DeviceState/RenderStateManager.h"
#include "Graphics/DeviceState/ResourceManager.h"
#include "Graphics/Images/SceneTextures.h"
#include "Graphics/Images/TexMap.h"
#include "Graphics/Images/TexelAccess.h"
#include "Graphics/Images/TextureLoading.h"
#include "Scene/Scene.pb.h"
#include "Storage/Storage.h"
#include "Utils/DXErrors.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
// Image bytes found for one texture name: the pack's own, or a mapped file of
// the main storage that goes back to the storage with this object.
class ImageBytes
{
public:
    // The pack is searched first and the storage is opened only when the pack has no image under
    // this name. The pack's bytes are pointed at, not copied, so the images map must outlive this
    // object.
    ImageBytes(const std::string& name, const TextureImageMap& images)
    {
        const auto embedded = images.find(name);
        if (embedded != images.end() && embedded->second)
        {
            const std::string& data = embedded->second->data();
            m_bytes = data.data();
            m_length = static_cast<UINT>(data.size());
            // Leaving here keeps m_file null, and that tells the destructor there is nothing to
            // give back.
            return;
        }
        m_storage = Storage::CMainStorage::Instance();
        m_file = m_storage->Open(name.c_str());
        if (!m_file)
            return;
        m_length = m_file->GetSize();
        m_bytes = m_file->Map(m_length);
        // A failed mapping must not leave a length beside a null pointer, or a reader would trust
        // it.
        if (!m_bytes)
            m_length = 0;
    }
    // The file is unmapped before it is closed, so a pointer taken from Bytes() ends with this
    // object when it came from the storage.
    ~ImageBytes()
    {
        if (!m_file)
            return;
        m_file->Unmap();
        m_storage->Close(m_file);
    }
    // A copy would hold the same file pointer, and both destructors would unmap and close it.
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;

    // An opened file counts as found even if it could not be mapped. Bytes() is then null and
    // Length() is 0.
    bool Found() const { return m_bytes != nullptr || m_file != nullptr; }
    const void* Bytes() const { return m_bytes; }
    UINT Length() const { return m_length; }

private:
    const void* m_bytes = nullptr;
    UINT m_length = 0;
    Storage::IStorage* m_storage = nullptr;
    Storage::IStorageFile* m_file = nullptr;
};

// Whole mip levels between the pack's width and the requested one.
UINT LevelsToDrop(int packWidth, UINT width)
{
    // A width of 0 means none was requested, and it must not reach the division below.
    if (width == 0 || packWidth <= 0)
        return 0;
    // The integer division comes first: 1024 against 256 gives 4 and drops 2 levels, while 1024
    // against 300 gives 3, whose logarithm of about 1.58 is floored to 1. A requested width above
    // the pack's gives 0 and drops none, which also keeps zero away from log2.
    const UINT ratio = static_cast<UINT>(packWidth) / width;
    return ratio <= 1 ? 0 : static_cast<UINT>(std::floor(std::log2(static_cast<double>(ratio))));
}

IDirect3DDevice9* DeviceOf(CSceneTextures* scene)
{
    // Maps can be set up without a scene, and the render state manager's device serves them.
    return scene ? scene->GetDevice() : CRenderStateManager::Instance()->GetDevice();
}

// Images of other kinds than these carry no alpha: it is built from their colours.
bool IsImageWithAlpha(const std::string& extension)
{
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// Loads the texture, then derives its alpha from its colours if the image kind has none of its
// own. The alpha step needs the finished texture, so a failed load skips it and returns null.
IDirect3DTexture9* LoadWithAlpha(const void* bytes, UINT length, const TextureLoadRequest& request, UINT mipLevels,
                                 D3DFORMAT format, bool colourKeyed)
{
    IDirect3DTexture9* texture = LoadTextureFromMemory(bytes, length, request, mipLevels, format);
    if (texture && !IsImageWithAlpha(TextureNameExtension(request.name)))
        BuildAlphaFromColor(texture, colourKeyed);
    return texture;
}
}  // namespace

// ---- Filling from the scene pack ---------------------------------------------------------------

void Map::SetupFromScene(const ScenePack::TextureMap& entry, const TextureImageMap& images, CSceneTextures* scene,
                         const std::string& prefix)
{
    m_changed = true;
    // The name must be set before the loop, because EnvironmentMap::Load registers its cube under
    // m_name. An entry without textures gets the placeholder name and the loop below does not run.
    m_name = entry.texture_size() > 0 ? prefix + entry.texture(0) : std::string("Unloaded");
    const int type = GetType();
    // The whole word is kept because DiffuseAlphaMap::Load later tests its bit 0, so it has to be
    // stored before any Load call.
    m_addressWord = static_cast<uint16_t>(entry.addressmodes());
    // Bits 2-3 give U and bits 4-5 give V, each moved from 0-3 to 1-4. A word of 0x24 has 1 in the
    // first pair and 2 in the second, so U becomes 2 and V becomes 3.
    m_addressU = ((m_addressWord >> 2) & 3) + 1;
    m_addressV = ((m_addressWord >> 4) & 3) + 1;
    m_channel = static_cast<uint16_t>(entry.texcoordchannel());
    m_loaded = false;

    const int count = entry.texture_size();
    for (int i = 0; i < count; ++i)
    {
        const std::string& name = entry.texture(i);
        // Zero stands for a size the entry does not state, and LevelsToDrop then drops nothing.
        UINT width = entry.has_width() ? static_cast<UINT>(entry.width()) : 0;
        UINT height = entry.has_height() ? static_cast<UINT>(entry.height()) : 0;
        if (CTextureSizeModifier* modifier = GetTextureSizeModifier())
            modifier->ModifyTextureSize(name, width, height);

        // Scene textures are shared by prefixed name and map kind. The prefix keeps a texture that
        // receives a companion's colours apart from the same image used alone or with another
        // companion.
        IDirect3DBaseTexture9* texture = scene ? scene->FindTexture(prefix + name, type) : nullptr;
        if (texture)
        {
            // A shared texture needs no further work, so SetupWithCompanion must not join it
            // again.
            m_loaded = false;
        }
        else
        {
            TextureLoadRequest request;
            request.width = width;
            request.height = height;
            request.name = name;
            request.count = static_cast<UINT>(count);
            request.index = static_cast<UINT>(i);
            // Compares the width in the pack with the one left after the size modifier ran, so the
            // modifier has to be called first.
            request.levelsToDrop = LevelsToDrop(entry.width(), width);
            const ImageBytes image(name, images);
            if (!image.Found())
                LogPrintf(GetMainLog(), "FAILED to find and load texture: %s\n", name.c_str());
            else
                texture = Load(DeviceOf(scene), image.Bytes(), image.Length(), request);
            // Only a texture that exists is shared, so after a failed load the next map with this
            // name tries again.
            if (texture && scene)
                scene->SetTexture(prefix + name, type, texture);
            // Set whether or not Load gave a texture: it says that the scene had none to reuse.
            m_loaded = true;
        }
        // A failed image leaves no empty slot, so the later frames move down and m_frames can be
        // shorter than the entry's list.
        if (texture)
            m_frames.push_back(texture);
        if (i == 0 && type == MapTypeEnvironment)
        {
            // For the first image the key equals m_name, under which Load registers a finished
            // cube. A .dds cube loaded just above, or a cube completed by an earlier map, is
            // therefore found here and the remaining images are skipped. A cube still being built
            // from faces is not registered yet, so the loop goes on.
            if (IDirect3DCubeTexture9* cube = GetCubeTextureByName(prefix + name))
            {
                static_cast<EnvironmentMap*>(this)->SetCubeTexture(cube);
                break;
            }
        }
    }
}

// Sets the map up and, if a companion is given, puts the companion's colours into the newly loaded
// textures. The companion must be set up first, since its name is used as prefix and its frames as
// source.
void Map::SetupWithCompanion(const ScenePack::TextureMap& entry, const TextureImageMap& images,
                             CSceneTextures* scene, Map* companion)
{
    if (!companion)
    {
        SetupFromScene(entry, images, scene, std::string());
        return;
    }
    SetupFromScene(entry, images, scene, companion->GetName());
    // Textures reused from the scene were stored under the joined name and already carry the
    // companion's colours.
    if (m_loaded)
        JoinWithCompanion(*companion);
}

// Works frame by frame: the companion's red, green and blue overwrite this map's, while this map's
// own alpha bits stay, because CopyTextureTexels does not write alpha.
void Map::JoinWithCompanion(Map& companion)
{
    // Frames are paired by index, so the two lists must have the same length; otherwise nothing is
    // changed.
    if (m_frames.empty() || m_frames.size() != companion.m_frames.size())
        return;
    for (std::size_t i = 0; i < m_frames.size(); ++i)
    {
        IDirect3DBaseTexture9* own = m_frames[i];
        IDirect3DBaseTexture9* other = companion.m_frames[i];
        // The frames are held as base pointers, and the casts below hold only for plain 2D
        // textures.
        if (!own || !other || own->GetType() != D3DRTYPE_TEXTURE || other->GetType() != D3DRTYPE_TEXTURE)
            continue;
        auto* destination = static_cast<IDirect3DTexture9*>(own);
        auto* source = static_cast<IDirect3DTexture9*>(other);
        // False does not mean untouched: with different sizes or level counts the common part may
        // have been copied. The lines below only report the likely cause.
        if (CopyTextureTexels(destination, source))
            continue;
        LogPrintf(GetMainLog(), "Can't combine two textures: '%s' and '%s'. ", m_name.c_str(),
                  companion.m_name.c_str());
        const DWORD ownLevels = destination->GetLevelCount();
        const DWORD otherLevels = source->GetLevelCount();
        if (ownLevels != otherLevels)
            LogPrintf(GetMainLog(), "There are have different mipmap levels: %u and %u. ",
                      static_cast<unsigned>(ownLevels), static_cast<unsigned>(otherLevels));
        // Cleared first, so that if both queries fail the sizes compare equal and no random
        // numbers are logged.
        D3DSURFACE_DESC ownDesc{}, otherDesc{};
        destination->GetLevelDesc(0, &ownDesc);
        source->GetLevelDesc(0, &otherDesc);
        if (ownDesc.Width != otherDesc.Width || ownDesc.Height != otherDesc.Height)
            LogPrintf(GetMainLog(), "There are have different sizes: (%u, %u) and (%u, %u).",
                      static_cast<unsigned>(ownDesc.Width), static_cast<unsigned>(ownDesc.Height),
                      static_cast<unsigned>(otherDesc.Width), static_cast<unsigned>(otherDesc.Height));
        // The messages above carry no line end, so that all parts form one log line; this closes
        // it.
        LogPrintf(GetMainLog(), "\n");
    }
}

namespace
{
// Maps 0..fromMax onto 0..toMax and truncates: 31 of 31 becomes 255 of 255, and 16 of 31 becomes
// 131 (131.6 before truncation). A channel missing in the source has a maximum of 0 and gives 0
// instead of a division by zero.
DWORD Rescale(DWORD value, DWORD fromMax, DWORD toMax)
{
    return fromMax == 0 ? 0 : static_cast<DWORD>(static_cast<double>(value) / fromMax * toMax);
}

// Returns the raw texel word. x counts texels, not bytes: the casts make the index step by 4 or 2
// bytes.
DWORD ReadTexel(const BYTE* row, UINT x, UINT bits)
{
    if (bits == 32)
        return reinterpret_cast<const uint32_t*>(row)[x];
    if (bits == 16)
        return reinterpret_cast<const uint16_t*>(row)[x];
    return row[x];
}

// The counterpart of ReadTexel and must use the same sizes. Narrower texels keep only the low bits
// of the value.
void WriteTexel(BYTE* row, UINT x, UINT bits, DWORD value)
{
    if (bits == 32)
        reinterpret_cast<uint32_t*>(row)[x] = value;
    else if (bits == 16)
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
    else
        row[x] = static_cast<BYTE>(value);
}

// The colour bits of the diffuse texel in the alpha texture's layout.
DWORD ConvertColour(DWORD diffuse, const PixelFormatMasks& from, const PixelFormatMasks& to)
{
    // A mask shifted down by its own shift is the channel's largest value. Full red in 5 bits at
    // bit 11 is 31, rescales to 255 for an 8-bit target and lands at bit 16 as 0xFF0000.
    const auto channel = [&](DWORD fromMask, DWORD fromShift, DWORD toMask, DWORD toShift) {
        const DWORD value = Rescale((diffuse & fromMask) >> fromShift, fromMask >> fromShift, toMask >> toShift);
        return (value << toShift) & toMask;
    };
    return channel(from.redMask, from.redShift, to.redMask, to.redShift) |
           channel(from.greenMask, from.greenShift, to.greenMask, to.greenShift) |
           channel(from.blueMask, from.blueShift, to.blueMask, to.blueShift);
}
}  // namespace

// Writes the diffuse colours into the alpha texture and keeps that texture's alpha. It stops at
// the first level that fails, and levels finished before that stay combined.
void Map::CombineColorIntoAlphaTexture(const std::string& diffuseName, const std::string& alphaName,
                                       IDirect3DTexture9* alphaTexture, IDirect3DTexture9* diffuseTexture)
{
    if (!alphaTexture || !diffuseTexture)
        return;
    // Levels that only one of the textures has are left alone.
    const DWORD levels = std::min(diffuseTexture->GetLevelCount(), alphaTexture->GetLevelCount());
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC diffuseDesc{}, alphaDesc{};
        diffuseTexture->GetLevelDesc(level, &diffuseDesc);
        alphaTexture->GetLevelDesc(level, &alphaDesc);
        // The loops below run over the alpha level's size for both textures, so a smaller diffuse
        // level would be read past its end.
        if (diffuseDesc.Width != alphaDesc.Width || diffuseDesc.Height != alphaDesc.Height)
        {
            LogPrintf(GetMainLog(), "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(GetMainLog(), "\tAlpha: %s\n", alphaName.c_str());
            LogPrintf(GetMainLog(), "\tDiffuse: %s\n", diffuseName.c_str());
            return;
        }
        const PixelFormatMasks from = GetPixelFormatMasks(diffuseDesc.Format);
        const PixelFormatMasks to = GetPixelFormatMasks(alphaDesc.Format);
        // Zero bits mark a format with no usable masks. It is checked before locking, so this exit
        // has nothing to unlock.
        if (from.bits == 0 || to.bits == 0)
        {
            LogTexMapError(__LINE__);
            return;
        }
        D3DLOCKED_RECT source{}, destination{};
        if (FAILED(diffuseTexture->LockRect(level, &source, nullptr, D3DLOCK_READONLY)))
        {
            LogTexMapError(__LINE__);
            return;
        }
        if (FAILED(alphaTexture->LockRect(level, &destination, nullptr, 0)))
        {
            // The diffuse level is already locked here and has to be released before leaving.
            diffuseTexture->UnlockRect(level);
            LogTexMapError(__LINE__);
            return;
        }
        // Equal formats need no rescaling, so the colour bits can be copied as they are.
        const bool sameLayout = diffuseDesc.Format == alphaDesc.Format;
        for (UINT y = 0; y < alphaDesc.Height; ++y)
        {
            // Rows are stepped by Pitch, since a locked row may be longer than its texels.
            const BYTE* in = static_cast<const BYTE*>(source.pBits) + static_cast<std::size_t>(y) * source.Pitch;
            BYTE* out = static_cast<BYTE*>(destination.pBits) + static_cast<std::size_t>(y) * destination.Pitch;
            for (UINT x = 0; x < alphaDesc.Width; ++x)
            {
                const DWORD diffuse = ReadTexel(in, x, from.bits);
                // The old alpha is read from the destination, so this must come before the write
                // to the same texel.
                const DWORD alpha = ReadTexel(out, x, to.bits) & to.alphaMask;
                const DWORD colour = sameLayout ? diffuse & ~to.alphaMask : ConvertColour(diffuse, from, to);
                WriteTexel(out, x, to.bits, alpha | colour);
            }
        }
        alphaTexture->UnlockRect(level);
        diffuseTexture->UnlockRect(level);
    }
}

// ---- Loading per kind ----------------------------------------------------------------------------

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                        const TextureLoadRequest& request)
{
    // The image kind decides the format: .png and .tga can carry alpha and get a format that
    // stores it, other kinds get one without, and a .dds is passed on with D3DFMT_UNKNOWN, so no
    // format is forced on it.
    const std::string extension = TextureNameExtension(request.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = GetTextureFormatWithAlpha(device);
    else if (extension != ".dds")
        format = GetTextureFormatWithoutAlpha(device);
    return LoadTextureFromMemory(bytes, length, request, GetDiffuseMipLevels(), format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                             const TextureLoadRequest& request)
{
    const D3DFORMAT format = HasDdsSuffix(request.name) ? D3DFMT_UNKNOWN : GetTextureFormatWithAlpha2(device);
    // Bit 0 of the address word, stored by SetupFromScene before it calls Load, selects colour
    // keying when alpha is built from colours.
    return LoadWithAlpha(bytes, length, request, GetDiffuseAlphaMipLevels(), format, (m_addressWord & 1) != 0);
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                      const TextureLoadRequest& request)
{
    const D3DFORMAT format =
        TextureNameExtension(request.name) == ".dds" ? D3DFMT_UNKNOWN : GetLightMapTextureFormat(device);
    return LoadTextureFromMemory(bytes, length, request, GetLightMipLevels(), format);
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                      const TextureLoadRequest& request)
{
    const D3DFORMAT format = HasDdsSuffix(request.name) ? D3DFMT_UNKNOWN : GetTextureFormatWithAlpha(device);
    // Unlike a diffuse-alpha map, an alpha map does not use colour keying, whatever its address
    // word says.
    return LoadWithAlpha(bytes, length, request, GetAlphaMipLevels(), format, false);
}

// ---- Environment maps ----------------------------------------------------------------------------

IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                            const TextureLoadRequest& request)
{
    // Upper-casing lets .dds and .DDS match alike. The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    std::string extension = TextureNameExtension(request.name);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    CRenderStateManager* manager = CRenderStateManager::Instance();
    if (extension == ".DDS")
    {
        IDirect3DCubeTexture9* cube = nullptr;
        // One .dds brings the whole cube. The new cube replaces the old one only after it was
        // created, so a failure keeps the old cube. Registering it under m_name lets
        // SetupFromScene find it right after this call.
        if (SUCCEEDED(manager->CreateCubeTextureFromFileInMemory(bytes, length, &cube)) && cube)
        {
            if (m_cube)
                m_cube->Release();
            m_cube = cube;
            m_cubeComplete = true;
            CResourceManager::Instance()->AddTextureMemory(m_name, cube);
            RegisterCubeTexture(m_name, cube);
        }
        // Null is the normal result here: the cube is held in m_cube and does not become a frame.
        return nullptr;
    }
    // Set once the cube is finished or could not be created; later images are then not decoded.
    if (m_cubeComplete)
        return nullptr;
    return LoadFace(device, bytes, length, request);
}

// Builds the cube one image per call. With up to six images, image 0 serves both as the flat
// texture and as face 0. With more than six, image 0 is only the flat texture and images 1 to 6
// fill faces 0 to 5.
IDirect3DBaseTexture9* EnvironmentMap::LoadFace(IDirect3DDevice9* device, const void* bytes, UINT length,
                                                const TextureLoadRequest& request)
{
    CRenderStateManager* manager = CRenderStateManager::Instance();
    const bool extra = request.count > 6;
    const D3DFORMAT format = GetTextureFormatWithoutAlpha(device);
    IDirect3DTexture9* flat = nullptr;
    if (request.index == 0)
    {
        const HRESULT result = manager->CreateTextureFromFileInMemoryEx(
            bytes, length, request.width, request.height, 1, 0, format, D3DPOOL_MANAGED, GetTextureFilter(),
            D3DX_DEFAULT, 0, nullptr, nullptr, &flat);
        if (FAILED(result))
        {
            flat = nullptr;
            LogTexMapError(__LINE__);
            LogPrintf(GetMainLog(), "Error creating EnvironmentMap %s: %s\n", m_name.c_str(), GetDXErrorName(result));
        }
        // This image has no face, so the cube is not created until the next call.
        if (extra)
            return flat;
    }
    // The first image that has a face creates the cube, and its requested width becomes the edge
    // length of all faces.
    if (!m_cube)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (!device || FAILED(D3DXCreateCubeTexture(device, request.width, 1, 0, format, D3DPOOL_MANAGED, &cube)))
        {
            LogPrintf(GetMainLog(), "Warning: Can't create cube environment map!\n");
            // Marking the cube complete makes Load skip the remaining faces instead of trying to
            // create the cube again for each. The flat texture is released because null is
            // returned in its place.
            m_cubeComplete = true;
            if (flat)
                flat->Release();
            return nullptr;
        }
        m_cube = cube;
        IDirect3DSurface9* face0 = nullptr;
        UINT faceBytes = 0;
        // One face is measured and counted six times, as the faces of a cube are equal in size.
        // GetCubeMapSurface adds a reference, so the face is released again.
        if (SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face0)) && face0)
        {
            faceBytes = CRenderStateManager::GetSurfaceMemorySize(face0);
            face0->Release();
        }
        manager->AddRenderTargetBytes(6 * faceBytes);
        CResourceManager::Instance()->AddTextureMemory(m_name, cube);
    }
    // With seven images, index 1 goes to face 0 and index 6 to face 5. Index 0 has already
    // returned in that case, so the subtraction cannot go below zero.
    const UINT face = request.index - (extra ? 1 : 0);
    // A cube has six faces: further images have no face to go to.
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z)
    {
        LogPrintf(GetMainLog(), "Warning: environment map %s has more than six faces; %s is not used\n",
                  m_name.c_str(), request.name.c_str());
        return flat;
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT result = m_cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
    if (SUCCEEDED(result) && surface)
    {
        // The null rectangles mean the whole image and the whole face, so D3DX scales an image of
        // another size to fit.
        result = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, bytes, length, nullptr, D3DX_DEFAULT, 0,
                                                 nullptr);
        surface->Release();
    }
    if (FAILED(result))
    {
        LogTexMapError(__LINE__);
        LogPrintf(GetMainLog(), "Error: %s\n", GetDXErrorName(result));
    }
    // Registration waits for the last face, so other maps do not pick up a half-filled cube. It
    // relies on images arriving in index order.
    if (face == D3DCUBEMAP_FACE_NEGATIVE_Z)
    {
        m_cubeComplete = true;
        RegisterCubeTexture(m_name, m_cube);
    }
    // Non-null only for image 0, so an environment map built from faces gets at most one frame.
    return flat;
}
