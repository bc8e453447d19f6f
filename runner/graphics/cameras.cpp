#include "runner/graphics/cameras.h"

// interim: replaced by the camera manager of the graphics layer.
CameraManagerRecord g_CameraManager;
