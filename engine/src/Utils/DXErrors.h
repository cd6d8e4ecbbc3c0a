#pragma once

#include <windows.h>

// Symbolic name of a Direct3D, D3DX or COM result code ("E_FAIL",
// "D3DERR_DEVICELOST" ...) for log messages; never null.
const char* GetDXErrorName(HRESULT result);
