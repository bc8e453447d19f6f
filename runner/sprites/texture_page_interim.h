#pragma once
// interim: replaced by the graphics core's drawing state (the culling
// rectangle kept from the matrices, 3D mode and the current camera). Whether
// the rectangle is stale and whether an orthographic projection was set are
// the view state's (g_GraphicsView).

#include <cstdint>

struct SpriteDrawState {
    int32_t cullRect[4] = {-100000000, -100000000, 100000000, 100000000};  // left, top, right, bottom
    bool mode3D = false;
    bool cameraExists = false;
    bool cameraOrthographic = true;
    void Reset() { *this = SpriteDrawState{}; }
};
extern SpriteDrawState g_SpriteDrawState;
void Graphics_UpdateCullRect();
