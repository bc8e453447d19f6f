#pragma once
// The registration of every builtin family, in the fixed order, into an
// emptied registry.

// interim: replaced by the start-up code's registration of the builtin
// families.
void InitTESLFunctions();
