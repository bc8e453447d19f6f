#include "runner/graphics/view_state.h"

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
