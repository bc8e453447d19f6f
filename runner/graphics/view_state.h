#pragma once
// The runner's view state: the view area the projection is made for and
// whether the culling rectangle must be worked out again.
// interim: replaced by the projection, world transforms and visible
// rectangle of the graphics core; until they exist the view area is only
// stored and the culling rectangle only marked stale.

#include <cstdint>

struct Graphics_ViewRecord {
    float Graphics_ViewArea[4] = {};
    float viewAngle = 0.0f;
    bool Graphics_CullRectStale = true;
    // The projection last set was an orthographic one.
    bool Graphics_OrthoProjectionSet = false;

    void Reset() { *this = Graphics_ViewRecord{}; }
};
extern Graphics_ViewRecord g_GraphicsView;

void Graphics_SetViewArea(float x, float y, float w, float h, float angle);
void Graphics_CullRectStale();
// An orthographic view of the rectangle (x, y, w, h) turned by angle degrees:
// view and projection through the back end's matrices.
void Graphics_SetProjectionOrtho(float x, float y, float w, float h, float angle);
