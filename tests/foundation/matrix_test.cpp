/*
 * Checks the matrix builders by comparing entries and by sending points through the results. The
 * tests fix the conventions that callers depend on: sixteen floats stored row by row, points as
 * row vectors on the left, and the translation in entries 12 to 14. Rotation angles are in
 * degrees, but the field of view is in radians. View depth grows along the viewing direction, and
 * projection maps it to 0 to 1.
 */
#include "runner/foundation/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace matrix_test {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The row vector (x, y, z, 1) times m.
void Transform(const float* m, const float* p, float* out)
{
    // The fourth coordinate is taken as 1, so the last row is added unscaled. The result is not
    // divided by its own fourth entry; callers that project do that themselves.
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

void ExpectMatrix(const float* actual, const float* expected)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "entry " << i;
}

TEST(Matrix, MultiplyAppliesTheLeftOperandFirst)
{
    float a[16];
    // Sixteen different entries make a swapped or transposed one visible.
    for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i + 1);
    float out[16];
    Matrix_Multiply(out, kIdentity, a);
    ExpectMatrix(out, a);
    Matrix_Multiply(out, a, kIdentity);
    ExpectMatrix(out, a);

    // Scale by 2, then move by (5, 0, 0): (1, 1, 1) lands on (7, 2, 2).
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    // The other order would scale the move as well and put x at (1 + 5) * 2 = 12.
    Matrix_Multiply(out, scale, move);
    const float p[3] = {1, 1, 1};
    float q[4];
    Transform(out, p, q);
    EXPECT_FLOAT_EQ(q[0], 7);
    EXPECT_FLOAT_EQ(q[1], 2);
    EXPECT_FLOAT_EQ(q[2], 2);
    EXPECT_FLOAT_EQ(q[3], 1);
}

TEST(Matrix, RotationAboutZTurnsXIntoYAndNormalisesTheAxis)
{
    // The axis has length 5 on purpose: the builder writes the unit axis back into the caller's
    // array.
    float axis[3] = {0, 0, 5};
    float m[16];
    Matrix_BuildRotationAxis(m, axis, 90);
    EXPECT_FLOAT_EQ(axis[0], 0);
    EXPECT_FLOAT_EQ(axis[1], 0);
    EXPECT_FLOAT_EQ(axis[2], 1);

    const float x[3] = {1, 0, 0};
    float q[4];
    Transform(m, x, q);
    EXPECT_NEAR(q[0], 0, 1e-6f);
    EXPECT_NEAR(q[1], 1, 1e-6f);
    EXPECT_NEAR(q[2], 0, 1e-6f);
    EXPECT_FLOAT_EQ(m[15], 1);
    EXPECT_FLOAT_EQ(m[3], 0);
    EXPECT_FLOAT_EQ(m[12], 0);

    float axisX[3] = {2, 0, 0};
    Matrix_BuildRotationAxis(m, axisX, 90);
    const float y[3] = {0, 1, 0};
    Transform(m, y, q);
    EXPECT_NEAR(q[1], 0, 1e-6f);
    EXPECT_NEAR(q[2], 1, 1e-6f);
}

TEST(Matrix, LookAtAlongZIsATranslation)
{
    const float eye[3] = {0, 0, -10};
    const float at[3] = {0, 0, 0};
    // An up vector of length 3 must not scale the result.
    const float up[3] = {0, 3, 0};
    float m[16];
    Matrix_BuildLookAt(m, eye, at, up);
    // The eye stands 10 behind the origin, so the origin gets depth 10, in entry 14.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
    ExpectMatrix(m, expected);

    // Looking along +x from the origin: the x axis of the world becomes depth.
    const float eye2[3] = {0, 0, 0};
    // The target's distance of 4 must not matter: the point at x = 2 gets depth 2.
    const float at2[3] = {4, 0, 0};
    Matrix_BuildLookAt(m, eye2, at2, up);
    const float p[3] = {2, 0, 0};
    float q[4];
    Transform(m, p, q);
    EXPECT_NEAR(q[0], 0, 1e-6f);
    EXPECT_NEAR(q[1], 0, 1e-6f);
    EXPECT_NEAR(q[2], 2, 1e-6f);
}

TEST(Matrix, DegenerateProjectionsGiveTheIdentity)
{
    using Builder = void (*)(float*, float, float, float, float);
    const Builder builders[] = {&Matrix_BuildPerspectiveFov, &Matrix_BuildPerspective, &Matrix_BuildOrtho};
    struct Case {
        float first, second, nearZ, farZ;
    };
    // Each case makes one divisor zero: the first size or angle, the second size or aspect, or the
    // depth range.
    const Case cases[] = {{0, 1, 1, 100}, {1, 0, 1, 100}, {1, 1, 5, 5}};
    for (Builder build : builders) {
        for (const Case& c : cases) {
            float m[16];
            // The filler shows that the fallback writes all sixteen entries.
            for (float& v : m) v = 42;
            build(m, c.first, c.second, c.nearZ, c.farZ);
            ExpectMatrix(m, kIdentity);
        }
    }
}

TEST(Matrix, ProjectionsFillTheirEntriesAndZeroTheRest)
{
    float m[16];
    Matrix_BuildOrtho(m, 640, 480, 0, 1);
    const float ortho[16] = {2.0f / 640, 0, 0, 0, 0, 2.0f / 480, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(m, ortho);
    // Half the width of 640 lands on the right edge, 1.
    const float p[3] = {320, 0, 1};
    float q[4];
    Transform(m, p, q);
    EXPECT_FLOAT_EQ(q[0], 1);
    EXPECT_FLOAT_EQ(q[2], 1);

    Matrix_BuildPerspective(m, 2, 4, 1, 101);
    // The scales are 2 * near / width = 1 and 2 * near / height = 0.5. The 1 in entry 11 copies
    // the depth into the fourth coordinate for the later division.
    const float perspective[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 101.0f / 100, 1, 0, 0, -101.0f / 100, 0};
    ExpectMatrix(m, perspective);

    Matrix_BuildPerspectiveFov(m, static_cast<float>(M_PI / 2), 2, 1, 101);
    // Half of the right angle has cotangent 1, the y scale; the aspect of 2 halves it for x.
    const float fov[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 101.0f / 100, 1, 0, 0, -101.0f / 100, 0};
    ExpectMatrix(m, fov);
    // A point on the near plane goes to depth 0, one on the far plane to 1.
    const float nearPoint[3] = {0, 0, 1};
    // At depth 101 the third coordinate is 101 * 1.01 - 1.01 = 101, and dividing by the fourth,
    // also 101, gives 1.
    const float farPoint[3] = {0, 0, 101};
    Transform(m, nearPoint, q);
    EXPECT_NEAR(q[2] / q[3], 0, 1e-6f);
    Transform(m, farPoint, q);
    EXPECT_NEAR(q[2] / q[3], 1, 1e-6f);
}

} // namespace

} // namespace matrix_test
