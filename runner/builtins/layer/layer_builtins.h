#pragma once
// The layer, element, tilemap and tile builtins of new-format rooms.

// Registers the whole family (153 builtins), the last registration of the
// start-up.
void InitLayerFunctions();
