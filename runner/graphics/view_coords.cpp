#include "runner/graphics/view_coords.h"

// interim: replaced by the graphics layer's views and cameras
// (`Graphics_WindowToViewCoords`).
void Graphics_WindowToRoomCoords(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY)
{
    *roomX = windowX;
    *roomY = windowY;
}
