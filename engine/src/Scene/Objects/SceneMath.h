#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

class CLog;

namespace ScenePack
{
class Color;
class Matrix;
}

// Matrix, plane and pack-conversion helpers shared by the scene objects.
// Matrices are Direct3D row-major with row vectors; planes are (a, b, c, d)
// with the inside on the side where a x + b y + c z + d >= 0.

// Splits a matrix without shear into rotation x scale x translation: the
// scale from the lengths of the upper 3x3's columns, the rotation from those
// columns normalised, the translation from the fourth row.
void DecomposeMatrix(const D3DXMATRIX& matrix, D3DXMATRIX* translation, D3DXMATRIX* scale, D3DXMATRIX* rotation);
// Element by element a (1 - t) + b t; no orthonormalisation.
void LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
// Four lines "%f %f %f %f\n", one per row.
void PrintMatrix(CLog& log, const D3DXMATRIX& matrix);
// Maps clip space to texture space: x and y from [-1, 1] to [0, 1], y down.
const D3DXMATRIX& GetTextureBiasMatrix();

D3DCOLORVALUE ColorFromPack(const ScenePack::Color& colour);
// Copies the message's values in order into the matrix's 16 floats; at most
// 16 are taken, missing ones leave the destination's values as they were.
void MatrixFromPack(D3DXMATRIX* destination, const ScenePack::Matrix& matrix);

// True when the point is on the inner side of all six planes.
bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point);
// -1 behind, 1 in front, 0 on the plane.
int ClassifyPointToPlane(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// Where the segment from a to b crosses the plane; false when it is parallel
// to it or crosses outside the segment.
bool IntersectSegmentPlane(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXPLANE& plane, D3DXVECTOR3* point);
// The matrix's three axes in the debug overlay, drawn from its translation,
// `length` long each, red, green and blue, as arrows or plain lines.
void DrawAxes(const D3DXMATRIX& world, float length, bool arrows);

// Where the line through origin along direction meets the triangle abc, on
// either side of the origin and whichever face it meets.
bool IntersectRayTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, D3DXVECTOR3* point);
