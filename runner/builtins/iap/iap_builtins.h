#pragma once
// The in-app purchase builtins (`iap_*`), over the purchase layer
// (iap_layer.h).

// Registers the fifteen names, each with flag 0; the last five are
// deprecated and end the game with an error.
void InitIAPFunctions();
