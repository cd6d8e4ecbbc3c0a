/*
 * Builds and combines the 4x4 matrices that place, turn and project scene geometry. Points are row
 * vectors, so translations sit in the fourth row and a product applies its left operand first. The
 * builders fill in elements of an identity or zero matrix, the product chains them, and Inverse
 * undoes one, for instance to turn a camera's world matrix into a view. The transform helpers
 * carry points and directions through the result.
 */
#include "MathTypes.h"

namespace SceneGen
{
Mat4 Mat4::Identity()
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

Mat4 Mat4::Translation(float x, float y, float z)
{
    Mat4 r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Mat4 Mat4::Scaling(float x, float y, float z)
{
    Mat4 r = Identity();
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Mat4 Mat4::RotationX(float angle)
{
    Mat4 r = Identity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Mat4 Mat4::RotationY(float angle)
{
    Mat4 r = Identity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Mat4 Mat4::RotationZ(float angle)
{
    Mat4 r = Identity();
    float c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// Depth zNear maps to 0 and zFar to 1 after the divide by w, which m[2][3] sets to the view depth.
// With planes at 10 and 1000, depth 10 gives 10.101 - 10.101 = 0. The two planes must differ.
Mat4 Mat4::PerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    Mat4 r;
    float yScale = 1.0f / std::tan(fovY * 0.5f);
    r.m[0][0] = yScale / aspect;
    r.m[1][1] = yScale;
    r.m[2][2] = zFar / (zFar - zNear);
    r.m[2][3] = 1.0f;
    r.m[3][2] = -zNear * zFar / (zFar - zNear);
    return r;
}

Mat4 Mat4::CameraWorld(Vec3 eye, Vec3 forward, Vec3 upHint)
{
    Vec3 f = Normalize(forward);
    // With up = +z and forward = +y this gives right = +x: the view then
    // shows +x to the right and +z up.
    Vec3 right = Normalize(Cross(f, upHint));
    // Needs no normalising, since right and f are perpendicular unit vectors. A hint parallel to
    // forward leaves right and up as zero rows, which cannot be inverted.
    Vec3 up = Cross(right, f);
    Mat4 r = Identity();
    Vec3 rows[4] = {right, up, -f, eye};
    for (int i = 0; i < 4; ++i)
    {
        r.m[i][0] = rows[i].x;
        r.m[i][1] = rows[i].y;
        r.m[i][2] = rows[i].z;
    }
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

Mat4 Inverse(const Mat4& a)
{
    // Gauss-Jordan with partial pivoting, in double for stability.
    double w[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            w[i][j] = a.m[i][j];
            w[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c)
    {
        // Taking the largest remaining entry avoids dividing by a zero or tiny diagonal while a
        // better row exists.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[pivot][c]))
                pivot = r;
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(w[c][j], w[pivot][j]);
        double p = w[c][c];
        // A singular matrix yields the identity, and the caller gets no other signal.
        if (p == 0.0)
            return Mat4::Identity();
        for (int j = 0; j < 8; ++j)
            w[c][j] /= p;
        // Clears the column above the pivot as well as below, so the left half ends as the
        // identity and the right half as the inverse.
        for (int r = 0; r < 4; ++r)
        {
            if (r == c)
                continue;
            double f = w[r][c];
            for (int j = 0; j < 8; ++j)
                w[r][j] -= f * w[c][j];
        }
    }
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<float>(w[i][j + 4]);
    return r;
}

std::array<float, 4> TransformHomogeneous(Vec3 p, const Mat4& m)
{
    std::array<float, 4> r{};
    for (int j = 0; j < 4; ++j)
        r[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    return r;
}

Vec3 TransformPoint(Vec3 p, const Mat4& m)
{
    auto h = TransformHomogeneous(p, m);
    // A zero w is replaced by 1, which keeps the division finite.
    float w = h[3] != 0 ? h[3] : 1.0f;
    return {h[0] / w, h[1] / w, h[2] / w};
}

// Leaves out the fourth row, so directions ignore translation. The length follows any scaling, so
// normals need normalising afterwards.
Vec3 TransformVector(Vec3 v, const Mat4& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

// Blends element by element; halfway between two different rotations the result is in general not
// a pure rotation.
Mat4 Lerp(const Mat4& a, const Mat4& b, float t)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][j] * (1.0f - t) + b.m[i][j] * t;
    return r;
}
}
