#include "runner/graphics/cameras.h"

// interim: replaced by the camera manager of the graphics layer
// (`CameraManager_GetCamera`).
CameraManagerRecord g_CameraManager;
