#pragma once

// Small vector and matrix types with the Direct3D conventions of the scene
// pack: points are row vectors, p' = p x M, translation in the fourth row.
#include <array>
#include <cmath>

namespace SceneGen
{
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

inline float DegToRad(float degrees)
{
    return degrees * kPi / 180.0f;
}

struct Vec2
{
    float x = 0, y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
inline Vec2 Normalize(Vec2 a)
{
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
inline Vec2 Polar(float radius, float angle)
{
    return {radius * std::cos(angle), radius * std::sin(angle)};
}
// Turns a by +90 degrees.
inline Vec2 Perp(Vec2 a) { return {-a.y, a.x}; }

struct Vec3
{
    float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a)
{
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}

// Row-major 4x4 matrix, m[row][column].
struct Mat4
{
    std::array<std::array<float, 4>, 4> m{};

    static Mat4 Identity();
    static Mat4 Translation(float x, float y, float z);
    static Mat4 Translation(Vec3 t) { return Translation(t.x, t.y, t.z); }
    static Mat4 Scaling(float x, float y, float z);
    // The rotations of the Direct3D utility library: RotationY(a) carries +z
    // towards +x.
    static Mat4 RotationX(float angle);
    static Mat4 RotationY(float angle);
    static Mat4 RotationZ(float angle);
    // Left-handed perspective projection with a vertical field of view.
    static Mat4 PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
    // World matrix of a camera at eye looking along forward: the rows are the
    // right axis, the up axis, the negated forward axis and the position (the
    // camera looks along the negative z axis of its world matrix).
    static Mat4 CameraWorld(Vec3 eye, Vec3 forward, Vec3 upHint);

    Vec3 Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    Vec3 GetTranslation() const { return Row(3); }
};

// a x b: the transform that applies a first, then b.
Mat4 operator*(const Mat4& a, const Mat4& b);
Mat4 Inverse(const Mat4& a);
Vec3 TransformPoint(Vec3 p, const Mat4& m);
Vec3 TransformVector(Vec3 v, const Mat4& m);
// Row-vector transform returning all four components.
std::array<float, 4> TransformHomogeneous(Vec3 p, const Mat4& m);
Mat4 Lerp(const Mat4& a, const Mat4& b, float t);
}
