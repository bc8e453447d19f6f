#pragma once
// The least of a room's drawing: the room's colour and its instances.
// interim: replaced by the room drawing with its views, layers, backgrounds,
// tiles, the GUI pass and the cursor; until then the room is drawn once,
// unscaled, into the application surface.

// Clears with the room's colour when its show-colour flag is set, then
// performs the Draw event of each visible, live, active instance from the
// greatest depth to the least (an instance without one draws its sprite),
// while the game runs.
void Room_DrawInstances();
