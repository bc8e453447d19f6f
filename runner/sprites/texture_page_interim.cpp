#include "runner/sprites/texture_page_interim.h"

#include "runner/graphics/view_state.h"

// interim: replaced by the graphics core's drawing state.

SpriteDrawState g_SpriteDrawState;

void Graphics_UpdateCullRect() { g_GraphicsView.Graphics_CullRectStale = false; }
