#pragma once
// 4x4 transform matrices in the Direct3D convention: 16 floats, row-major
// (m[r][c] is entry 4r + c), row vectors multiplied on the left (p x M), the
// translation in the last row, a left-handed view space looking along +z and
// depth mapped to [0, 1]. Vectors are three floats. Every function writes the
// whole output.

inline constexpr float kMatrixIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// out = a x b: applies a first, then b. out may not be a or b.
void Matrix_Multiply(float* out, const float* a, const float* b);
// Rotation about an axis through the origin; the axis is normalised in place.
void Matrix_BuildRotationAxis(float* out, float* axis, float degrees);
// The view matrix of a camera at eye looking at at.
void Matrix_BuildLookAt(float* out, const float* eye, const float* at, const float* up);
// Projections; each gives the identity when its first or second argument is
// 0 or near equals far.
void Matrix_BuildPerspectiveFov(float* out, float fov, float aspect, float nearZ, float farZ);
void Matrix_BuildPerspective(float* out, float width, float height, float nearZ, float farZ);
void Matrix_BuildOrtho(float* out, float width, float height, float nearZ, float farZ);
