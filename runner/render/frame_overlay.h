#pragma once
// Drawing over the finished frame. Once a frame is on the back buffer and
// before the host presents it, the app shell draws what it shows of its own
// over the game (the page's dialogs): filled rectangles and lines of text,
// in the window's pixels from its top left corner, straight onto the back
// buffer. A game never sees it: what the game reads back (`screen_save`,
// surfaces) is its own frame, from before.
//
// Text is drawn in the packaged sans-serif face (the same file the debug
// font is made from) through FreeType and a glyph cache of its own, made at
// the first text of a game and freed with the game's textures, so that any
// character of the face shows (accented letters a player types among them).

#include <cstdint>
#include <memory>
#include <string>

class CFontQL;
struct CShader;

struct FrameOverlayState {
    std::unique_ptr<CFontQL> font;
    // The face could not be read: no text is drawn (said once a game).
    bool fontFailed = false;
    // What Begin set aside for End: the matrices, the viewport and the
    // game's selected shader.
    float savedMatrices[3][16] = {};
    int32_t savedViewport[4] = {};
    CShader* savedShader = nullptr;
    FrameOverlayState();
    ~FrameOverlayState();
    FrameOverlayState(const FrameOverlayState&) = delete;
    FrameOverlayState& operator=(const FrameOverlayState&) = delete;
    // Frees the face and its glyph cache (the texture with the game's).
    void Reset();
};
extern FrameOverlayState g_FrameOverlay;

// Starts drawing over the back buffer: false, and nothing to end, without a
// ready device. *width and *height: the back buffer's size in pixels.
bool FrameOverlay_Begin(int32_t* width, int32_t* height);
// Ends it: the game's states, matrices and target as they were.
void FrameOverlay_End();

// Colours are 0xRRGGBB; alpha 0..1.
void FrameOverlay_FillRect(float x, float y, float width, float height, uint32_t rgb, float alpha);
// A rectangle's outline, `thickness` pixels wide inside it.
void FrameOverlay_FrameRect(float x, float y, float width, float height, float thickness, uint32_t rgb);

// One line of UTF-16 text with its top left at (x, y). A character the face
// lacks shows as a box.
void FrameOverlay_DrawText(float x, float y, const std::u16string& text, uint32_t rgb);
// The width of the line in pixels, and the face's line height (both 0 when
// the face could not be read).
float FrameOverlay_TextWidth(const std::u16string& text);
float FrameOverlay_LineHeight();
// How many units from the start of the text fit in `width` pixels (never
// cutting a surrogate pair).
size_t FrameOverlay_FittingUnits(const std::u16string& text, float width);
