#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstring>

// Small Direct3D 9 chores. None of these log.

// A float as the DWORD that float-valued render states take.
inline DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Releases a COM object if there is one and forgets it.
template <class T>
void ReleaseAndClear(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// Makes the icon or cursor the device's hardware cursor: texels where the
// AND mask is set become transparent, the others take the colour picture
// (the XOR half of a monochrome mask) with full alpha. E_FAIL when the icon
// cannot be read or no memory DC can be made, else the failing call's result.
HRESULT SetDeviceCursorFromIcon(IDirect3DDevice9* device, HICON icon);

// Diffuse and ambient (r, g, b, a); everything else 0.
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a = 1.0f);
// White diffuse light at (x, y, z), pointing along the normalised (x, y, z),
// range 1000; everything else 0.
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x = 0.0f, float y = 0.0f, float z = 0.0f);

// A managed texture with a full mip chain (triangle filters), registered with
// the texture resource manager under the file name.
HRESULT CreateTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                              D3DFORMAT format = D3DFMT_UNKNOWN);
// Clears to 0 every level-0 texel equal to the key (A8R8G8B8) in the
// texture's own format; A8R8G8B8, A1R5G5B5 and A4R4G4B4 only, else E_FAIL.
HRESULT SetTextureColorKey(IDirect3DTexture9* texture, D3DCOLOR colourKey);
// Assembles a vertex shader file and creates the shader.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName,
                                   IDirect3DVertexShader9** shader);

// The view matrix of a cube-map face (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z)
// seen from the origin.
D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face);

// The rotation of a virtual trackball of radius r (in half-window units)
// under the cursor's position in the window's client area.
D3DXQUATERNION* CursorToTrackballRotation(D3DXQUATERNION* out, HWND window, float radius);
// The same for a cursor at normalised client coordinates (-1 to 1, y down).
D3DXQUATERNION* TrackballRotationAt(D3DXQUATERNION* out, float x, float y, float radius);

// Where a world point lands on screen under the device-state manager's cached
// view and projection: x and y in viewport pixels (y down), z the clip-space
// depth before the division (positive in front of the camera). A manager
// without a device gives a 0 x 0 viewport.
D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& world);
