#include "runner/graphics/view_state.h"

#include <cmath>

#include "runner/foundation/matrix.h"
#include "runner/graphics/d3d/d3d_display.h"

Graphics_ViewRecord g_GraphicsView;

void Graphics_SetViewArea(float x, float y, float w, float h, float angle)
{
    Graphics_ViewRecord& v = g_GraphicsView;
    v.Graphics_ViewArea[0] = x;
    v.Graphics_ViewArea[1] = y;
    v.Graphics_ViewArea[2] = w;
    v.Graphics_ViewArea[3] = h;
    v.viewAngle = angle;
    v.Graphics_CullRectStale = true;
}

void Graphics_CullRectStale() { g_GraphicsView.Graphics_CullRectStale = true; }

void Graphics_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    const float cx = x + w / 2.0f, cy = y + h / 2.0f;
    const float theta = angle * -3.1415927f / 180.0f;
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(theta), std::cos(theta), 0.0f};
    float view[16], projection[16];
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, w, -h, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixView, view);
    Graphics_CullRectStale();
    GR_D3D_SetMatrix(kMatrixProjection, projection);
    Graphics_CullRectStale();
    g_GraphicsView.Graphics_OrthoProjectionSet = true;
}
