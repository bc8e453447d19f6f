#pragma once
// The registration of every builtin family, in the fixed order (start-up
// empties the registry first).

void InitTESLFunctions();

// The device and online-service family's registration, right after the
// "Zorv.." line: the queues' locks and the achievement cache, the in-app
// purchases, the online services, the family's table, and the script
// runtime's support builtins.
void InitZorvFunctions();
