#pragma once
// Mapping of window coordinates to room coordinates through the views.
//
// interim: replaced by the graphics layer's views and cameras
// (`Graphics_WindowToViewCoords`); until they exist the room is shown unscaled
// at the window's origin, so a window position is the room position.

#include <cstdint>

void Graphics_WindowToRoomCoords(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
