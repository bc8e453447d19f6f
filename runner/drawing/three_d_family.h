#pragma once
// The "3D.." family: the matrix and frustum builtins of every game, and for
// newer games (header major version above 1) the scripts' matrix stack and
// the GPU state builtins.

// Registers the family for the loaded game's header generation; with the
// newer set the matrix stack's base becomes the identity.
void Init3DFunctions();
