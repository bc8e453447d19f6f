#pragma once
// What the graphics layer asks of the cameras and the room drawing, which
// lie above it: whether the camera in force is a perspective one, the GUI
// pass's projection and the default view camera that a surface change puts
// back. The world and the room drawing install the answers with the
// runner's other hooks (World_InstallHooks, Render_InstallHooks); until they
// have, no camera is a perspective one and a surface change sets no camera.
// A host whose window turns with the game installs the window's sizing for
// an orientation (the phone component, at its first connect).

struct GraphicsHooks {
    // The camera in force shows a perspective projection.
    bool (*perspectiveCamera)() = nullptr;
    // While the GUI pass draws: sets the window's viewport and the GUI
    // projection, and answers true; otherwise answers false.
    bool (*restoreGuiProjection)() = nullptr;
    // Sets the default view camera to a view area (new-format data).
    void (*setupViewCamera)(float x, float y, float w, float h, float angle) = nullptr;
    // A host whose window turns with the game (a phone's) installs this: the
    // orientation set-up has chosen the current orientation, and the host
    // sizes its window for it before the back buffer and the application
    // surface take the window's size.
    void (*sizeWindowForOrientation)() = nullptr;
};
extern GraphicsHooks g_GraphicsHooks;

inline bool Graphics_PerspectiveCamera()
{
    return g_GraphicsHooks.perspectiveCamera != nullptr && g_GraphicsHooks.perspectiveCamera();
}
