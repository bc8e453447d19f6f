#include "runner/core/builtin_families.h"

// interim: replaced by the start-up code's registration of the builtin
// families; until then the registry holds what was registered by hand.
void InitTESLFunctions() {}
