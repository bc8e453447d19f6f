#pragma once
// The script object runtime's resource object: every resource name of the
// loaded game as a property whose value is the resource's index.

// Makes the resource object and puts it on the global object as
// "resource". The loader calls it once the game data is read, when the
// object system is on.
void JS_ResourceObject_Init();
