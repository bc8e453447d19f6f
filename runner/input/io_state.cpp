#include "runner/input/io_state.h"

// interim: replaced by the input layer, which owns the states it clears.
void IO_Clear() {}
void IO_Start() {}
void IO_Update() {}
