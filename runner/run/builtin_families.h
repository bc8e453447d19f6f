#pragma once
// The registration of every builtin family, in the fixed order (start-up
// empties the registry first).

void InitTESLFunctions();
