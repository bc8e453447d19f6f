#pragma once
// interim: replaced by the graphics core's texture-page drawing (texture ids,
// page regions and their quads in the vertex batch). Until it exists the
// draw calls that sprites make check the region or texture id as that
// drawing does and note each call in a log, so that what a sprite asks to
// draw can be seen; nothing reaches the device.

#include <cstdint>
#include <vector>

#include "runner/graphics/texture_page.h"

// The draw calls, by their form.
enum class TexturePageCall : int32_t { Draw, DrawPos, DrawExt, DrawPart, DrawGeneral, DrawTiled };

// One noted call: the region (or null) or the texture id, and its main
// arguments.
struct TexturePageDraw {
    TexturePageCall call;
    const TPageEntry* entry;
    int32_t textureId;
    float x, y;
    float xscale, yscale;
    float angle;  // radians
    uint32_t colour;
    float alpha;
    float left, top, width, height;  // the part forms
};

struct TexturePageDrawLog {
    std::vector<TexturePageDraw> calls;
    void Reset() { calls.clear(); }
};
extern TexturePageDrawLog g_TexturePageDrawLog;

// interim: replaced by the graphics core's drawing state (the culling
// rectangle kept from the matrices, 3D mode and the current camera). Whether
// the rectangle is stale and whether an orthographic projection was set are
// the view state's (g_GraphicsView).
struct SpriteDrawState {
    int32_t cullRect[4] = {-100000000, -100000000, 100000000, 100000000};  // left, top, right, bottom
    bool mode3D = false;
    bool cameraExists = false;
    bool cameraOrthographic = true;
    void Reset() { *this = SpriteDrawState{}; }
};
extern SpriteDrawState g_SpriteDrawState;
void Graphics_UpdateCullRect();
