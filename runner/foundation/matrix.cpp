/*
 * Fills caller-owned arrays with rotation, view and projection matrices and multiplies them,
 * keeping no state between calls. The rotation and view builders rest on the small vector helpers,
 * while the projections compute a few entries and pass them to one shared routine that zeroes the
 * rest. Bad projection arguments are caught before any division and give the identity.
 */
#include "runner/foundation/matrix.h"

#include <cmath>
#include <cstring>

namespace {

void Identity(float* out)
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

void Normalise(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has no direction and stays as it is, which avoids dividing by zero.
    if (length == 0.0f) return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void Cross(float* out, const float* a, const float* b)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The entries that a projection sets; all others are 0.
void Projection(float* out, float m00, float m11, float m22, float m23, float m32, float m33)
{
    std::memset(out, 0, sizeof(float) * 16);
    out[0] = m00;
    out[5] = m11;
    out[10] = m22;
    out[11] = m23;
    out[14] = m32;
    out[15] = m33;
}

} // namespace

void Matrix_Multiply(float* out, const float* a, const float* b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c] + a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c];
}

void Matrix_BuildRotationAxis(float* out, float* axis, float degrees)
{
    Normalise(axis);
    const float x = axis[0], y = axis[1], z = axis[2];
    const float angle = degrees * 0.017453292f;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;

    // Sets the last row and column, which the nine assignments below leave alone. For the z axis
    // and 90 degrees they give out[1] = 1 and out[4] = -1, so +x turns to +y.
    Identity(out);
    out[0] = t * x * x + c;
    out[1] = t * x * y + s * z;
    out[2] = t * x * z - s * y;
    out[4] = t * x * y - s * z;
    out[5] = t * y * y + c;
    out[6] = t * y * z + s * x;
    out[8] = t * x * z + s * y;
    out[9] = t * y * z - s * x;
    out[10] = t * z * z + c;
}

void Matrix_BuildLookAt(float* out, const float* eye, const float* at, const float* up)
{
    float zaxis[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    Normalise(zaxis);
    float upUnit[3] = {up[0], up[1], up[2]};
    Normalise(upUnit);
    float xaxis[3], yaxis[3];
    // up need not be perpendicular to the view direction, only not parallel to it: a zero cross
    // product would leave no x axis.
    Cross(xaxis, upUnit, zaxis);
    Normalise(xaxis);
    Cross(yaxis, zaxis, xaxis);
    Normalise(yaxis);

    for (int i = 0; i < 3; ++i) {
        out[4 * i] = xaxis[i];
        out[4 * i + 1] = yaxis[i];
        out[4 * i + 2] = zaxis[i];
        out[4 * i + 3] = 0.0f;
    }
    // Moves the eye to the origin: eye (0, 0, -10) looking along +z gives out[14] = 10.
    out[12] = -Dot(xaxis, eye);
    out[13] = -Dot(yaxis, eye);
    out[14] = -Dot(zaxis, eye);
    out[15] = 1.0f;
}

void Matrix_BuildPerspectiveFov(float* out, float fov, float aspect, float nearZ, float farZ)
{
    if (fov == 0.0f || aspect == 0.0f || nearZ == farZ) return Identity(out);
    // fov is the full vertical angle in radians.
    const float y = 1.0f / std::tan(fov / 2.0f);
    Projection(out, y / aspect, y, farZ / (farZ - nearZ), 1.0f, -nearZ * farZ / (farZ - nearZ), 0.0f);
}

void Matrix_BuildPerspective(float* out, float width, float height, float nearZ, float farZ)
{
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return Identity(out);
    // width and height are measured at the near plane. With near 1 and far 101, depth 1 gives 1.01
    // - 1.01 = 0, and depth 101 gives 101, divided by w = 101 to make 1.
    Projection(out, 2.0f * nearZ / width, 2.0f * nearZ / height, farZ / (farZ - nearZ), 1.0f,
               -nearZ * farZ / (farZ - nearZ), 0.0f);
}

void Matrix_BuildOrtho(float* out, float width, float height, float nearZ, float farZ)
{
    if (width == 0.0f || height == 0.0f || nearZ == farZ) return Identity(out);
    // w stays 1, so size does not change with depth.
    Projection(out, 2.0f / width, 2.0f / height, 1.0f / (farZ - nearZ), 0.0f, nearZ / (nearZ - farZ), 1.0f);
}
