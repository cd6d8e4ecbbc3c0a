#pragma once

// The renderer imports D3DX (d3dx9_43.dll) with a delayed import: the DirectX
// runtime that brings it is not part of Windows, and a program that imports it
// plainly ends before any code of its own can say why. The first call of a
// D3DX function loads the library through the dynamic-call list, so it comes
// from the system folder only; a delayed import of a listed library never
// falls back to the search by bare name.

// Loads D3DX from the system folder; false when it is not there. A program
// asks this before its first D3DX call: after a false answer, any D3DX call
// ends the process with the "module not found" exception.
bool LoadD3DXRuntime();
