#pragma once
// Matrices for scripts: the three current matrices of the graphics core read
// and set, matrices built, multiplied and applied to a point, a matrix stack
// of the scripts' own and a view-frustum test. A matrix crosses to and from
// a script as a one-row array of 16 numbers.

#include <cstdint>

struct RValue;
class CInstance;

constexpr int32_t kMatrixStackEntries = 51;

// Process-wide: the scripts' matrix stack (entry 0 the base, the top at the
// depth), the legacy world-transform stack and the planes of the last
// frustum_build (left, right, top, bottom, near, far; each a, b, c, d).
struct DrawingMatrixState {
    float MatrixStack[kMatrixStackEntries][16] = {};
    int32_t depth = 0;
    float FrustumPlanes[6][4] = {};
    // The world matrices saved by the legacy transform stack (the top at
    // the depth, -1 when empty). Kept across a game end.
    float WorldTransformStack[kMatrixStackEntries][16] = {};
    int32_t worldTransformDepth = -1;

    void Reset() { *this = DrawingMatrixState{}; }
};
extern DrawingMatrixState g_DrawingMatrices;

// The matrix of a translation, rotations (radians, about y, then x, then z)
// and scales along the world axes after the rotation.
void Matrix_BuildFromTRS(float* out, float x, float y, float z, float a, float b, float c, float sx, float sy,
                         float sz);
// The six normalised planes of the frustum of view x projection.
void Frustum_BuildPlanes(float planes[6][4], const float* viewProjection);

// The stack's base becomes the identity (when the newer builtins register).
void MatrixStack_ResetBase();

void F_MatrixGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuildIdentity(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuild(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuildLookAt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuildProjectionOrtho(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuildProjectionPerspective(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance* self, CInstance* other, int argc,
                                           RValue* args);
void F_MatrixMultiply(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixTransformVertex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FrustumBuild(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FrustumTestSphere(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackPush(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackPop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackTop(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MatrixStackIsEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
