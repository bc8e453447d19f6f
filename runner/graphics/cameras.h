#pragma once
// The camera that the room drawing is drawing with, as far as sprite
// culling asks after it.
//
// interim: replaced by the graphics layer's cameras and views (the camera
// records, their manager and builtins: `CameraManager_GetCamera`,
// `Camera_RegisterFunctions`); until they exist no camera is ever current, so
// sprites are culled against the view as without cameras.

struct CCamera {
    // The projection and view look straight down the z axis with an
    // orthographic projection.
    bool orthographic = true;
};

struct CameraManagerRecord {
    // The camera being drawn with, or none; not owned.
    CCamera* currentCamera = nullptr;

    void Reset() { *this = CameraManagerRecord{}; }
};
extern CameraManagerRecord g_CameraManager;
