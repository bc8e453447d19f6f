#pragma once
// The "3D.." family. Older games (header major version 1 or less) get the
// fixed-function 3D, model and light builtins, then the matrix, frustum
// and flush builtins every game has; newer games get those common ones,
// then the scripts' matrix stack, the GPU state builtins and the light
// builtins under their newer names.

// Registers the family for the loaded game's header generation (at every
// game start, into the emptied registry); with the newer set the matrix
// stack's base becomes the identity.
void Init3DFunctions();
