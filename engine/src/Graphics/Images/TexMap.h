#pragma once

// Texture maps: one texture slot of a material. A map holds its frame
// textures (animation frames, or the images of an environment map), picks the
// current frame from a frame rate or a fixed index, animates a 2D texture
// transform, and hands the effect its texture, coordinate channel, transform
// and address modes. Filling a map from the scene pack and loading its
// textures is in TexMap.cpp and TextureLoading.cpp.
//
// Main thread only.
#include "Utils/Timer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSceneTextures;

namespace ScenePack
{
class TextureImage;
class TextureMap;
}

// Map type ids; also the second half of the scene's texture-cache key.
enum MapTypeId : int
{
    MapTypeDiffuse = 0,
    MapTypeEnvironment = 4,
    MapTypeAlpha = 5,
    MapTypeLight = 6,
    MapTypeDiffuseAlpha = 7,
    MapTypeProjection = 9,
};

// The images embedded in the scene pack being loaded, by image name.
using TextureImageMap = std::map<std::string, const ScenePack::TextureImage*>;

// A texture-transform animation, or the animated values of one moment: the
// rotation (speed in radians per second, or the angle), its centre, the scroll
// (speed per second, or the offset) and the scale.
struct TransformAnimation
{
    float rotation = 0.0f;
    float centreU = 0.0f;
    float centreV = 0.0f;
    float scrollU = 0.0f;
    float scrollV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;

    // A copy with rotation and scroll speeds multiplied by the factor.
    TransformAnimation Scaled(float factor) const;
};

// What Map::Load is asked to load.
struct TextureLoadRequest
{
    UINT width = 0;   // 0: the image's own size
    UINT height = 0;  // 0: the image's own size
    std::string name;
    UINT count = 0;          // texture names in the pack entry
    UINT index = 0;          // this texture's place among them
    UINT levelsToDrop = 0;   // top mip levels to cut from a compressed DDS image
};

class Map
{
public:
    // Lets the application change the size a texture is loaded at.
    class CTextureSizeModifier
    {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifyTextureSize(const std::string& name, UINT& width, UINT& height) = 0;
    };

    using ExtraParameters = std::array<DWORD, 11>;

    Map();
    Map(const Map& other) = default;
    Map& operator=(const Map& other) = default;
    virtual ~Map() = default;

    // ---- Virtual operations ------------------------------------------------

    // Recomputes the transform matrix and returns it.
    virtual const D3DXMATRIX& GetTransformMatrix();
    // The new texture (one reference, for the scene's cache) or null.
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                        const TextureLoadRequest& request) = 0;
    virtual int GetType() const = 0;
    virtual int GetFrameIndex();
    // Restarts the frame animation at frame 0.
    virtual void SetFrameRate(float rate);
    // Holds the animation back for the next `seconds`.
    virtual void SetFramePhase(float seconds);
    virtual void StartTransformAnimation(const TransformAnimation& animation, float startTime);
    virtual TransformAnimation GetTransformAnimation() const { return m_transformAnimation; }
    virtual void SetTransformParameters(const ExtraParameters& block);
    virtual void AddFrame(IDirect3DBaseTexture9* texture);
    virtual DWORD GetTexCoordIndex() const { return m_channel; }
    virtual DWORD GetTransformFlags() const;
    // The texture the effect draws with now, or null.
    virtual IDirect3DBaseTexture9* GetCurrentTexture();

    // ---- Frames ------------------------------------------------------------

    // Goes on from the frame reached, at the new rate.
    void ChangeFrameRate(float rate);
    float GetFrameRate() const { return m_frameRate; }
    // Shows frame i instead of the animation; -1 returns to the animation.
    void SetFixedFrame(int32_t index) { m_fixedFrame = index; }
    int32_t GetFixedFrame() const { return m_fixedFrame; }
    void ClearFrames();
    IDirect3DBaseTexture9* GetFirstFrame() const { return m_frames.empty() ? nullptr : m_frames.front(); }
    UINT GetFrameCount() const { return static_cast<UINT>(m_frames.size()); }
    const std::vector<IDirect3DBaseTexture9*>& GetFrames() const { return m_frames; }
    // Has frames and a rate above 0 or a fixed frame.
    bool IsFrameAnimated() const;

    // ---- Transform ---------------------------------------------------------

    void SetTextureOffset(float u, float v);
    void SetTextureScale(float u, float v);
    // The matrix of the last recomputation.
    const D3DXMATRIX& GetCurrentTransform() const { return m_transformMatrix; }
    // The animated values of the last recomputation.
    const TransformAnimation& GetCurrentTransformValues() const { return m_currentTransform; }
    bool IsTransformAnimated() const { return m_transformAnimated; }
    const ExtraParameters& GetTransformParameters() const { return m_extraParameters; }

    // ---- Slot state ----------------------------------------------------------

    // Channel 0, marked changed.
    void ResetTexCoordIndex();
    void SetTexCoordIndex(uint16_t channel);
    void SetAddressModes(DWORD u, DWORD v);
    DWORD GetAddressU() const { return m_addressU; }
    DWORD GetAddressV() const { return m_addressV; }
    uint16_t GetAddressWord() const { return m_addressWord; }
    // A frame-animated map always reports a change and keeps the mark; any
    // other hands its mark over and clears it.
    bool ConsumeChanged();
    void MarkChanged() { m_changed = true; }
    std::string GetName() const { return m_name; }
    // The last SetupFromScene loaded a texture itself (not from the cache).
    bool IsLoaded() const { return m_loaded; }

    // Runs both timers over another source from time 0 (tests step time).
    void UseTimeSource(CTimer* source);

    // ---- Filling from the scene pack ---------------------------------------

    // Names the map, takes its address modes and channel, and finds each
    // texture of the entry: in the scene's cache, else among the embedded
    // images, else in the main storage. The prefix is empty except for a
    // diffuse-alpha map joined with its diffuse map.
    void SetupFromScene(const ScenePack::TextureMap& entry, const TextureImageMap& images, CSceneTextures* scene,
                        const std::string& prefix);
    // With a companion: named after it, and when this map loaded its texture
    // itself, the companion's colours are joined in.
    void SetupWithCompanion(const ScenePack::TextureMap& entry, const TextureImageMap& images, CSceneTextures* scene,
                            Map* companion);
    // Writes the companion's colours into this map's frames, keeping alpha.
    void JoinWithCompanion(Map& companion);
    // Copies the colour of each diffuse level into the alpha texture's level,
    // keeping its alpha. Nothing in the program calls it.
    static void CombineColorIntoAlphaTexture(const std::string& diffuseName, const std::string& alphaName,
                                             IDirect3DTexture9* alphaTexture, IDirect3DTexture9* diffuseTexture);

    // ---- Process-wide settings ---------------------------------------------

    static void SetTextureSizeModifier(CTextureSizeModifier* modifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    // Returns the previous filter.
    static DWORD SetTextureFilter(DWORD filter);
    static DWORD GetTextureFilter();
    // Mip levels of the diffuse, diffuse-alpha, light and alpha maps.
    static void SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT light, UINT alpha);
    static UINT GetDiffuseMipLevels();
    static UINT GetDiffuseAlphaMipLevels();
    static UINT GetLightMipLevels();
    static UINT GetAlphaMipLevels();
    // Below this average colour a colour-keyed texel is transparent.
    static void SetColorKeyThreshold(float threshold);
    static float GetColorKeyThreshold();

protected:
    // The Map part of the transform recomputation; false when it did nothing
    // (no frames or no animation started).
    bool UpdateAnimatedTransform();

    std::string m_name = "Unloaded";
    uint16_t m_channel = 0;
    std::vector<IDirect3DBaseTexture9*> m_frames;  // no references held
    CLocalTimer m_frameTimer;
    float m_frameRate = 0.0f;
    uint16_t m_addressWord = 0;
    DWORD m_addressU = D3DTADDRESS_WRAP;
    DWORD m_addressV = D3DTADDRESS_WRAP;
    CLocalTimer m_transformTimer;
    bool m_transformAnimated = false;
    bool m_extraParametersSet = false;
    TransformAnimation m_transformAnimation;
    ExtraParameters m_extraParameters{};
    TransformAnimation m_currentTransform;
    float m_textureOffsetU = 0.0f;
    float m_textureOffsetV = 0.0f;
    float m_textureScaleU = 1.0f;
    float m_textureScaleV = 1.0f;
    D3DXMATRIX m_transformMatrix;
    bool m_loaded = false;
    bool m_changed = false;
    float m_framePhase = 0.0f;
    int32_t m_fixedFrame = -1;
};

class DiffuseMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                const TextureLoadRequest& request) override;
    int GetType() const override { return MapTypeDiffuse; }
    // The alpha that the effect puts into the texture factor for this map.
    virtual void SetAlpha(BYTE alpha) { m_alpha = alpha; }
    virtual BYTE GetAlpha() const { return m_alpha; }

private:
    BYTE m_alpha = 255;
};

// A diffuse map whose texture carries alpha: from an alpha image of its own,
// joined with the colours of the diffuse image.
class DiffuseAlphaMap : public DiffuseMap
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                const TextureLoadRequest& request) override;
    int GetType() const override { return MapTypeDiffuseAlpha; }
};

// A diffuse map projected from a projector camera; without one published it
// behaves as a diffuse map.
class ProjectionMap : public DiffuseMap
{
public:
    const D3DXMATRIX& GetTransformMatrix() override;
    int GetType() const override { return MapTypeProjection; }
    void SetSize(float width, float height);
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }

private:
    float m_width = 1024.0f;
    float m_height = 768.0f;
};

class LightMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                const TextureLoadRequest& request) override;
    int GetType() const override { return MapTypeLight; }
};

class AlphaMap : public Map
{
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                const TextureLoadRequest& request) override;
    int GetType() const override { return m_type; }

private:
    int32_t m_type = MapTypeAlpha;
};

// A cube map from a DDS file or six images, with the first image as a 2D
// sphere-map fallback frame.
class EnvironmentMap : public Map
{
public:
    EnvironmentMap() = default;
    EnvironmentMap(const EnvironmentMap& other);
    EnvironmentMap& operator=(const EnvironmentMap& other);
    ~EnvironmentMap() override;

    const D3DXMATRIX& GetTransformMatrix() override;
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const void* bytes, UINT length,
                                const TextureLoadRequest& request) override;
    int GetType() const override { return MapTypeEnvironment; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTransformFlags() const override;
    IDirect3DBaseTexture9* GetCurrentTexture() override;

    // Takes a reference on the cube and marks it complete.
    void SetCubeTexture(IDirect3DCubeTexture9* cube);
    IDirect3DCubeTexture9* GetCubeTexture() const { return m_cube; }
    bool IsCubeComplete() const { return m_cubeComplete; }

private:
    IDirect3DBaseTexture9* LoadFace(IDirect3DDevice9* device, const void* bytes, UINT length,
                                    const TextureLoadRequest& request);

    IDirect3DCubeTexture9* m_cube = nullptr;
    bool m_cubeComplete = false;
};
