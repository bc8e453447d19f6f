#pragma once
// The room drawing: once a frame the running room is drawn into the
// application surface through each visible view (or once for the whole
// room), with the draw events in their fixed order; then the application
// surface is copied to the window, and the GUI pass and the cursor sprite
// follow in window space. Legacy rooms draw their backgrounds, instances,
// tiles and particle systems merged by depth; layered rooms draw their
// layers from the deepest, each element as the layer element drawing says.

#include <cstdint>
#include <memory>

#include "runner/graphics/view_state.h"

class CCamera;
class CInstance;
class CLayer;

constexpr int32_t kCameraCacheSize = 16;

struct CameraCacheEntry {
    std::unique_ptr<CCamera> camera;
    int32_t stamp = -1;  // -1: empty
};

struct RoomDrawRecord {
    // The view being drawn (view_current), 0 outside view drawing.
    int32_t currentView = 0;
    // The texture of the surface a view draws into, -1 when none.
    int32_t viewSurfaceTexture = -1;
    // The GUI pass is under way (a surface reset then restores the GUI
    // projection).
    bool guiPass = false;
    // The window's colour clear of this frame waits for the application
    // surface's copy, which covers it, unless game code runs first.
    bool windowClearOwed = false;
    CameraCacheEntry cameraCache[kCameraCacheSize];
    // display_set_gui_size and display_set_gui_maximise; below 0: the
    // application surface's size. An offset of 0 is also what "no offset
    // given" means: the GUI's origin at the window's.
    float guiWidth = -1.0f, guiHeight = -1.0f;
    bool guiMaximise = false;
    float guiMaximiseScaleX = 1.0f, guiMaximiseScaleY = 1.0f;
    float guiMaximiseOffsetX = 0.0f, guiMaximiseOffsetY = 0.0f;
    // The GUI transform last computed: scale, offset, and the inverse of
    // its view matrix (window positions into GUI coordinates).
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
    float guiOffsetX = 0.0f, guiOffsetY = 0.0f;
    float guiView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float guiInverseView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The same inverse from window pixels (the top left at 0, 0): GUI x is
    // [0] * x + [1] * y + [2], GUI y is [3] * x + [4] * y + [5].
    float guiFromWindow[6] = {1, 0, 0, 0, 1, 0};

    RoomDrawRecord();
    ~RoomDrawRecord();
    void Reset();
    // The GUI's size, maximise mode, scale and offset return to their
    // defaults (each game starts with the GUI a game has not set).
    void ResetGuiSettings();
};
extern RoomDrawRecord g_RoomDraw;

// Room_Draw, Room_UpdateViews and Room_ResizeAppSurface: runner/world/room.h.

// What surface_resize of the application surface records: the size it
// takes at the next room draw.
void Room_RequestAppSurfaceResize(int32_t width, int32_t height);
// Copies the application surface into the window rectangle, letterboxed
// when the aspect ratio is kept.
void Room_DrawAppSurface(float x, float y, float width, float height);
// Window viewport and projection for the GUI pass.
void Room_SetGuiProjection();
void View_UpdateVisibleRect();
void Gui_ComputeTransform();
// Sets the default view camera to a view area (new-format data).
void Room_SetupViewCamera(float x, float y, float w, float h, float angle);
// The cached camera of a view area, or null.
CCamera* CameraCache_Find(float x, float y, float w, float h, float angle);
void CameraCache_Add(const CCamera& camera);

// Parts of a frame, for the tests.
void Room_DrawView(const Graphics_RectI& visible);
void Layer_DrawAll(const Graphics_RectI& visible);
void Room_PerformDrawEvent(const Graphics_RectI& visible, int32_t subtype);
bool Room_PerformPreDraw(const Graphics_RectI& visible, bool clear);
void Layer_RunScript(int32_t layerId, int32_t script, int32_t subtype);
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);

// The window's size: the back end's frame target every frame is drawn into.
int32_t Room_WindowWidth();
int32_t Room_WindowHeight();
