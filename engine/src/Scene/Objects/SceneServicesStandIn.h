#pragma once

// TEMPORARY STAND-IN. The scene objects use a few services of the scene and
// its culling (geometry helpers, the occluder and octree managers, the
// scene's material map and frustum-clipping test). Until the scene's own
// code provides them, this file supplies thin versions with the same names
// and behaviour, so the objects build and can be tested. The scene's code
// replaces this whole file; nothing else may include it but the objects'
// .cpp files.

#include <windows.h>

#include <d3dx9.h>

#include <cmath>

// Heading (yaw) and, when asked, pitch of a direction: yaw from the xy
// projection (mirrored for negative x), pitch from z; NaN gives 0.
inline void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    const float xy = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    float y = std::asin(direction.y / xy);
    if (direction.x < 0.0f)
        y = 3.14159265f - y;
    if (std::isnan(y))
        y = 0.0f;
    if (yaw)
        *yaw = y;
    if (pitch)
    {
        float p = -std::asin(direction.z);
        if (std::isnan(p))
            p = 0.0f;
        *pitch = p;
    }
}
