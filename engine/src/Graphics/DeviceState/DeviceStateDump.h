#pragma once

#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <string>

// Snapshot of the device's drawing state for inspecting one draw call: text
// files with the render states, texture-stage states, matrices, material and
// shaders, and BMP images of every level of the bound textures.
//
// The device is the render-state manager's; the matrices come from its
// transform cache, everything else is read back from the device. A file that
// cannot be written is skipped; nothing here stops the frame. Main thread only.

// Writes RenderStates.txt, TextureStageStates.txt, Matrices.txt, the texture
// images, Material.txt and Shaders.txt into the folder (created when missing,
// files of an earlier dump overwritten).
void DumpDeviceState(const std::string& folder);

// The steps of DumpDeviceState, each usable alone.
void WriteRenderStates(const std::string& path);
void WriteTextureStageStates(const std::string& path);
void WriteMatrices(const std::string& path);
// "\Texture_<stage>_<level>.bmp" or "\Texture_<stage>_<face>_<level>.bmp"
// appended to the folder, for stages 0 up to the first one without a texture.
void SaveBoundTextures(const std::string& folder);
void WriteMaterial(const std::string& path);
void WriteShaders(const std::string& path);

// Texts of the dumped states. A state the dump does not list gives
// "Undefined: <number>"; a value its state's name table lacks gives "".
std::string RenderStateName(DWORD state);
std::string RenderStateValueText(DWORD state, DWORD value);
std::string TextureStageStateName(DWORD state);
std::string TextureStageStateValueText(DWORD state, DWORD value);

// One matrix as four lines of four "%f " values.
void WriteMatrixRows(std::FILE* file, const D3DMATRIX& matrix);
